#include "mix.hpp"

namespace talven {

void plain::mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out) {
  const uint8_t* pa = a.data();
  const uint8_t* pb = b.data();
  uint8_t* po = out.data();
  // (x + y) / 2 without widening: the shared bits plus half the differing ones
  // never exceeds 255, so the loop vectorises on whole bytes.
  for (std::size_t i = 0, n = out.size(); i < n; ++i) {
    const unsigned x = pa[i], y = pb[i];
    po[i] = static_cast<uint8_t>((x & y) + ((x ^ y) >> 1));
  }
}

} // namespace talven
