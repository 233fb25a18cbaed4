// A plain model of korvane's pixel work, one pixel at a time, step by step as
// the tool is defined, with nothing shared with the fast row kernels. Tests
// compare the kernels and the whole tool with it byte for byte.
#pragma once

#include <cmath>
#include <cstdint>
#include <vector>

namespace korvane_reference {

struct Outputs {
  std::vector<uint8_t> edge;     // the ".RLE" pixels
  std::vector<uint8_t> smoothed; // the ".DIB" pixels
};

// The middle rows of the six weight matrices as the usage screen draws them,
// left neighbour, pixel, right neighbour: the first digit is a mode's weight
// of each side neighbour, the second its centre weight (the corners weigh 1).
inline constexpr const char* kMiddleRows[6] = {"101", "111", "202", "212", "222", "242"};
inline int edge_weight_of(int mode) { return kMiddleRows[mode - 1][0] - '0'; }
inline int centre_weight_of(int mode) { return kMiddleRows[mode - 1][1] - '0'; }

// pixels: width x height, row 0 first; mode 1..6. One plain walk over the
// pixels, the reference the fast passes are held against.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
inline Outputs process(const std::vector<uint8_t>& pixels, int width, int height, int mode) {
  const int CENTR = centre_weight_of(mode);
  const int KOEF = edge_weight_of(mode);
  // Pixel (row r, column c), 0 outside the image.
  auto at = [&](int r, int c) -> unsigned {
    if (r < 0 || r >= height || c < 0 || c >= width) return 0;
    return pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(c)];
  };
  Outputs o;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const unsigned A1 = at(r - 1, c - 1), A2 = at(r - 1, c), A3 = at(r - 1, c + 1);
      const unsigned A4 = at(r, c - 1), A5 = at(r, c), A6 = at(r, c + 1);
      const unsigned A7 = at(r + 1, c - 1), A8 = at(r + 1, c), A9 = at(r + 1, c + 1);

      const int vertical = static_cast<int>(2 * A8 + A7 + A9) - static_cast<int>(2 * A2 + A1 + A3);
      const int horizontal = static_cast<int>(2 * A6 + A3 + A9) - static_cast<int>(2 * A4 + A1 + A7);
      const unsigned S = static_cast<unsigned>(vertical * vertical + horizontal * horizontal) % 65536u;
      o.edge.push_back(static_cast<uint8_t>(std::trunc(std::sqrt(S / 2.0) / 4.0)));

      const int J = r + 1, I = c + 1;
      unsigned SHAG = static_cast<unsigned>(CENTR);
      unsigned TMP = static_cast<unsigned>(CENTR) * A5;
      const unsigned K = static_cast<unsigned>(KOEF);
      if (J > 1) TMP += K * A2, SHAG += K;
      if (J < height) TMP += K * A8, SHAG += K;
      if (I > 1) {
        TMP += K * A4, SHAG += K;
        if (J > 1) TMP += A1, SHAG += 1;
        if (J < height) TMP += A7, SHAG += 1;
      }
      if (I < width) {
        TMP += K * A6, SHAG += K;
        if (J > 1) TMP += A3, SHAG += 1;
        if (J < height) TMP += A9, SHAG += 1;
      }
      unsigned A0 = A5; // a lone pixel whose centre weighs 0 stays itself
      if (SHAG != 0) {
        A0 = TMP / SHAG;
        const unsigned threshold = ((SHAG >> 1) + 65535u) % 65536u;
        if (TMP % SHAG > threshold) ++A0;
      }
      o.smoothed.push_back(static_cast<uint8_t>(A0));
    }
  }
  return o;
}

} // namespace korvane_reference
