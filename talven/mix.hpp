// The mixing kernel: each output index is the mean of the two input indices,
// the remainder dropped. Works on palette indices, never on colours.
#pragma once

#include <cstdint>
#include <span>

namespace talven {

// out[i] = (a[i] + b[i]) / 2 for every i of out; a and b are at least as long.
void mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out);

// The same as a plain loop built for the processor's baseline: what mix_row
// falls back to, and the twin the tests hold it against on every processor.
namespace plain {
void mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out);
} // namespace plain

} // namespace talven
