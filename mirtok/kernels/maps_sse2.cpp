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

// Sixteen bytes in reverse order: the words reversed, then the bytes of each word.
inline __m128i reversed16(__m128i v) {
  v = _mm_shuffle_epi32(v, 0x1b);
  v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, 0xb1), 0xb1);
  return _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
}

// The whole 16 x 16 blocks of the lower left w16 x h16 of the source.
// Source column I becomes target row w - 1 - I, read upwards, in a right
// (clockwise) turn, and target row I, read downwards, in a left one.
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
template <bool right> void quarter_turn(const uint8_t* src, uint8_t* dst, Sides sides) {
  const auto [w, h] = sides;
  const std::size_t w16 = w - w % kBlock, h16 = h - h % kBlock;
  turn_blocks<right>(src, dst, w, h, w16, h16);
  turn_rest(right ? Turn::right : Turn::left, src, dst, sides, w16, h16);
}

} // namespace

void sse2::map_R(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  quarter_turn<true>(D1.data(), D2.data(), sides_of(PX, PY));
}

void sse2::map_L(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  quarter_turn<false>(D1.data(), D2.data(), sides_of(PX, PY));
}

void sse2::map_H(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  const auto [w, h] = sides_of(PX, PY);
  for (std::size_t J = 0; J < h; ++J) {
    const uint8_t* row = D1.data() + J * w;
    uint8_t* out = D2.data() + J * w;
    std::size_t done = 0; // bytes of the row done from each end
    // Sixteen bytes at a time from the front, reversed, to the back.
    for (; done + kBlock <= w; done += kBlock)
      store16(out + (w - kBlock - done), reversed16(load16(row + done)));
    for (std::size_t I = done; I < w; ++I) out[w - 1 - I] = row[I];
  }
}

} // namespace mirtok
