// The AVX2 variant of the kernel table, built with -mavx2 and run only where
// the processor has AVX2. Intrinsics and scalar code only: an inline function
// of a shared header that vectorises would be built for AVX2 here too, and
// the linker may keep that copy for the plain file's calls as well.
#include "mix.hpp"

#include <immintrin.h>

namespace talven {

void avx2::mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out) {
  const std::size_t n = out.size();
  const __m256i one = _mm256_set1_epi8(1);
  std::size_t i = 0;
  // avg_epu8 gives (x + y + 1) / 2; taking 1 back where x + y is odd leaves
  // the remainder dropped.
  for (; i + 32 <= n; i += 32) {
    const __m256i x = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(a.data() + i));
    const __m256i y = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(b.data() + i));
    const __m256i odd = _mm256_and_si256(_mm256_xor_si256(x, y), one);
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out.data() + i),
                        _mm256_sub_epi8(_mm256_avg_epu8(x, y), odd));
  }
  if (i < n) plain::mix_row(a.subspan(i), b.subspan(i), out.subspan(i));
}

} // namespace talven
