/*
 * Fills one row of both outputs in two separate loops over the same window rows.
 */
#include "edge.hpp"
#include "edge_smooth.hpp"

namespace korvane {

void plain::edge_and_smooth_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
                                std::span<const uint8_t> below, RowPlace place, Weights k,
                                std::span<uint8_t> edge_out, std::span<uint8_t> smooth_out) {
  edge_row(above, current, below, edge_out);
  // Only this step needs place, as its divisor counts just the neighbours inside the image.
  smooth_row(above, current, below, place, k, smooth_out);
}

} // namespace korvane
