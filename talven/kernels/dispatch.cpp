#include "mix.hpp"

namespace talven {
namespace {

// From plain to the widest; an entry for each variant file this target builds.
constexpr cpu::Variant<KernelTable> kVariants[] = {
    {cpu::InstructionSet::plain, {plain::mix_row}},
#if defined(BMPTOOLS_KERNEL_AVX2)
    {cpu::InstructionSet::avx2, {avx2::mix_row}},
#endif
#if defined(BMPTOOLS_KERNEL_AVX512BW)
    {cpu::InstructionSet::avx512bw, {avx512bw::mix_row}},
#endif
};

constinit cpu::Chooser<KernelTable> chooser{kVariants};

} // namespace

cpu::Chooser<KernelTable>& kernels() { return chooser; }

void mix_row(std::span<const uint8_t> a, std::span<const uint8_t> b, std::span<uint8_t> out) {
  chooser.table().mix_row(a, b, out);
}

} // namespace talven
