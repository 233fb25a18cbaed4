#include "mix.hpp"

namespace talven {

void mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out) {
  const uint8_t* pa = a.data();
  const uint8_t* pb = b.data();
  uint8_t* po = out.data();
  // Plain loop over bytes: the compiler vectorises it (widen, add, shift).
  for (std::size_t i = 0, n = out.size(); i < n; ++i)
    po[i] = static_cast<uint8_t>((unsigned{pa[i]} + unsigned{pb[i]}) >> 1);
}

} // namespace talven
