// The four maps on one 256 x 256 image, the largest square a block holds, by
// each variant of the kernel table the processor has.
#include "cpu/features.hpp"
#include "kernels/maps.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void turn_256(benchmark::State& state, mirtok::KernelTable table, mirtok::Turn turn) {
  std::vector<uint8_t> source(65536), target(65536);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 256);
  for (auto _ : state) {
    mirtok::apply(table, turn, source, target, 256, 256);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * 65536);
}

// turn_256/<variant>/<letter> for every variant the processor has.
const bool kRegistered = [] {
  const struct {
    const char* letter;
    mirtok::Turn turn;
  } turns[] = {{"R", mirtok::Turn::right},
               {"L", mirtok::Turn::left},
               {"H", mirtok::Turn::horizontal},
               {"V", mirtok::Turn::vertical}};
  for (const auto& variant : mirtok::kernels().runnable())
    for (const auto& t : turns)
      benchmark::RegisterBenchmark(
          ("turn_256/" + std::string(cpu::name_of(variant.set)) + "/" + t.letter).c_str(), turn_256,
          variant.table, t.turn);
  return true;
}();

} // namespace
