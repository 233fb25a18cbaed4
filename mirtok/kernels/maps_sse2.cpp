// The SSE2 variant of the kernel table, built with -msse2 and run only where
// the processor has SSE2 (every x86-64 does). Intrinsics and scalar code
// only: a function of the standard library instantiated here would be built
// for SSE2 too, and the linker may keep that copy for the plain file's calls.
#include "maps.hpp"
#include "tiles.hpp"

#include <cstddef>

#include <emmintrin.h>

namespace mirtok {
namespace {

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
    for (std::size_t k = 0; k < kBlock; ++k) x[k] = y[k];
  }
}

inline __m128i load16(const uint8_t* p) { return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)); }
inline void store16(uint8_t* p, __m128i v) { _mm_storeu_si128(reinterpret_cast<__m128i*>(p), v); }

// Reverses sixteen bytes: the words reversed, then the bytes of each word.
inline __m128i reversed16(__m128i v) {
  v = _mm_shuffle_epi32(v, 0x1b);
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// Turns the 16 x 16 block at (x0, y0). Source column x becomes target row
// w - 1 - x, read upwards, in a right (clockwise) turn, and target row x,
// read downwards, in a left one.
template <bool Clockwise> void turn_block(const uint8_t* src, uint8_t* dst, std::size_t w, std::size_t h,
                                          std::size_t x0, std::size_t y0) {
  __m128i block[kBlock];
  // A left turn reads the rows upwards, which puts each target row's bytes
  // in the order they are stored.
  for (std::size_t j = 0; j < kBlock; ++j)
    block[j] = load16(src + (Clockwise ? y0 + j : y0 + kBlock - 1 - j) * w + x0);
  transpose16(block);
  for (std::size_t i = 0; i < kBlock; ++i) {
    const std::size_t x = x0 + i;
    store16(Clockwise ? dst + (w - 1 - x) * h + y0 : dst + x * h + (h - kBlock - y0), block[i]);
  }
}

// Returns the start of the block after the one at `at` along a side whose last block starts
// at `last`: 16 on, but never past the last, which may overlap the one before
// it (its pixels are turned twice, to the same places).
inline std::size_t next_block(std::size_t at, std::size_t last) {
  return at + kBlock < last ? at + kBlock : last;
}

// Turns a quarter. Sides of 16 and more are covered by 16 x 16 blocks, a
// column of them at a time: a row of them at a time spreads its targets over
// the whole image. Where a side is no multiple of 16 its last blocks overlap
// the ones before, which costs less than turning what is left pixel by
// pixel. A side under 16 is turned pixel by pixel.
template <bool Clockwise> void quarter_turn(const uint8_t* src, uint8_t* dst, Sides sides) {
  const auto [w, h] = sides;
  if (w < kBlock || h < kBlock) {
    turn_rest(Clockwise ? Turn::right : Turn::left, src, dst, sides, 0, 0);
    return;
  }
  const std::size_t last_x = w - kBlock, last_y = h - kBlock;
  for (std::size_t x0 = 0;; x0 = next_block(x0, last_x)) {
    for (std::size_t y0 = 0;; y0 = next_block(y0, last_y)) {
      turn_block<Clockwise>(src, dst, w, h, x0, y0);
      if (y0 == last_y) break;
    }
    if (x0 == last_x) break;
  }
}

} // namespace

void sse2::map_right(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                     int32_t height) {
  quarter_turn<true>(source.data(), target.data(), sides_of(width, height));
}

void sse2::map_left(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                    int32_t height) {
  quarter_turn<false>(source.data(), target.data(), sides_of(width, height));
}

void sse2::map_horizontal(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                          int32_t height) {
  const auto [w, h] = sides_of(width, height);
  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* row = source.data() + y * w;
    uint8_t* out = target.data() + y * w;
    std::size_t done = 0; // bytes of the row done from each end
    // Sixteen bytes at a time from the front, reversed, to the back.
    for (; done + kBlock <= w; done += kBlock)
      store16(out + (w - kBlock - done), reversed16(load16(row + done)));
    for (std::size_t x = done; x < w; ++x) out[w - 1 - x] = row[x];
  }
}

} // namespace mirtok
