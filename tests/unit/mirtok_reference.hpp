// The four pixel maps of the rotation tool straight from their row-and-column
// table, with nothing shared with the fast maps. The maps' unit test and the
// whole-run property test compare the tool with it.
#pragma once

#include "kernels/maps.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace mirtok_reference {

// PY rows of PX pixels, row 0 first.
struct Image {
  int32_t width = 0;
  int32_t height = 0;
  std::vector<uint8_t> pixels;
  friend bool operator==(const Image&, const Image&) = default;
};

// The image that turn makes of in.
inline Image reference(mirtok::Turn turn, const Image& in) {
  const int32_t PX = in.width, PY = in.height;
  const bool turned = mirtok::exchanges_sides(turn);
  Image out{turned ? PY : PX, turned ? PX : PY, std::vector<uint8_t>(in.pixels.size())};
  auto at = [](const Image& im, int32_t row, int32_t col) -> uint8_t {
    return im.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(im.width) +
                     static_cast<std::size_t>(col)];
  };
  auto put = [&](int32_t row, int32_t col, uint8_t v) {
    out.pixels[static_cast<std::size_t>(row) * static_cast<std::size_t>(out.width) +
               static_cast<std::size_t>(col)] = v;
  };
  for (int32_t J = 0; J < PY; ++J)
    for (int32_t I = 0; I < PX; ++I) switch (turn) {
      case mirtok::Turn::right: put(I, J, at(in, J, PX - 1 - I)); break;
      case mirtok::Turn::left: put(I, PY - 1 - J, at(in, J, I)); break;
      case mirtok::Turn::horizontal: put(J, PX - 1 - I, at(in, J, I)); break;
      case mirtok::Turn::vertical: put(PY - 1 - J, I, at(in, J, I)); break;
      }
  return out;
}

} // namespace mirtok_reference
