#include "edge.hpp"

#include "window.hpp"

namespace korvane {
namespace {

// Finds the largest k with 32*k*k <= square_sum, bit by bit from 32 down to 1. As
// 32*k*k is a multiple of 32, the test 32*t*t <= square_sum is the same as
// t*t <= square_sum >> 5, and there t*t (at most 63*63) and square_sum >> 5 (at most 2047) fit
// in signed 16 bits. Integers rather than a square root, and 16-bit lanes
// throughout, so that the row loop vectorises without any float conversions.
inline uint8_t edge_of(uint16_t square_sum) {
  const auto scaled = static_cast<int16_t>(square_sum >> 5);
  int16_t k = 0;
  const auto try_bit = [&](int16_t bit) {
    const auto t = static_cast<int16_t>(k + bit);
    k = static_cast<int16_t>(t * t) <= scaled ? t : k;
  };
  // Written out rather than looped: the compiler vectorises the row only so.
  try_bit(32);
  try_bit(16);
  try_bit(8);
  try_bit(4);
  try_bit(2);
  try_bit(1);
  return static_cast<uint8_t>(k);
}

// Returns the edge value of pixel column. Cells are held in 16 bits, and every step keeps
// its low 16 bits, so the compiler can use 16-bit lanes.
inline uint8_t edge_at(const uint8_t* up, const uint8_t* mid, const uint8_t* down, std::size_t column) {
  // The pixel itself has no part in its edge value.
  Window w = window_at(up, mid, down, column, Centre::skip);
  // Each difference lies in -1020..1020 and is held in 16 bits.
  w.centre = static_cast<uint16_t>((2 * w.below_mid + w.below_left + w.below_right) -
                                   (2 * w.above_mid + w.above_left + w.above_right)); // below minus above
  w.across = static_cast<uint16_t>((2 * w.right + w.above_right + w.below_right) -
                                   (2 * w.left + w.above_left + w.below_left)); // right minus left
  // Deliberate: each square and their sum keep only their low 16 bits (a
  // difference of +-256 squares to 0); stored edge maps depend on it.
  // The products are taken unsigned: uint16_t * uint16_t promotes to int, and
  // a square such as 65365 * 65365 would overflow it (undefined).
  const auto square_sum =
      static_cast<uint16_t>(uint32_t{w.centre} * w.centre + uint32_t{w.across} * w.across);
  return edge_of(square_sum);
}

} // namespace

uint8_t edge_from_square(uint16_t square_sum) { return edge_of(square_sum); }

void edge_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
              std::span<const uint8_t> below, std::span<uint8_t> out) {
  const uint8_t* up = above.data();
  const uint8_t* mid = current.data();
  const uint8_t* down = below.data();
  uint8_t* dst = out.data();
  // The zero border cells and zero rows make every column the same case, so
  // the loop has no branch and vectorises.
  for (std::size_t column = 1, width = out.size(); column <= width; ++column)
    dst[column - 1] = edge_at(up, mid, down, column);
}

} // namespace korvane
