#include "mix.hpp"

namespace talven {
namespace {

// (x + y) / 2 without widening: the shared bits plus half the differing ones
// never exceeds 255, so the loop vectorises on whole bytes.
[[gnu::always_inline]] inline void mix_bytes(const uint8_t* pa, const uint8_t* pb, uint8_t* po,
                                             std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    const unsigned x = pa[i], y = pb[i];
    po[i] = static_cast<uint8_t>((x & y) + ((x ^ y) >> 1));
  }
}

#if defined(__x86_64__)
// The same loop in 32-byte vectors, for processors that have them.
[[gnu::target("avx2")]] void mix_bytes_avx2(const uint8_t* pa, const uint8_t* pb, uint8_t* po,
                                            std::size_t n) {
  mix_bytes(pa, pb, po, n);
}
#endif

} // namespace

void plain::mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out) {
  mix_bytes(a.data(), b.data(), out.data(), out.size());
}

void mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out) {
#if defined(__x86_64__)
  static const bool has_avx2 = __builtin_cpu_supports("avx2");
  if (has_avx2) return mix_bytes_avx2(a.data(), b.data(), out.data(), out.size());
#endif
  plain::mix_row(a, b, out);
}

} // namespace talven
