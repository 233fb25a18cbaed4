// The AVX-512 variant of the kernel table, built with -mavx512bw and run only
// where the processor has AVX-512 with its byte instructions and the system
// saves its registers: 64 bytes at a time, and the last bytes of the row under
// a mask, so no byte is read or written past its end. Intrinsics and scalar
// code only (see mix_avx2.cpp).
#include "mix.hpp"

#include <immintrin.h>

namespace talven {
namespace {

// The mean with the remainder dropped: avg_epu8 rounds half up, so where x + y is
// odd (the low bits differ) one comes off again.
[[gnu::always_inline]] inline __m512i mean64(__m512i x, __m512i y) {
  const __m512i odd = _mm512_and_si512(_mm512_xor_si512(x, y), _mm512_set1_epi8(1));
  return _mm512_sub_epi8(_mm512_avg_epu8(x, y), odd);
}

} // namespace

void avx512bw::mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out) {
  const uint8_t* pa = a.data();
  const uint8_t* pb = b.data();
  uint8_t* po = out.data();
  const std::size_t n = out.size();
  std::size_t i = 0;
  for (; i + 64 <= n; i += 64)
    _mm512_storeu_si512(po + i, mean64(_mm512_loadu_si512(pa + i), _mm512_loadu_si512(pb + i)));
  if (i < n) {
    const __mmask64 rest = (uint64_t{1} << (n - i)) - 1; // n - i is 1..63
    _mm512_mask_storeu_epi8(
        po + i, rest, mean64(_mm512_maskz_loadu_epi8(rest, pa + i), _mm512_maskz_loadu_epi8(rest, pb + i)));
  }
}

} // namespace talven
