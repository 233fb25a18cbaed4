// For the emulated AVX-512 test only: stands in for the compiler's
// <immintrin.h> in the AVX-512 variant files, so that they build for a
// processor without AVX-512 and run. SIMDe gives the intrinsics, as portable
// code under their own names (SIMDE_ENABLE_NATIVE_ALIASES); those it lacks
// are written out below, each after the instruction's own definition, one
// element at a time.
#pragma once

#include <simde/x86/avx512.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>

// The mask types, which SIMDe names only under its own names.
using __mmask32 = simde__mmask32;
using __mmask64 = simde__mmask64;

namespace emulated {

// Copies a vector's bytes to its elements, or back.
template <class Element, std::size_t N> inline void take(Element (&elements)[N], const void* vector) {
  std::memcpy(elements, vector, sizeof elements);
}
template <class Element, std::size_t N> inline void give(void* vector, const Element (&elements)[N]) {
  std::memcpy(vector, elements, sizeof elements);
}

} // namespace emulated

inline __m512i _mm512_cvtepu8_epi16(__m256i a) {
  uint8_t in[32];
  uint16_t out[32];
  emulated::take(in, &a);
  for (std::size_t i = 0; i < 32; ++i) out[i] = in[i];
  __m512i r;
  emulated::give(&r, out);
  return r;
}

inline __m512 _mm512_cvtepi32_ps(__m512i a) {
  int32_t in[16];
  float out[16];
  emulated::take(in, &a);
  for (std::size_t i = 0; i < 16; ++i) out[i] = static_cast<float>(in[i]);
  __m512 r;
  emulated::give(&r, out);
  return r;
}

// NaN and values out of range give the integer indefinite, 0x80000000.
inline __m512i _mm512_cvttps_epi32(__m512 a) {
  float in[16];
  int32_t out[16];
  emulated::take(in, &a);
  for (std::size_t i = 0; i < 16; ++i) {
    const float x = in[i];
    out[i] = std::isnan(x) || x >= 2147483648.0f || x < -2147483648.0f ? std::numeric_limits<int32_t>::min()
                                                                       : static_cast<int32_t>(x);
  }
  __m512i r;
  emulated::give(&r, out);
  return r;
}

// The instruction's estimate is within 2^-14 of this, relatively; 0 gives infinity.
inline __m512 _mm512_rsqrt14_ps(__m512 a) {
  float in[16], out[16];
  emulated::take(in, &a);
  for (std::size_t i = 0; i < 16; ++i) out[i] = 1.0f / std::sqrt(in[i]);
  __m512 r;
  emulated::give(&r, out);
  return r;
}

inline __mmask32 _mm512_cmpgt_epi16_mask(__m512i a, __m512i b) {
  int16_t x[32], y[32];
  emulated::take(x, &a);
  emulated::take(y, &b);
  __mmask32 mask = 0;
  for (std::size_t i = 0; i < 32; ++i)
    if (x[i] > y[i]) mask |= __mmask32{1} << i;
  return mask;
}

inline __m512i _mm512_mask_sub_epi16(__m512i src, __mmask32 k, __m512i a, __m512i b) {
  uint16_t out[32], x[32], y[32];
  emulated::take(out, &src);
  emulated::take(x, &a);
  emulated::take(y, &b);
  for (std::size_t i = 0; i < 32; ++i)
    if (((k >> i) & 1u) != 0) out[i] = static_cast<uint16_t>(x[i] - y[i]);
  __m512i r;
  emulated::give(&r, out);
  return r;
}

inline __m512i _mm512_mulhi_epu16(__m512i a, __m512i b) {
  uint16_t x[32], y[32], out[32];
  emulated::take(x, &a);
  emulated::take(y, &b);
  for (std::size_t i = 0; i < 32; ++i) out[i] = static_cast<uint16_t>((uint32_t{x[i]} * y[i]) >> 16);
  __m512i r;
  emulated::give(&r, out);
  return r;
}

// Reads only the bytes the mask selects, as the instruction does.
inline __m512i _mm512_maskz_loadu_epi8(__mmask64 k, const void* p) {
  uint8_t out[64] = {};
  for (std::size_t i = 0; i < 64; ++i)
    if (((k >> i) & 1u) != 0) out[i] = static_cast<const uint8_t*>(p)[i];
  __m512i r;
  emulated::give(&r, out);
  return r;
}

// Writes only the bytes the mask selects, as the instruction does.
inline void _mm512_mask_storeu_epi8(void* p, __mmask64 k, __m512i a) {
  uint8_t in[64];
  emulated::take(in, &a);
  for (std::size_t i = 0; i < 64; ++i)
    if (((k >> i) & 1u) != 0) static_cast<uint8_t*>(p)[i] = in[i];
}
