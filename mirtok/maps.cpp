#include "maps.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

// Throughout, I counts the source's columns (0 to PX - 1) and J its rows
// (0 to PY - 1), as in the definitions in maps.hpp.
namespace mirtok {
namespace {

// The quarter turns read one block along its columns. Visiting the pixels in
// square tiles keeps the rows a tile touches in the first-level cache, where
// a plain row-by-row walk would fetch a new cache line for nearly every byte.
constexpr std::size_t kTile = 32;

struct Sides {
  std::size_t width = 0;  // PX, the source's row length
  std::size_t height = 0; // PY, the source's row count
};

// Both sides as sizes, or 0 x 0 when either is 0 or negative: then no loop runs.
Sides sides_of(int32_t PX, int32_t PY) {
  if (PX <= 0 || PY <= 0) return {};
  return {static_cast<std::size_t>(PX), static_cast<std::size_t>(PY)};
}

// Calls column(I, j0, j1) for every source column I and run of rows j0..j1
// of each square tile, tile by tile.
template <class Column> void for_each_tile(std::size_t w, std::size_t h, Column column) {
  for (std::size_t j0 = 0; j0 < h; j0 += kTile) {
    const std::size_t j1 = std::min(h, j0 + kTile);
    for (std::size_t i0 = 0; i0 < w; i0 += kTile) {
      const std::size_t i1 = std::min(w, i0 + kTile);
      for (std::size_t I = i0; I < i1; ++I) column(I, j0, j1);
    }
  }
}

} // namespace

void map_R(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  // Plain names rather than a structured binding, which the lambda below
  // could not capture under every compiler this builds with.
  const Sides sides = sides_of(PX, PY);
  const std::size_t w = sides.width, h = sides.height;
  const uint8_t* src = D1.data();
  uint8_t* dst = D2.data();
  for_each_tile(w, h, [&](std::size_t I, std::size_t j0, std::size_t j1) {
    // Target row I is the source's column w - 1 - I, read upwards.
    uint8_t* out = dst + I * h;
    const uint8_t* in = src + (w - 1 - I);
    for (std::size_t J = j0; J < j1; ++J) out[J] = in[J * w];
  });
}

void map_L(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  // Plain names rather than a structured binding, which the lambda below
  // could not capture under every compiler this builds with.
  const Sides sides = sides_of(PX, PY);
  const std::size_t w = sides.width, h = sides.height;
  const uint8_t* src = D1.data();
  uint8_t* dst = D2.data();
  for_each_tile(w, h, [&](std::size_t I, std::size_t j0, std::size_t j1) {
    // Target row I is the source's column I, read downwards.
    uint8_t* out = dst + I * h + (h - 1);
    const uint8_t* in = src + I;
    for (std::size_t J = j0; J < j1; ++J) *(out - J) = in[J * w];
  });
}

void map_H(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  for (std::size_t J = 0; J < h; ++J) {
    const uint8_t* row = D1.data() + J * w;
    std::reverse_copy(row, row + w, D2.data() + J * w);
  }
}

void map_V(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  for (std::size_t J = 0; J < h; ++J) std::memcpy(D2.data() + (h - 1 - J) * w, D1.data() + J * w, w);
}

std::optional<Turn> turn_for(char letter) {
  switch (letter) {
  case 'L': return Turn::left;
  case 'R': return Turn::right;
  case 'H': return Turn::horizontal;
  case 'V': return Turn::vertical;
  default: return std::nullopt;
  }
}

void apply(Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  switch (turn) {
  case Turn::left: map_L(D1, D2, PX, PY); break;
  case Turn::right: map_R(D1, D2, PX, PY); break;
  case Turn::horizontal: map_H(D1, D2, PX, PY); break;
  case Turn::vertical: map_V(D1, D2, PX, PY); break;
  }
}

} // namespace mirtok
