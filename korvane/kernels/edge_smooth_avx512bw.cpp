// The AVX-512 variant of the kernel table, built with -mavx512bw and run only
// where the processor has AVX-512 with its byte and word instructions and the
// system saves its registers. The AVX2 variant's steps in 512-bit registers,
// 32 columns to one. Intrinsics and scalar code only, as there.
#include "edge_smooth.hpp"

#include <immintrin.h>

namespace korvane {
namespace {

// Loads 32 cells of a window row from index column on, widened to 16-bit lanes.
[[gnu::always_inline]] inline __m512i cells32(const uint8_t* row, std::size_t column) {
  return _mm512_cvtepu8_epi16(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(row + column)));
}

// Narrows 32 16-bit lanes (each 0..255) to bytes and stores them.
[[gnu::always_inline]] inline void store32(uint8_t* dst, __m512i v) {
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), _mm512_cvtepi16_epi8(v));
}

// Returns the edge value isqrt(scaled) of 32 scaled in 0..2047, as edge_from_square gives it.
// rsqrt14 is within 2^-14 of the reciprocal root relatively, closer than the
// AVX2 variant's estimate, so the same rounding and one test of the square
// settle it (see edge_smooth_avx2.cpp); scaled = 0 packs to 0 there too.
[[gnu::always_inline]] inline __m512i root(__m512i scaled) {
  const __m512i zero = _mm512_setzero_si512();
  const __m512 lo = _mm512_cvtepi32_ps(_mm512_unpacklo_epi16(scaled, zero));
  const __m512 hi = _mm512_cvtepi32_ps(_mm512_unpackhi_epi16(scaled, zero));
  const __m512 half = _mm512_set1_ps(0.5f);
  const __m512i r_lo = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(lo, _mm512_rsqrt14_ps(lo)), half));
  const __m512i r_hi = _mm512_cvttps_epi32(_mm512_add_ps(_mm512_mul_ps(hi, _mm512_rsqrt14_ps(hi)), half));
  // The in-lane unpacks and the in-lane pack cancel: lanes are back in order.
  const __m512i r = _mm512_packus_epi32(r_lo, r_hi);
  // Squares reach at most 46 * 46, so the signed 16-bit compare is exact.
  const __mmask32 too_big = _mm512_cmpgt_epi16_mask(_mm512_mullo_epi16(r, r), scaled);
  return _mm512_mask_sub_epi16(r, too_big, r, _mm512_set1_epi16(1));
}

// Returns Weight * x for a Weight known when compiled (0, 1, 2 or 4: the modes' weights)
// or, for Weight = -1, the weight given.
template <int Weight> [[gnu::always_inline]] inline __m512i times(__m512i x, __m512i given) {
  if constexpr (Weight == 0)
    return _mm512_setzero_si512();
  else if constexpr (Weight == 1)
    return x;
  else if constexpr (Weight == 2)
    return _mm512_add_epi16(x, x);
  else if constexpr (Weight == 4)
    return _mm512_slli_epi16(x, 2);
  else
    return _mm512_mullo_epi16(x, given);
}

struct Consts {
  __m512i side_weight, centre_weight, addend, multiplier;
};

// Makes the columns column..column+31 of both outputs, each lane as the AVX2
// variant's half block makes it. Reads window cells column-1..column+32.
template <int SideWeight, int CentreWeight>
[[gnu::always_inline]] inline void block32(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                           std::size_t column, const Consts& c, uint8_t* edge_dst,
                                           uint8_t* smooth_dst) {
  const __m512i above_left = cells32(up, column - 1), above_mid = cells32(up, column),
                above_right = cells32(up, column + 1);
  const __m512i left = cells32(mid, column - 1), centre = cells32(mid, column),
                right = cells32(mid, column + 1);
  const __m512i below_left = cells32(down, column - 1), below_mid = cells32(down, column),
                below_right = cells32(down, column + 1);

  const __m512i up_sides = _mm512_add_epi16(above_left, above_right);
  const __m512i mid_sides = _mm512_add_epi16(left, right);
  const __m512i down_sides = _mm512_add_epi16(below_left, below_right);

  const __m512i edges = _mm512_add_epi16(_mm512_add_epi16(above_mid, below_mid), mid_sides);
  const __m512i weighted_sum = _mm512_add_epi16(
      _mm512_add_epi16(up_sides, down_sides), _mm512_add_epi16(times<SideWeight>(edges, c.side_weight),
                                                               times<CentreWeight>(centre, c.centre_weight)));
  store32(smooth_dst + (column - 1),
          _mm512_mulhi_epu16(_mm512_add_epi16(weighted_sum, c.addend), c.multiplier));

  const __m512i vertical = _mm512_add_epi16(_mm512_sub_epi16(down_sides, up_sides),
                                            _mm512_slli_epi16(_mm512_sub_epi16(below_mid, above_mid), 1));
  const __m512i horizontal = _mm512_add_epi16(
      _mm512_add_epi16(_mm512_sub_epi16(above_right, above_left), _mm512_sub_epi16(below_right, below_left)),
      _mm512_slli_epi16(_mm512_sub_epi16(right, left), 1));
  // Deliberate: mullo keeps each square's low 16 bits and the add wraps, as square_sum does.
  const __m512i square_sum =
      _mm512_add_epi16(_mm512_mullo_epi16(vertical, vertical), _mm512_mullo_epi16(horizontal, horizontal));
  store32(edge_dst + (column - 1), root(_mm512_srli_epi16(square_sum, 5)));
}

// Makes the whole row, width >= 32: whole pairs of blocks, so that two run
// side by side, then what is left in one or two blocks, the last ending at the
// last column (overlapping the one before; the values are the same).
template <int SideWeight, int CentreWeight>
void row_blocks(const uint8_t* up, const uint8_t* mid, const uint8_t* down, std::size_t width,
                const Consts& c, uint8_t* edge_dst, uint8_t* smooth_dst) {
  std::size_t column = 1;
  for (; column + 63 <= width; column += 64) {
    block32<SideWeight, CentreWeight>(up, mid, down, column, c, edge_dst, smooth_dst);
    block32<SideWeight, CentreWeight>(up, mid, down, column + 32, c, edge_dst, smooth_dst);
  }
  if (column + 31 <= width) {
    block32<SideWeight, CentreWeight>(up, mid, down, column, c, edge_dst, smooth_dst);
    column += 32;
  }
  if (column <= width) block32<SideWeight, CentreWeight>(up, mid, down, width - 31, c, edge_dst, smooth_dst);
}

void row_avx512(const uint8_t* up, const uint8_t* mid, const uint8_t* down, std::size_t width, RowPlace place,
                Weights weights, uint8_t* edge_dst, uint8_t* smooth_dst) {
  const auto rows = static_cast<uint16_t>((place.has_above ? 1 : 0) + (place.has_below ? 1 : 0));
  const Divisor inner = divisor_for(weight_sum(weights, rows, 2));
  const Consts c{_mm512_set1_epi16(static_cast<int16_t>(weights.side_weight)),
                 _mm512_set1_epi16(static_cast<int16_t>(weights.centre_weight)),
                 _mm512_set1_epi16(static_cast<int16_t>(inner.addend)),
                 // Deliberate: the multiplier may exceed 32767; mulhi_epu16 reads the lanes unsigned.
                 _mm512_set1_epi16(static_cast<int16_t>(inner.multiplier))};
  // The six modes' weights as constants, as in the AVX2 variant.
  const int mode_key = weights.side_weight * 16 + weights.centre_weight;
  switch (mode_key) {
  case 1 * 16 + 0: row_blocks<1, 0>(up, mid, down, width, c, edge_dst, smooth_dst); break;
  case 1 * 16 + 1: row_blocks<1, 1>(up, mid, down, width, c, edge_dst, smooth_dst); break;
  case 2 * 16 + 0: row_blocks<2, 0>(up, mid, down, width, c, edge_dst, smooth_dst); break;
  case 2 * 16 + 1: row_blocks<2, 1>(up, mid, down, width, c, edge_dst, smooth_dst); break;
  case 2 * 16 + 2: row_blocks<2, 2>(up, mid, down, width, c, edge_dst, smooth_dst); break;
  case 2 * 16 + 4: row_blocks<2, 4>(up, mid, down, width, c, edge_dst, smooth_dst); break;
  default: row_blocks<-1, -1>(up, mid, down, width, c, edge_dst, smooth_dst); break;
  }
}

} // namespace

void avx512bw::edge_and_smooth_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
                                   std::span<const uint8_t> below, RowPlace place, Weights k,
                                   std::span<uint8_t> edge_out, std::span<uint8_t> smooth_out) {
  // Rows narrower than one block take the AVX2 variant, which every processor
  // with AVX-512 runs.
  if (edge_out.size() < 32)
    return avx2::edge_and_smooth_row(above, current, below, place, k, edge_out, smooth_out);
  row_avx512(above.data(), current.data(), below.data(), edge_out.size(), place, k, edge_out.data(),
             smooth_out.data());
  smooth_row_ends(above, current, below, place, k, smooth_out);
}

} // namespace korvane
