// The four maps on one 256 x 256 image, the largest square a block holds.
#include "maps.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <vector>

namespace {

void turn_256(benchmark::State& state, mirtok::Turn turn) {
  std::vector<uint8_t> D1(65536), D2(65536);
  for (std::size_t i = 0; i < D1.size(); ++i) D1[i] = static_cast<uint8_t>(i * 7 + i / 256);
  for (auto _ : state) {
    mirtok::apply(turn, D1, D2, 256, 256);
    benchmark::DoNotOptimize(D2.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}

BENCHMARK_CAPTURE(turn_256, R, mirtok::Turn::right);
BENCHMARK_CAPTURE(turn_256, L, mirtok::Turn::left);
BENCHMARK_CAPTURE(turn_256, H, mirtok::Turn::horizontal);
BENCHMARK_CAPTURE(turn_256, V, mirtok::Turn::vertical);

} // namespace
