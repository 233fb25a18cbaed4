// The AVX2 variant of the kernel table, built with -mavx2 and run only where
// the processor has AVX2: the plain loop, which the compiler vectorises here
// in 32-byte registers. Scalar code only: an inline function of a shared
// header that vectorises would be built for AVX2 here too, and the linker may
// keep that copy for the plain file's calls as well.
#include "mix.hpp"

namespace talven {

void avx2::mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out) {
  for (std::size_t i = 0, n = out.size(); i < n; ++i) {
    const unsigned x = a[i], y = b[i];
    out[i] = static_cast<uint8_t>((x & y) + ((x ^ y) >> 1)); // see mix_plain.cpp
  }
}

} // namespace talven
