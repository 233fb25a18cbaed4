// The row kernels on the widest rows the benchmark image has: the plain edge
// and smoothing steps apart, and both outputs in one pass by each variant of
// the kernel table the processor has.
#include "cpu/features.hpp"
#include "kernels/edge.hpp"
#include "kernels/edge_smooth.hpp"
#include "kernels/smoothing.hpp"

#include <benchmark/benchmark.h>

#include <random>
#include <string>
#include <vector>

namespace {

constexpr std::size_t kWidth = 2048;

struct Rows {
  std::vector<uint8_t> above, current, below, out;
  Rows() : above(kWidth + 2), current(kWidth + 2), below(kWidth + 2), out(kWidth) {
    std::mt19937 rng(7);
    for (auto* row : {&above, &current, &below})
      for (std::size_t i = 1; i <= kWidth; ++i) (*row)[i] = static_cast<uint8_t>(rng());
  }
};

void EdgeRow(benchmark::State& state) {
  Rows r;
  for (auto _ : state) {
    korvane::edge_row(r.above, r.current, r.below, r.out);
    benchmark::DoNotOptimize(r.out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kWidth));
}
BENCHMARK(EdgeRow);

void SmoothRow(benchmark::State& state) {
  Rows r;
  const korvane::Weights mode6{4, 2};
  for (auto _ : state) {
    korvane::smooth_row(r.above, r.current, r.below, {true, true}, mode6, r.out);
    benchmark::DoNotOptimize(r.out.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kWidth));
}
BENCHMARK(SmoothRow);

// Both outputs in the one pass the tool uses, per mode (1..6).
void EdgeAndSmoothRow(benchmark::State& state, korvane::EdgeAndSmoothRow* row) {
  static constexpr korvane::Weights kModes[] = {{0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {4, 2}};
  Rows r;
  std::vector<uint8_t> smoothed(kWidth);
  const korvane::Weights k = kModes[state.range(0) - 1];
  for (auto _ : state) {
    row(r.above, r.current, r.below, {true, true}, k, r.out, smoothed);
    benchmark::DoNotOptimize(r.out.data());
    benchmark::DoNotOptimize(smoothed.data());
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(kWidth));
}

// EdgeAndSmoothRow/<variant>/<mode> for every variant the processor has.
const bool kRegistered = [] {
  for (const auto& variant : korvane::kernels().runnable())
    benchmark::RegisterBenchmark(("EdgeAndSmoothRow/" + std::string(cpu::name_of(variant.set))).c_str(),
                                 EdgeAndSmoothRow, variant.table.edge_and_smooth_row)
        ->DenseRange(1, 6);
  return true;
}();

} // namespace
