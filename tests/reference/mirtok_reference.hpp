// The four pixel maps of the rotation tool straight from their row-and-column
// table, with nothing shared with the fast maps. The maps' unit test and the
// whole-run property test compare the tool with it.
#pragma once

#include "kernels/maps.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirtok_reference {

// height rows of width pixels, row 0 first.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  friend bool operator==(const Image&, const Image&) = default;
};

// The image that turn makes of in.
inline Image reference(mirtok::Turn turn, const Image& in) {
  const int32_t width = in.width, height = in.height;
  const bool turned = mirtok::exchanges_sides(turn);
  Image out{turned ? height : width, turned ? width : height, std::vector<uint8_t>(in.pixels.size())};
  auto at = [](const Image& im, int32_t row, int32_t col) -> uint8_t {
    return im.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(im.width) +
                     static_cast<std::size_t>(col)];
  };
  auto put = [&](int32_t row, int32_t col, uint8_t v) {
    out.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(out.width) +
               static_cast<std::size_t>(col)] = v;
  };
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) switch (turn) {
      case mirtok::Turn::right: put(x, y, at(in, y, width - 1 - x)); break;
      case mirtok::Turn::left: put(x, height - 1 - y, at(in, y, x)); break;
      case mirtok::Turn::horizontal: put(y, width - 1 - x, at(in, y, x)); break;
      case mirtok::Turn::vertical: put(height - 1 - y, x, at(in, y, x)); break;
      }
  return out;
}

} // namespace mirtok_reference
