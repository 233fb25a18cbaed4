// The edge map's kernel: for each pixel the magnitude of the Sobel gradient
// over its 3x3 window, reduced to 0..45. Pure: no I/O, no state.
#pragma once

#include <cstdint>
#include <span>

namespace korvane {

// Gives the largest k with 32*k*k <= square_sum (0..45): the square root of square_sum / 2, divided
// by 4 and truncated.
[[nodiscard]] uint8_t edge_from_square(uint16_t square_sum);

// Sets out[column - 1] to the edge value of pixel column of current, for column = 1..out.size().
// above, current and below are window rows of out.size() + 2 cells (see
// window.hpp); a row outside the image must be all zero. An ordinary loop
// built for the processor's baseline: the plain variant's edge step (see
// edge_smooth.hpp).
void edge_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
              std::span<const uint8_t> below, std::span<uint8_t> out);

} // namespace korvane
