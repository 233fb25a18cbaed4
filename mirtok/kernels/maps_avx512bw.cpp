// The AVX-512 variant of the kernel table, built with -mavx512bw and run only
// where the processor has AVX-512 with its byte instructions and the system
// saves its registers. Intrinsics and scalar code only (see maps_sse2.cpp).
#include "maps.hpp"
#include "tiles.hpp"

#include <cstddef>

#include <immintrin.h>

namespace mirtok {
namespace {

// A block the quarter turns take at once: 16 source columns by 64 source rows,
// so that each of its 16 target rows is stored in one 64-byte write.
constexpr std::size_t kColumns = 16;
constexpr std::size_t kRows = 64;

[[gnu::always_inline]] inline __m128i load16(const uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

// Transposes, in each 16-byte lane on its own, sixteen rows of sixteen bytes:
// byte j of lane L of x[i] becomes byte i of lane L of x[j]. The rounds of
// maps_sse2.cpp's transpose16; the unpacks of 512-bit registers keep to their lanes.
[[gnu::always_inline]] inline void transpose_lanes(__m512i (&x)[kColumns]) {
  for (int round = 0; round < 4; ++round) {
    __m512i y[kColumns];
    for (std::size_t k = 0; k < kColumns / 2; ++k) {
      y[2 * k] = _mm512_unpacklo_epi8(x[k], x[k + 8]);
      y[2 * k + 1] = _mm512_unpackhi_epi8(x[k], x[k + 8]);
    }
    for (std::size_t k = 0; k < kColumns; ++k) x[k] = y[k];
  }
}

// Turns the block at (x0, y0). Lane L of register j holds source row
// 16 * L + j of the block, counted upwards in a right (clockwise) turn and
// downwards from its top in a left one, which puts each target row's bytes in
// the order they are stored (see maps_sse2.cpp's turn_block).
template <bool Clockwise> void turn_block(const uint8_t* src, uint8_t* dst, std::size_t w, std::size_t h,
                                          std::size_t x0, std::size_t y0) {
  const auto row_at = [&](std::size_t lane, std::size_t j) {
    const std::size_t place = kColumns * lane + j;
    return src + (Clockwise ? y0 + place : y0 + kRows - 1 - place) * w + x0;
  };
  __m512i block[kColumns];
  for (std::size_t j = 0; j < kColumns; ++j) {
    __m512i v = _mm512_castsi128_si512(load16(row_at(0, j)));
    v = _mm512_inserti32x4(v, load16(row_at(1, j)), 1);
    v = _mm512_inserti32x4(v, load16(row_at(2, j)), 2);
    v = _mm512_inserti32x4(v, load16(row_at(3, j)), 3);
    block[j] = v;
  }
  transpose_lanes(block);
  for (std::size_t i = 0; i < kColumns; ++i) {
    const std::size_t x = x0 + i;
    _mm512_storeu_si512(Clockwise ? dst + (w - 1 - x) * h + y0 : dst + x * h + (h - kRows - y0), block[i]);
  }
}

// Returns the start of the block after the one at `at`, `step` on, but never past the last,
// which starts at `last` and may overlap the one before it (its pixels are
// turned twice, to the same places).
inline std::size_t next_block(std::size_t at, std::size_t step, std::size_t last) {
  return at + step < last ? at + step : last;
}

// Turns a quarter in blocks, a column of them at a time, as maps_sse2.cpp does
// in its square ones; sides of at least 16 columns and 64 rows.
template <bool Clockwise> void quarter_turn(const uint8_t* src, uint8_t* dst, Sides sides) {
  const auto [w, h] = sides;
  const std::size_t last_x = w - kColumns, last_y = h - kRows;
  for (std::size_t x0 = 0;; x0 = next_block(x0, kColumns, last_x)) {
    for (std::size_t y0 = 0;; y0 = next_block(y0, kRows, last_y)) {
      turn_block<Clockwise>(src, dst, w, h, x0, y0);
      if (y0 == last_y) break;
    }
    if (x0 == last_x) break;
  }
}

// Whether the quarter turn's blocks fit; a smaller block is turned by the SSE2
// variant, which every processor with AVX-512 runs.
bool blocks_fit(Sides sides) { return sides.width >= kColumns && sides.height >= kRows; }

// Reverses 64 bytes: the bytes of each lane, then the lanes.
[[gnu::always_inline]] inline __m512i reversed64(__m512i v) {
  const __m512i within_lanes =
      _mm512_broadcast_i32x4(_mm_setr_epi8(15, 14, 13, 12, 11, 10, 9, 8, 7, 6, 5, 4, 3, 2, 1, 0));
  v = _mm512_shuffle_epi8(v, within_lanes);
  return _mm512_shuffle_i32x4(v, v, 0x1b);
}

} // namespace

void avx512bw::map_right(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                         int32_t height) {
  const Sides sides = sides_of(width, height);
  if (!blocks_fit(sides)) return sse2::map_right(source, target, width, height);
  quarter_turn<true>(source.data(), target.data(), sides);
}

void avx512bw::map_left(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                        int32_t height) {
  const Sides sides = sides_of(width, height);
  if (!blocks_fit(sides)) return sse2::map_left(source, target, width, height);
  quarter_turn<false>(source.data(), target.data(), sides);
}

// Rows of 64 bytes and more: 64 at a time from the front, reversed, to the
// back, then the last 64 of the row, overlapping those before (the same
// values). Narrower rows take the SSE2 variant.
void avx512bw::map_horizontal(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
                              int32_t height) {
  const auto [w, h] = sides_of(width, height);
  if (w < 64) return sse2::map_horizontal(source, target, width, height);
  for (std::size_t y = 0; y < h; ++y) {
    const uint8_t* row = source.data() + y * w;
    uint8_t* out = target.data() + y * w;
    std::size_t done = 0; // bytes of the row done from each end
    for (; done + 64 <= w; done += 64)
      _mm512_storeu_si512(out + (w - 64 - done), reversed64(_mm512_loadu_si512(row + done)));
    if (done < w) _mm512_storeu_si512(out, reversed64(_mm512_loadu_si512(row + (w - 64))));
  }
}

} // namespace mirtok
