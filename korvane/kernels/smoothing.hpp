// The smoothing kernel: each pixel becomes the weighted mean of itself and
// those of its eight neighbours that lie inside the image, under the weights
// of the chosen mode, rounded by the tool's own rule. Pure: no I/O, no state.
#pragma once

#include <cstdint>
#include <span>

namespace korvane {

// Holds the 3x3 weight matrix of a mode: corners weigh 1, the four edge neighbours
// side_weight each, the pixel itself centre_weight.
struct Weights {
  uint16_t centre_weight = 0; // weight of the centre pixel
  uint16_t side_weight = 0;   // weight of each of the left, right, above and below neighbours
};

// Tells which of the rows next to the current one lie inside the image.
struct RowPlace {
  bool has_above = false;
  bool has_below = false;
};

// Gives the rounded quotient weighted_sum / weight_total: raised by one when the remainder exceeds
// (weight_total >> 1) - 1 taken in 16 bits, so never for weight_total = 1. weight_total = 0 (a lone
// pixel whose centre weighs 0) has no mean: the pixel itself is given.
[[nodiscard]] uint8_t rounded_mean(uint16_t weighted_sum, uint16_t weight_total, uint8_t pixel);

// Gives the same quotient as a multiply and a shift, for a weight sum fixed over a
// row. Exact for weight_total 2..16 and weighted_sum 0..4080 (checked in full by a unit test).
struct Divisor {
  uint16_t addend = 0;     // what lifts the rounding point to a whole step
  uint16_t multiplier = 0; // 2^16 / weight_total rounded up
};
[[nodiscard]] constexpr Divisor divisor_for(uint16_t weight_total) {
  return Divisor{static_cast<uint16_t>(weight_total - (weight_total >> 1)),
                 static_cast<uint16_t>((uint32_t{1} << 16) / weight_total +
                                       ((uint32_t{1} << 16) % weight_total != 0 ? 1 : 0))};
}
[[nodiscard]] constexpr uint8_t divide(uint16_t weighted_sum, Divisor d) {
  const auto raised = static_cast<uint16_t>(weighted_sum + d.addend);
  return static_cast<uint8_t>((uint32_t{raised} * d.multiplier) >> 16);
}

// Gives the weight sum of a pixel with `rows` neighbouring rows and `columns`
// neighbouring columns inside the image (each 0, 1 or 2).
[[nodiscard]] constexpr uint16_t weight_sum(Weights k, uint16_t rows, uint16_t columns) {
  return static_cast<uint16_t>(k.centre_weight + k.side_weight * (rows + columns) + rows * columns);
}

// Tells whether divide() is exact for every column with both side neighbours
// under k, whatever rows lie inside the image: their weight totals 2..16, so
// their sums reach at most 16 * 255 = 4080 (AVX2 keeps them in 16-bit lanes).
[[nodiscard]] constexpr bool divides_exactly(Weights k) {
  for (uint16_t rows = 0; rows <= 2; ++rows) {
    const uint16_t total = weight_sum(k, rows, 2);
    if (total < 2 || total > 16) return false;
  }
  return true;
}

// Sets out[column - 1] to the smoothed value of pixel column of current, for column = 1..out.size().
// above, current and below are window rows of out.size() + 2 cells (see
// window.hpp); a row that place says is outside the image must be all zero.
// An ordinary loop built for the processor's baseline: the plain variant's
// smoothing step (see edge_smooth.hpp).
void smooth_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
                std::span<const uint8_t> below, RowPlace place, Weights k, std::span<uint8_t> out);

// Redoes only out[0] and out[out.size() - 1], the columns short of a side
// neighbour, with their own weight sums: for row code that first gives every
// column the inner columns' sum.
void smooth_row_ends(std::span<const uint8_t> above, std::span<const uint8_t> current,
                     std::span<const uint8_t> below, RowPlace place, Weights k, std::span<uint8_t> out);

} // namespace korvane
