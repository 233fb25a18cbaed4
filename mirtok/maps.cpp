#include "maps.hpp"

#include <algorithm>
#include <cstddef>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

#if defined(__SSE2__)
constexpr std::size_t kBlock = 16; // the side of a block the vector turns take at once

// Transposes sixteen rows of sixteen bytes in place: x[i][j] becomes x[j][i].
// Each round interleaves row k with row k + 8, which rotates the 8-bit
// address (row, column) of every byte left by one place; four rounds swap
// its halves.
inline void transpose16(__m128i (&x)[kBlock]) {
  for (int round = 0; round < 4; ++round) {
    __m128i y[kBlock];
    for (std::size_t k = 0; k < kBlock / 2; ++k) {
      y[2 * k] = _mm_unpacklo_epi8(x[k], x[k + 8]);
      y[2 * k + 1] = _mm_unpackhi_epi8(x[k], x[k + 8]);
    }
    std::copy(std::begin(y), std::end(y), std::begin(x));
  }
}

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Sixteen bytes in reverse order: the words reversed, then the bytes of each word.
inline __m128i reversed16(__m128i v) {
  v = _mm_shuffle_epi32(v, 0x1b);
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}
#endif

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

// Everything of a quarter turn outside the lower left w_done x h_done of the
// source, pixel by pixel in tiles: the columns to the right of that corner,
// then the rows above it. With a corner of 0 x 0 it is the whole turn.
template <bool right> void turn_rest(const uint8_t* src, uint8_t* dst, std::size_t w, std::size_t h,
                                     std::size_t w_done, std::size_t h_done) {
  const auto column = [&](std::size_t I, std::size_t j0, std::size_t j1) {
    turn_column<right>(src, dst, w, h, I, j0, j1);
  };
  for_each_tile(w_done, w, 0, h, column);
  for_each_tile(0, w_done, h_done, h, column);
}

#if defined(__SSE2__)
// The whole 16 x 16 blocks of the lower left w16 x h16 of the source.
template <bool right> void turn_blocks(const uint8_t* src, uint8_t* dst, std::size_t w, std::size_t h,
                                       std::size_t w16, std::size_t h16) {
  for (std::size_t J0 = 0; J0 < h16; J0 += kBlock) {
    for (std::size_t I0 = 0; I0 < w16; I0 += kBlock) {
      __m128i x[kBlock];
      // A left turn reads the rows upwards, which puts each target row's
      // bytes in the order they are stored.
      for (std::size_t j = 0; j < kBlock; ++j)
        x[j] = load16(src + (right ? J0 + j : J0 + kBlock - 1 - j) * w + I0);
      transpose16(x);
      for (std::size_t i = 0; i < kBlock; ++i) {
        const std::size_t I = I0 + i;
        store16(right ? dst + (w - 1 - I) * h + J0 : dst + I * h + (h - kBlock - J0), x[i]);
      }
    }
  }
}

// A quarter turn: whole 16 x 16 blocks with vectors, then what is left over.
template <bool right> void quarter_turn(const uint8_t* src, uint8_t* dst, std::size_t w, std::size_t h) {
  const std::size_t w16 = w - w % kBlock, h16 = h - h % kBlock;
  turn_blocks<right>(src, dst, w, h, w16, h16);
  turn_rest<right>(src, dst, w, h, w16, h16);
}
#endif

} // namespace

namespace plain {

void map_R(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  turn_rest<true>(D1.data(), D2.data(), w, h, 0, 0);
}

void map_L(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  turn_rest<false>(D1.data(), D2.data(), w, h, 0, 0);
}

void map_H(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  for (std::size_t J = 0; J < h; ++J)
    std::reverse_copy(D1.data() + J * w, D1.data() + (J + 1) * w, D2.data() + J * w);
}

void map_V(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  for (std::size_t J = 0; J < h; ++J) std::memcpy(D2.data() + (h - 1 - J) * w, D1.data() + J * w, w);
}

} // namespace plain

#if defined(__SSE2__)

void map_R(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  quarter_turn<true>(D1.data(), D2.data(), w, h);
}

void map_L(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  quarter_turn<false>(D1.data(), D2.data(), w, h);
}

void map_H(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  for (std::size_t J = 0; J < h; ++J) {
    const uint8_t* row = D1.data() + J * w;
    uint8_t* out = D2.data() + J * w;
    std::size_t done = 0; // bytes of the row done from each end
    // Sixteen bytes at a time from the front, reversed, to the back.
    for (; done + kBlock <= w; done += kBlock)
      store16(out + (w - kBlock - done), reversed16(load16(row + done)));
    std::reverse_copy(row + done, row + w, out);
  }
}

#else

// Processors without the vector paths take the plain maps.
void map_R(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  plain::map_R(D1, D2, PX, PY);
}
void map_L(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  plain::map_L(D1, D2, PX, PY);
}
void map_H(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  plain::map_H(D1, D2, PX, PY);
}

#endif

// A row copy is as fast as any vector loop could make it.
void map_V(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  plain::map_V(D1, D2, PX, PY);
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

namespace {

using Map = void (*)(std::span<const uint8_t>, std::span<uint8_t>, int32_t, int32_t);

template <Map L, Map R, Map H, Map V>
void apply_with(Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  switch (turn) {
  case Turn::left: L(D1, D2, PX, PY); break;
  case Turn::right: R(D1, D2, PX, PY); break;
  case Turn::horizontal: H(D1, D2, PX, PY); break;
  case Turn::vertical: V(D1, D2, PX, PY); break;
  }
}

} // namespace

void apply(Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  apply_with<map_L, map_R, map_H, map_V>(turn, D1, D2, PX, PY);
}

void plain::apply(Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  apply_with<plain::map_L, plain::map_R, plain::map_H, plain::map_V>(turn, D1, D2, PX, PY);
}

} // namespace mirtok
