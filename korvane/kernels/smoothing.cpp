#include "smoothing.hpp"

#include "window.hpp"

namespace korvane {
namespace {

// Returns the weighted sum of the window around column. Cells outside the image are
// 0, so they add nothing and the sum needs no test. At most 16 * 255 = 4080.
inline uint16_t weighted_sum(const uint8_t* up, const uint8_t* mid, const uint8_t* down, std::size_t column,
                             Weights k) {
  const Window w = window_at(up, mid, down, column, Centre::load);
  return static_cast<uint16_t>((w.above_mid + w.left + w.right + w.below_mid) * k.side_weight +
                               (w.above_left + w.above_right + w.below_left + w.below_right) +
                               k.centre_weight * w.centre);
}

} // namespace

uint8_t rounded_mean(uint16_t weighted_sum, uint16_t weight_total, uint8_t pixel) {
  if (weight_total == 0) return pixel;
  auto mean = static_cast<uint16_t>(weighted_sum / weight_total);
  const auto remainder = static_cast<uint16_t>(weighted_sum % weight_total);
  // Deliberate: for weight_total = 1 the threshold wraps to 65535 and nothing is raised.
  const auto threshold = static_cast<uint16_t>((weight_total >> 1) - 1);
  if (remainder > threshold) ++mean;
  return static_cast<uint8_t>(mean);
}

namespace {
// Counts the rows next to the current one that lie inside the image.
uint16_t rows_inside(RowPlace place) {
  return static_cast<uint16_t>((place.has_above ? 1 : 0) + (place.has_below ? 1 : 0));
}
} // namespace

void smooth_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
                std::span<const uint8_t> below, RowPlace place, Weights k, std::span<uint8_t> out) {
  const std::size_t width = out.size();
  if (width == 0) return;
  const uint8_t* up = above.data();
  const uint8_t* mid = current.data();
  const uint8_t* down = below.data();
  uint8_t* dst = out.data();
  const uint16_t rows = rows_inside(place);

  // Every column with both side neighbours shares one weight sum, at least 2
  // in every mode, so one multiply and shift serves the whole row without a
  // branch. The first and last columns are redone below with their own sums.
  const Divisor inner = divisor_for(weight_sum(k, rows, 2));
  for (std::size_t column = 1; column <= width; ++column)
    dst[column - 1] = divide(weighted_sum(up, mid, down, column, k), inner);

  smooth_row_ends(above, current, below, place, k, out);
}

void smooth_row_ends(std::span<const uint8_t> above, std::span<const uint8_t> current,
                     std::span<const uint8_t> below, RowPlace place, Weights k, std::span<uint8_t> out) {
  const std::size_t width = out.size();
  if (width == 0) return;
  const uint16_t sum =
      weight_sum(k, rows_inside(place), width == 1 ? 0 : 1); // an end column's side neighbours
  const auto mean_at = [&](std::size_t column) {
    return rounded_mean(weighted_sum(above.data(), current.data(), below.data(), column, k), sum,
                        current[column]);
  };
  out[0] = mean_at(1);
  out[width - 1] = mean_at(width);
}

} // namespace korvane
