#include "edge.hpp"

#include "window.hpp"

#include <cmath>

namespace korvane {
namespace {

// S / 32 is exact in float, and a correctly rounded square root of it never
// reaches the next whole number, so truncation gives exactly the largest k
// with 32*k*k <= S (a unit test checks all 65536 values). Float rather than a
// table so that the row loop vectorises; this file is built without errno
// for sqrt, which lets the compiler use the plain instruction.
inline uint8_t edge_of(uint16_t S) {
  return static_cast<uint8_t>(static_cast<int32_t>(std::sqrt(static_cast<float>(S) * (1.0f / 32.0f))));
}

} // namespace

uint8_t edge_from_square(uint16_t S) { return edge_of(S); }

void edge_row(std::span<const uint8_t> above, std::span<const uint8_t> current, std::span<const uint8_t> below,
              std::span<uint8_t> out) {
  const uint8_t* up = above.data();
  const uint8_t* mid = current.data();
  const uint8_t* down = below.data();
  uint8_t* dst = out.data();
  // The zero border cells and zero rows make every column the same case, so
  // the loop has no branch and vectorises.
  for (std::size_t I = 1, width = out.size(); I <= width; ++I) {
    // The pixel itself has no part in its edge value.
    Window w = window_at(up, mid, down, I, Centre::skip);
    // Each difference lies in -1020..1020 and is held in 16 bits.
    w.A5 = static_cast<uint16_t>((2 * w.A8 + w.A7 + w.A9) - (2 * w.A2 + w.A1 + w.A3)); // below minus above
    w.A0 = static_cast<uint16_t>((2 * w.A6 + w.A3 + w.A9) - (2 * w.A4 + w.A1 + w.A7)); // right minus left
    // Deliberate: each square and their sum keep only their low 16 bits (a
    // difference of +-256 squares to 0); stored edge maps depend on it.
    const auto S = static_cast<uint16_t>(uint32_t{w.A5} * w.A5 + uint32_t{w.A0} * w.A0);
    dst[I - 1] = edge_of(S);
  }
}

} // namespace korvane
