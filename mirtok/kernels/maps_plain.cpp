#include "maps.hpp"
#include "tiles.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

namespace mirtok {
namespace {

// The quarter turns read one block along its columns. Visiting the pixels in
// square tiles keeps the rows a tile touches in the first-level cache, where
// a plain row-by-row walk would fetch a new cache line for nearly every byte.
constexpr std::size_t kTile = 32;

// Calls column(I, j0, j1) for every source column I of i_from..i_to - 1 and
// run of rows j0..j1 - 1 of each square tile of the rows j_from..j_to - 1,
// tile by tile.
template <class Column> void for_each_tile(std::size_t i_from, std::size_t i_to, std::size_t j_from,
                                           std::size_t j_to, Column column) {
  for (std::size_t j0 = j_from; j0 < j_to; j0 += kTile) {
    const std::size_t j1 = std::min(j_to, j0 + kTile);
    for (std::size_t i0 = i_from; i0 < i_to; i0 += kTile) {
      const std::size_t i1 = std::min(i_to, i0 + kTile);
      for (std::size_t I = i0; I < i1; ++I) column(I, j0, j1);
    }
  }
}

// Source column I becomes target row w - 1 - I, read upwards, in a right
// (clockwise) turn, and target row I, read downwards, in a left one.

// Rows j0..j1 - 1 of source column I, pixel by pixel.
template <bool right> void turn_column(const uint8_t* src, uint8_t* dst, std::size_t w, std::size_t h,
                                       std::size_t I, std::size_t j0, std::size_t j1) {
  const uint8_t* in = src + I;
  if (right) {
    uint8_t* out = dst + (w - 1 - I) * h;
    for (std::size_t J = j0; J < j1; ++J) out[J] = in[J * w];
  } else {
    uint8_t* out = dst + I * h + (h - 1);
    for (std::size_t J = j0; J < j1; ++J) *(out - J) = in[J * w];
  }
}

template <bool right> void turn_rest_of(const uint8_t* src, uint8_t* dst, std::size_t w, std::size_t h,
                                        std::size_t w_done, std::size_t h_done) {
  const auto column = [&](std::size_t I, std::size_t j0, std::size_t j1) {
    turn_column<right>(src, dst, w, h, I, j0, j1);
  };
  for_each_tile(w_done, w, 0, h, column);
  for_each_tile(0, w_done, h_done, h, column);
}

} // namespace

Sides sides_of(int32_t PX, int32_t PY) {
  if (PX <= 0 || PY <= 0) return {};
  return {static_cast<std::size_t>(PX), static_cast<std::size_t>(PY)};
}

void turn_rest(Turn turn, const uint8_t* src, uint8_t* dst, Sides sides, std::size_t w_done,
               std::size_t h_done) {
  if (turn == Turn::right)
    turn_rest_of<true>(src, dst, sides.width, sides.height, w_done, h_done);
  else
    turn_rest_of<false>(src, dst, sides.width, sides.height, w_done, h_done);
}

void plain::map_R(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  turn_rest(Turn::right, D1.data(), D2.data(), sides_of(PX, PY), 0, 0);
}

void plain::map_L(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  turn_rest(Turn::left, D1.data(), D2.data(), sides_of(PX, PY), 0, 0);
}

void plain::map_H(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  for (std::size_t J = 0; J < h; ++J)
    std::reverse_copy(D1.data() + J * w, D1.data() + (J + 1) * w, D2.data() + J * w);
}

void plain::map_V(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  for (std::size_t J = 0; J < h; ++J) std::memcpy(D2.data() + (h - 1 - J) * w, D1.data() + J * w, w);
}

} // namespace mirtok
