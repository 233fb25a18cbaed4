// The 3x3 window the edge and smoothing kernels read around one pixel. Both
// kernels work on window rows laid out the same way: pixel c of a row of
// width pixels (c = 1..width) sits at index c, and the border cells at index 0
// and width + 1 hold 0, so a neighbour outside the image reads 0.
//
// The cells around column I of the current row, in reading order:
//
//              I-1    I     I+1
//   above      A1     A2    A3
//   current    A4     A5    A6
//   below      A7     A8    A9
#pragma once

#include <cstddef>
#include <cstdint>

namespace korvane {

struct Window {
  uint16_t A0 = 0; // working cell: in the edge step the horizontal difference
  uint16_t A1 = 0; // above, left
  uint16_t A2 = 0; // above
  uint16_t A3 = 0; // above, right
  uint16_t A4 = 0; // left
  uint16_t A5 = 0; // the pixel itself; in the edge step the vertical difference instead
  uint16_t A6 = 0; // right
  uint16_t A7 = 0; // below, left
  uint16_t A8 = 0; // below
  uint16_t A9 = 0; // below, right
};

// The eight neighbours of column I and, unless the caller leaves it out, the
// pixel itself. up, mid and down point at window rows (index 0 a border cell).
enum class Centre { skip, load };

[[nodiscard]] inline Window window_at(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                      std::size_t I, Centre centre) {
  Window w;
  w.A1 = up[I - 1];
  w.A2 = up[I];
  w.A3 = up[I + 1];
  w.A4 = mid[I - 1];
  if (centre == Centre::load) w.A5 = mid[I];
  w.A6 = mid[I + 1];
  w.A7 = down[I - 1];
  w.A8 = down[I];
  w.A9 = down[I + 1];
  return w;
}

} // namespace korvane
