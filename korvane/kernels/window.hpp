// The 3x3 window the edge and smoothing kernels read around one pixel. Both
// kernels work on window rows laid out the same way: pixel c of a row of
// width pixels (c = 1..width) sits at index c, and the border cells at index 0
// and width + 1 hold 0, so a neighbour outside the image reads 0.
//
// The cells around the current row's column, in reading order:
//
//              column-1      column       column+1
//   above      above_left    above_mid    above_right
//   current    left          centre       right
//   below      below_left    below_mid    below_right
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

struct Window {
  uint16_t across = 0;      // working cell: in the edge step the horizontal difference
  uint16_t above_left = 0;  // above, left
  uint16_t above_mid = 0;   // above
  uint16_t above_right = 0; // above, right
  uint16_t left = 0;        // left
  uint16_t centre = 0;      // the pixel itself; in the edge step the vertical difference instead
  uint16_t right = 0;       // right
  uint16_t below_left = 0;  // below, left
  uint16_t below_mid = 0;   // below
  uint16_t below_right = 0; // below, right
};

// Loads the eight neighbours of column and, unless the caller leaves it out, the
// pixel itself. up, mid and down point at window rows (index 0 a border cell).
enum class Centre { skip, load };

[[nodiscard]] inline Window window_at(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                      std::size_t column, Centre centre) {
  Window w;
  w.above_left = up[column - 1];
  w.above_mid = up[column];
  w.above_right = up[column + 1];
  w.left = mid[column - 1];
  if (centre == Centre::load) w.centre = mid[column];
  w.right = mid[column + 1];
  w.below_left = down[column - 1];
  w.below_mid = down[column];
  w.below_right = down[column + 1];
  return w;
}

} // namespace korvane
