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

// Calls column(x, j0, j1) for every source column x of i_from..i_to - 1 and
// run of rows j0..j1 - 1 of each square tile of the rows j_from..j_to - 1,
// tile by tile.
template <class Column> void for_each_tile(std::size_t i_from, std::size_t i_to, std::size_t j_from,
                                           std::size_t j_to, Column column) {
  for (std::size_t j0 = j_from; j0 < j_to; j0 += kTile) {
    const std::size_t j1 = std::min(j_to, j0 + kTile);
    for (std::size_t i0 = i_from; i0 < i_to; i0 += kTile) {
      const std::size_t i1 = std::min(i_to, i0 + kTile);
      for (std::size_t x = i0; x < i1; ++x) column(x, j0, j1);
    }
  }
}

// Source column x becomes target row w - 1 - x, read upwards, in a right
// (clockwise) turn, and target row x, read downwards, in a left one.

// Rows j0..j1 - 1 of source column x, pixel by pixel.
template <bool Clockwise> void turn_column(const uint8_t* src, uint8_t* dst, std::size_t w, std::size_t h,
                                           std::size_t x, std::size_t j0, std::size_t j1) {
  const uint8_t* in = src + x;
  if (Clockwise) {
    uint8_t* out = dst + (w - 1 - x) * h;
    for (std::size_t y = j0; y < j1; ++y) out[y] = in[y * w];
  } else {
    uint8_t* out = dst + x * h + (h - 1);
    for (std::size_t y = j0; y < j1; ++y) *(out - y) = in[y * w];
  }
}

template <bool Clockwise> void turn_rest_of(const uint8_t* src, uint8_t* dst, std::size_t w, std::size_t h,
                                            std::size_t w_done, std::size_t h_done) {
  const auto column = [&](std::size_t x, std::size_t j0, std::size_t j1) {
    turn_column<Clockwise>(src, dst, w, h, x, j0, j1);
  };
  for_each_tile(w_done, w, 0, h, column);
  for_each_tile(0, w_done, h_done, h, column);
}

} // namespace

Sides sides_of(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return {};
  return {static_cast<std::size_t>(width), static_cast<std::size_t>(height)};
}

void turn_rest(Turn turn, const uint8_t* src, uint8_t* dst, Sides sides, std::size_t w_done,
               std::size_t h_done) {
  if (turn == Turn::right)
    turn_rest_of<true>(src, dst, sides.width, sides.height, w_done, h_done);
  else
    turn_rest_of<false>(src, dst, sides.width, sides.height, w_done, h_done);
}

void plain::map_right(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                      int32_t height) {
  turn_rest(Turn::right, source.data(), target.data(), sides_of(width, height), 0, 0);
}

void plain::map_left(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                     int32_t height) {
  turn_rest(Turn::left, source.data(), target.data(), sides_of(width, height), 0, 0);
}

void plain::map_horizontal(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                           int32_t height) {
  const auto [w, h] = sides_of(width, height);
  for (std::size_t y = 0; y < h; ++y)
    std::reverse_copy(source.data() + y * w, source.data() + (y + 1) * w, target.data() + y * w);
}

void plain::map_vertical(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                         int32_t height) {
  const auto [w, h] = sides_of(width, height);
  for (std::size_t y = 0; y < h; ++y) std::memcpy(target.data() + (h - 1 - y) * w, source.data() + y * w, w);
}

} // namespace mirtok
