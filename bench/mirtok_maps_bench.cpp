// The four maps by each variant of the kernel table the processor has, on a
// 256 x 256 image, the largest square a block holds, and on one 254 wide,
// whose sides are not whole 16-pixel blocks (the standard-layout benchmark's
// padded images).
#include "cpu/features.hpp"
#include "kernels/maps.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

namespace {

void turn(benchmark::State& state, mirtok::KernelTable table, mirtok::Turn turn, int32_t width,
          int32_t height) {
  const auto pixels = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
  std::vector<uint8_t> source(pixels), target(pixels);
  for (std::size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 7 + i / 256);
  for (auto _ : state) {
    mirtok::apply(table, turn, source, target, width, height);
    benchmark::DoNotOptimize(target.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(pixels));
}

// turn_<W>x<H>/<variant>/<letter> for every variant the processor has.
const bool kRegistered = [] {
  const struct {
    const char* letter;
    mirtok::Turn turn;
  } turns[] = {{"R", mirtok::Turn::right},
               {"L", mirtok::Turn::left},
               {"H", mirtok::Turn::horizontal},
               {"V", mirtok::Turn::vertical}};
  for (const int32_t width : {256, 254})
    for (const auto& variant : mirtok::kernels().runnable())
      for (const auto& t : turns)
        benchmark::RegisterBenchmark(("turn_" + std::to_string(width) + "x256/" +
                                      std::string(cpu::name_of(variant.set)) + "/" + t.letter)
                                         .c_str(),
                                     turn, variant.table, t.turn, width, 256);
  return true;
}();

} // namespace
