// Both of korvane's outputs for one row in a single pass over its window, so
// that the cells are loaded once and the sums the two kernels share are formed
// once. Byte for byte what edge_row and smooth_row give. Pure: no I/O, no state.
#pragma once

#include "smoothing.hpp"

#include <cstdint>
#include <span>

namespace korvane {

// edge_out[I - 1] = edge_row's value and smooth_out[I - 1] = smooth_row's
// value of pixel I of current, for I = 1..edge_out.size(); smooth_out has the
// same size. Window rows as for edge_row and smooth_row.
void edge_and_smooth_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
                         std::span<const uint8_t> below, RowPlace place, Weights k,
                         std::span<uint8_t> edge_out, std::span<uint8_t> smooth_out);

// The plain twin: the plain edge and smoothing rows one after the other.
namespace plain {
void edge_and_smooth_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
                         std::span<const uint8_t> below, RowPlace place, Weights k,
                         std::span<uint8_t> edge_out, std::span<uint8_t> smooth_out);
} // namespace plain

} // namespace korvane
