// Both of korvane's outputs for one row in a single pass over its window, so
// that the cells are loaded once and the sums the two kernels share are formed
// once: the kernel table of the tool. Each variant gives, byte for byte, what
// edge_row and smooth_row give. Pure: no I/O, no state.
#pragma once

#include "cpu/variants.hpp"
#include "smoothing.hpp"

#include <cstdint>
#include <span>

namespace korvane {

// Sets edge_out[column - 1] to edge_row's value and smooth_out[column - 1] to smooth_row's
// value of pixel column of current, for column = 1..edge_out.size(); smooth_out has the
// same size. Window rows as for edge_row and smooth_row.
using EdgeAndSmoothRow = void(std::span<const uint8_t> above, std::span<const uint8_t> current,
                              std::span<const uint8_t> below, RowPlace place, Weights k,
                              std::span<uint8_t> edge_out, std::span<uint8_t> smooth_out);

struct KernelTable {
  EdgeAndSmoothRow* edge_and_smooth_row = nullptr;
};

// The variants, each in a file of its own (edge_smooth_<set>.cpp), built for
// its instruction set. The plain one is edge_row and smooth_row one after the
// other; the AVX2 one takes 32 columns at once and gives rows under 16
// columns to the plain one; the AVX-512 one takes 64 and gives rows under 32
// to the AVX2 one.
namespace plain {
EdgeAndSmoothRow edge_and_smooth_row;
} // namespace plain
namespace avx2 {
EdgeAndSmoothRow edge_and_smooth_row;
} // namespace avx2
namespace avx512bw {
EdgeAndSmoothRow edge_and_smooth_row;
} // namespace avx512bw

// The table the tool runs (see cpu/variants.hpp): main chooses under
// BMPTOOLS_KERNELS at start; the tests and benchmarks run every variant.
[[nodiscard]] cpu::Chooser<KernelTable>& kernels();

// Makes both outputs by the chosen variant.
void edge_and_smooth_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
                         std::span<const uint8_t> below, RowPlace place, Weights k,
                         std::span<uint8_t> edge_out, std::span<uint8_t> smooth_out);

} // namespace korvane
