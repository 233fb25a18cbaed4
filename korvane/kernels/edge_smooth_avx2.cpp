// The AVX2 variant of the kernel table, built with -mavx2 and run only where
// the processor has AVX2. Intrinsics and scalar code only: an inline function
// of a shared header that vectorises would be built for AVX2 here too, and
// the linker may keep that copy for the plain files' calls as well.
#include "edge_smooth.hpp"

#include <immintrin.h>

namespace korvane {
namespace {

// Loads sixteen cells of a window row from index column on, widened to 16-bit lanes.
[[gnu::always_inline]] inline __m256i cells16(const uint8_t* row, std::size_t column) {
  return _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(row + column)));
}

// Narrows sixteen 16-bit lanes (each 0..255) to bytes and stores them.
[[gnu::always_inline]] inline void store16(uint8_t* dst, __m256i v) {
  const __m128i bytes = _mm_packus_epi16(_mm256_castsi256_si128(v), _mm256_extracti128_si256(v, 1));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(dst), bytes);
}

// Returns the edge value isqrt(scaled) of sixteen scaled in 0..2047, as edge_from_square gives
// it. scaled * rsqrt(scaled) is within 1.5 * 2^-12 of the root relatively, so within
// 0.02 for these scaled: rounded, it is the truncated root or one above it, and
// one test of its square settles which. scaled = 0 gives 0 * infinity, a NaN,
// which converts to the most negative integer and packs to 0, its root.
[[gnu::always_inline]] inline __m256i root(__m256i scaled) {
  const __m256i zero = _mm256_setzero_si256();
  const __m256 lo = _mm256_cvtepi32_ps(_mm256_unpacklo_epi16(scaled, zero));
  const __m256 hi = _mm256_cvtepi32_ps(_mm256_unpackhi_epi16(scaled, zero));
  const __m256 half = _mm256_set1_ps(0.5f);
  // Truncating est + 0.5 rounds to nearest whatever the rounding mode is.
  const __m256i r_lo = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(lo, _mm256_rsqrt_ps(lo)), half));
  const __m256i r_hi = _mm256_cvttps_epi32(_mm256_add_ps(_mm256_mul_ps(hi, _mm256_rsqrt_ps(hi)), half));
  // The in-lane unpacks and the in-lane pack cancel: lanes are back in order.
  const __m256i r = _mm256_packus_epi32(r_lo, r_hi);
  // Squares reach at most 46 * 46, so the signed 16-bit compare is exact.
  const __m256i too_big = _mm256_cmpgt_epi16(_mm256_mullo_epi16(r, r), scaled);
  return _mm256_add_epi16(r, too_big); // too_big is -1 where r is one above
}

// Returns the edge values of two blocks from their scaled = square_sum >> 5.
[[gnu::always_inline]] inline void roots(__m256i scaled0, __m256i scaled1, __m256i& k0, __m256i& k1) {
  k0 = root(scaled0);
  k1 = root(scaled1);
}

// Returns Weight * x for a Weight known when compiled (0, 1, 2 or 4: the modes' weights)
// or, for Weight = -1, the weight given.
template <int Weight> [[gnu::always_inline]] inline __m256i times(__m256i x, __m256i given) {
  if constexpr (Weight == 0)
    return _mm256_setzero_si256();
  else if constexpr (Weight == 1)
    return x;
  else if constexpr (Weight == 2)
    return _mm256_add_epi16(x, x);
  else if constexpr (Weight == 4)
    return _mm256_slli_epi16(x, 2);
  else
    return _mm256_mullo_epi16(x, given);
}

struct Consts {
  __m256i side_weight, centre_weight, addend, multiplier;
};

// Computes the columns column..column+15: the smoothed values (16-bit lanes) and the edge step's scaled.
// Reads window cells column-1..column+16.
template <int SideWeight, int CentreWeight>
[[gnu::always_inline]] inline void half_block(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                              std::size_t column, const Consts& c, __m256i& smoothed,
                                              __m256i& scaled) {
  const __m256i above_left = cells16(up, column - 1), above_mid = cells16(up, column),
                above_right = cells16(up, column + 1);
  const __m256i left = cells16(mid, column - 1), centre = cells16(mid, column),
                right = cells16(mid, column + 1);
  const __m256i below_left = cells16(down, column - 1), below_mid = cells16(down, column),
                below_right = cells16(down, column + 1);

  // The corner pairs of each row, shared by both outputs.
  const __m256i up_sides = _mm256_add_epi16(above_left, above_right);
  const __m256i mid_sides = _mm256_add_epi16(left, right);
  const __m256i down_sides = _mm256_add_epi16(below_left, below_right);

  // Smoothing: weighted_sum = side_weight * (above_mid + left + right + below_mid) + (above_left +
  // above_right + below_left + below_right) + centre_weight * centre, at most 4080, then the inner columns'
  // multiply-shift divide.
  const __m256i edges = _mm256_add_epi16(_mm256_add_epi16(above_mid, below_mid), mid_sides);
  const __m256i weighted_sum = _mm256_add_epi16(
      _mm256_add_epi16(up_sides, down_sides), _mm256_add_epi16(times<SideWeight>(edges, c.side_weight),
                                                               times<CentreWeight>(centre, c.centre_weight)));
  smoothed = _mm256_mulhi_epu16(_mm256_add_epi16(weighted_sum, c.addend), c.multiplier);

  // Edge: centre = (2*below_mid + below_left + below_right) - (2*above_mid + above_left + above_right),
  // across = (2*right + above_right + below_right) - (2*left + above_left + below_left), regrouped; every
  // lane keeps the low 16 bits, as edge_row's cells do.
  const __m256i vertical = _mm256_add_epi16(_mm256_sub_epi16(down_sides, up_sides),
                                            _mm256_slli_epi16(_mm256_sub_epi16(below_mid, above_mid), 1));
  const __m256i horizontal = _mm256_add_epi16(
      _mm256_add_epi16(_mm256_sub_epi16(above_right, above_left), _mm256_sub_epi16(below_right, below_left)),
      _mm256_slli_epi16(_mm256_sub_epi16(right, left), 1));
  // Deliberate: mullo keeps each square's low 16 bits and the add wraps, as square_sum does.
  const __m256i square_sum =
      _mm256_add_epi16(_mm256_mullo_epi16(vertical, vertical), _mm256_mullo_epi16(horizontal, horizontal));
  scaled = _mm256_srli_epi16(square_sum, 5);
}

// Narrows two sets of sixteen 16-bit lanes (each 0..255) to 32 bytes in order.
[[gnu::always_inline]] inline void store32(uint8_t* dst, __m256i v0, __m256i v1) {
  const __m256i bytes = _mm256_permute4x64_epi64(_mm256_packus_epi16(v0, v1), 0xd8);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(dst), bytes);
}

// Makes the columns column..column+31 of both outputs.
template <int SideWeight, int CentreWeight>
[[gnu::always_inline]] inline void block32(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                           std::size_t column, const Consts& c, uint8_t* edge_dst,
                                           uint8_t* smooth_dst) {
  __m256i smoothed0, smoothed1, scaled0, scaled1, k0, k1;
  half_block<SideWeight, CentreWeight>(up, mid, down, column, c, smoothed0, scaled0);
  half_block<SideWeight, CentreWeight>(up, mid, down, column + 16, c, smoothed1, scaled1);
  store32(smooth_dst + (column - 1), smoothed0, smoothed1);
  roots(scaled0, scaled1, k0, k1);
  store32(edge_dst + (column - 1), k0, k1);
}

// Makes the columns column..column+15 of both outputs, for rows of 16..31 columns.
template <int SideWeight, int CentreWeight>
[[gnu::always_inline]] inline void block16(const uint8_t* up, const uint8_t* mid, const uint8_t* down,
                                           std::size_t column, const Consts& c, uint8_t* edge_dst,
                                           uint8_t* smooth_dst) {
  __m256i smoothed, scaled, k, unused;
  half_block<SideWeight, CentreWeight>(up, mid, down, column, c, smoothed, scaled);
  store16(smooth_dst + (column - 1), smoothed);
  roots(scaled, scaled, k, unused);
  store16(edge_dst + (column - 1), k);
}

// Makes the whole row, width >= 16: whole blocks, then one last block ending at the
// last column (overlapping the one before; the values are the same).
template <int SideWeight, int CentreWeight>
void row_blocks(const uint8_t* up, const uint8_t* mid, const uint8_t* down, std::size_t width,
                const Consts& c, uint8_t* edge_dst, uint8_t* smooth_dst) {
  if (width < 32) {
    block16<SideWeight, CentreWeight>(up, mid, down, 1, c, edge_dst, smooth_dst);
    block16<SideWeight, CentreWeight>(up, mid, down, width - 15, c, edge_dst, smooth_dst);
    return;
  }
  std::size_t column = 1;
  for (; column + 31 <= width; column += 32)
    block32<SideWeight, CentreWeight>(up, mid, down, column, c, edge_dst, smooth_dst);
  if (column <= width) block32<SideWeight, CentreWeight>(up, mid, down, width - 31, c, edge_dst, smooth_dst);
}

void row_avx2(const uint8_t* up, const uint8_t* mid, const uint8_t* down, std::size_t width, RowPlace place,
              Weights weights, uint8_t* edge_dst, uint8_t* smooth_dst) {
  const auto rows = static_cast<uint16_t>((place.has_above ? 1 : 0) + (place.has_below ? 1 : 0));
  const Divisor inner = divisor_for(weight_sum(weights, rows, 2));
  const Consts c{_mm256_set1_epi16(static_cast<int16_t>(weights.side_weight)),
                 _mm256_set1_epi16(static_cast<int16_t>(weights.centre_weight)),
                 _mm256_set1_epi16(static_cast<int16_t>(inner.addend)),
                 // Deliberate: the multiplier may exceed 32767; mulhi_epu16 reads the lanes unsigned.
                 _mm256_set1_epi16(static_cast<int16_t>(inner.multiplier))};
  // The six modes' weights as constants, so their multiplies become adds and
  // shifts; any other weights take the multiplies.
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

void avx2::edge_and_smooth_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
                               std::span<const uint8_t> below, RowPlace place, Weights k,
                               std::span<uint8_t> edge_out, std::span<uint8_t> smooth_out) {
  // Rows narrower than one block take the plain kernels.
  if (edge_out.size() < 16)
    return plain::edge_and_smooth_row(above, current, below, place, k, edge_out, smooth_out);
  row_avx2(above.data(), current.data(), below.data(), edge_out.size(), place, k, edge_out.data(),
           smooth_out.data());
  smooth_row_ends(above, current, below, place, k, smooth_out);
}

} // namespace korvane
