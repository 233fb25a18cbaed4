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
  const int centre_weight = centre_weight_of(mode);
  const int side_weight = edge_weight_of(mode);
  // Pixel (row r, column c), 0 outside the image.
  auto at = [&](int r, int c) -> unsigned {
    if (r < 0 || r >= height || c < 0 || c >= width) return 0;
    return pixels[static_cast<std::size_t>(r) * static_cast<std::size_t>(width) +
                  static_cast<std::size_t>(c)];
  };
  Outputs o;
  for (int r = 0; r < height; ++r) {
    for (int c = 0; c < width; ++c) {
      const unsigned above_left = at(r - 1, c - 1), above_mid = at(r - 1, c), above_right = at(r - 1, c + 1);
      const unsigned left = at(r, c - 1), centre = at(r, c), right = at(r, c + 1);
      const unsigned below_left = at(r + 1, c - 1), below_mid = at(r + 1, c), below_right = at(r + 1, c + 1);

      const int vertical = static_cast<int>(2 * below_mid + below_left + below_right) -
                           static_cast<int>(2 * above_mid + above_left + above_right);
      const int horizontal = static_cast<int>(2 * right + above_right + below_right) -
                             static_cast<int>(2 * left + above_left + below_left);
      const unsigned square_sum =
          static_cast<unsigned>(vertical * vertical + horizontal * horizontal) % 65536u;
      o.edge.push_back(static_cast<uint8_t>(std::trunc(std::sqrt(square_sum / 2.0) / 4.0)));

      const int row = r + 1, column = c + 1;
      unsigned weight_total = static_cast<unsigned>(centre_weight);
      unsigned weighted_sum = static_cast<unsigned>(centre_weight) * centre;
      const unsigned side = static_cast<unsigned>(side_weight);
      if (row > 1) weighted_sum += side * above_mid, weight_total += side;
      if (row < height) weighted_sum += side * below_mid, weight_total += side;
      if (column > 1) {
        weighted_sum += side * left, weight_total += side;
        if (row > 1) weighted_sum += above_left, weight_total += 1;
        if (row < height) weighted_sum += below_left, weight_total += 1;
      }
      if (column < width) {
        weighted_sum += side * right, weight_total += side;
        if (row > 1) weighted_sum += above_right, weight_total += 1;
        if (row < height) weighted_sum += below_right, weight_total += 1;
      }
      unsigned across = centre; // a lone pixel whose centre weighs 0 stays itself
      if (weight_total != 0) {
        across = weighted_sum / weight_total;
        const unsigned threshold = ((weight_total >> 1) + 65535u) % 65536u;
        if (weighted_sum % weight_total > threshold) ++across;
      }
      o.smoothed.push_back(static_cast<uint8_t>(across));
    }
  }
  return o;
}

} // namespace korvane_reference
