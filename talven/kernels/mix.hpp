// The mixing kernel: each output index is the mean of the two input indices,
// the remainder dropped. Works on palette indices, never on colours. The
// kernel table of the tool. Pure: no I/O, no state.
#pragma once

#include "cpu/variants.hpp"

#include <cstdint>
#include <span>

namespace talven {

// Sets out[i] to (a[i] + b[i]) / 2 for every i of out; a and b are at least as long.
// out may be b itself: each byte is read before it is written.
using MixRow = void(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out);

struct KernelTable {
  MixRow* mix_row = nullptr;
};

// The variants, each in a file of its own (mix_<set>.cpp), built for its
// instruction set: the same loop, on whole bytes, in the registers of each
// (the AVX-512 one takes the row's last bytes under a mask).
namespace plain {
MixRow mix_row;
} // namespace plain
namespace avx2 {
MixRow mix_row;
} // namespace avx2
namespace avx512bw {
MixRow mix_row;
} // namespace avx512bw

// The table the tool runs (see cpu/variants.hpp): main chooses under
// BMPTOOLS_KERNELS at start; the tests and benchmarks run every variant.
[[nodiscard]] cpu::Chooser<KernelTable>& kernels();

// Makes the mean by the chosen variant.
void mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out);

} // namespace talven
