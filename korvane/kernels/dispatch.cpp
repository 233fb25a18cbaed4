/*
 * Sends each row's edge and smoothing work through a table of function pointers to one of the
 * variants built into this target.
 */
#include "edge_smooth.hpp"

namespace korvane {
namespace {

// From plain to the widest; an entry for each variant file this target builds.
constexpr cpu::Variant<KernelTable> kVariants[] = {
    {cpu::InstructionSet::plain, {plain::edge_and_smooth_row}},
#if defined(BMPTOOLS_KERNEL_AVX2)
    {cpu::InstructionSet::avx2, {avx2::edge_and_smooth_row}},
#endif
#if defined(BMPTOOLS_KERNEL_AVX512BW)
    {cpu::InstructionSet::avx512bw, {avx512bw::edge_and_smooth_row}},
#endif
};

// Initialised at compile time, so code running during static initialisation elsewhere cannot find
// it unconstructed.
constinit cpu::Chooser<KernelTable> chooser{kVariants};

} // namespace

// Hands out the chooser itself, not a copy, so callers act on the same object that
// edge_and_smooth_row reads.
cpu::Chooser<KernelTable>& kernels() { return chooser; }

void edge_and_smooth_row(std::span<const uint8_t> above, std::span<const uint8_t> current,
                         std::span<const uint8_t> below, RowPlace place, Weights k,
                         std::span<uint8_t> edge_out, std::span<uint8_t> smooth_out) {
  // The table is fetched anew for each row, never cached here.
  chooser.table().edge_and_smooth_row(above, current, below, place, k, edge_out, smooth_out);
}

} // namespace korvane
