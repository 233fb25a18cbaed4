// Speed of each variant of talven's mixing kernel the processor has, on one
// row and on a block of rows, in bytes of output per second. Inputs are fixed
// pseudo-random bytes, the same every run.
#include "cpu/features.hpp"
#include "kernels/mix.hpp"

#include <benchmark/benchmark.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace {

std::vector<uint8_t> noise(std::size_t n, uint32_t seed) {
  std::vector<uint8_t> v(n);
  uint32_t x = seed;
  for (auto& b : v) {
    x = x * 1664525u + 1013904223u; // a plain LCG: enough to defeat any constant folding
    b = static_cast<uint8_t>(x >> 24);
  }
  return v;
}

// One row of range(0) bytes: 1024 is talven's widest row.
void MixRow(benchmark::State& state, talven::MixRow* mix_row) {
  const auto n = static_cast<std::size_t>(state.range(0));
  const std::vector<uint8_t> a = noise(n, 1);
  const std::vector<uint8_t> b = noise(n, 2);
  std::vector<uint8_t> out(n);
  for (auto _ : state) {
    mix_row(a, b, out);
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * state.range(0));
}

// 1024-byte rows over 8 MiB, out of the first-level caches, as a whole run sees them.
void MixRowsFromMemory(benchmark::State& state, talven::MixRow* mix_row) {
  constexpr std::size_t kRow = 1024;
  constexpr std::size_t kRows = 8192;
  const std::vector<uint8_t> a = noise(kRow * kRows, 3);
  const std::vector<uint8_t> b = noise(kRow * kRows, 4);
  std::vector<uint8_t> out(kRow * kRows);
  for (auto _ : state) {
    for (std::size_t r = 0; r < kRows; ++r) {
      const std::size_t at = r * kRow;
      mix_row(std::span(a).subspan(at, kRow), std::span(b).subspan(at, kRow),
              std::span(out).subspan(at, kRow));
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kRow * kRows));
}
// MixRow/<variant>/<bytes> and MixRowsFromMemory/<variant> for every
// variant the processor has.
const bool kRegistered = [] {
  for (const auto& variant : talven::kernels().runnable()) {
    const std::string name(cpu::name_of(variant.set));
    benchmark::RegisterBenchmark(("MixRow/" + name).c_str(), MixRow, variant.table.mix_row)
        ->Arg(1)
        ->Arg(7)
        ->Arg(64)
        ->Arg(1000)
        ->Arg(1024);
    benchmark::RegisterBenchmark(("MixRowsFromMemory/" + name).c_str(), MixRowsFromMemory,
                                 variant.table.mix_row);
  }
  return true;
}();

} // namespace
