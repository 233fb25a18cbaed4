/*
 * Ties the four pixel maps to one chooser shared by the whole tool. A letter becomes a Turn, and
 * apply runs that turn's map, either from a table the caller hands in or from the chosen one.
 */
#include "maps.hpp"

namespace mirtok {
namespace {

// From plain to the widest; an entry for each variant file this target builds.
constexpr cpu::Variant<KernelTable> kVariants[] = {
    {cpu::InstructionSet::plain,
     {plain::map_right, plain::map_left, plain::map_horizontal, plain::map_vertical}},
#if defined(BMPTOOLS_KERNEL_SSE2)
    {cpu::InstructionSet::sse2, {sse2::map_right, sse2::map_left, sse2::map_horizontal, plain::map_vertical}},
#endif
#if defined(BMPTOOLS_KERNEL_AVX512BW)
    {cpu::InstructionSet::avx512bw,
     {avx512bw::map_right, avx512bw::map_left, avx512bw::map_horizontal, plain::map_vertical}},
#endif
};

// Being constinit, it is set up before any code runs, so no other static initializer can meet it
// unready.
constinit cpu::Chooser<KernelTable> chooser{kVariants};

} // namespace

cpu::Chooser<KernelTable>& kernels() { return chooser; }

std::optional<Turn> turn_for(char letter) {
  switch (letter) {
  case 'L': return Turn::left;
  case 'R': return Turn::right;
  case 'H': return Turn::horizontal;
  case 'V': return Turn::vertical;
  default: return std::nullopt;
  }
}

void apply(const KernelTable& table, Turn turn, std::span<const uint8_t> source, std::span<uint8_t> target,
           int32_t width, int32_t height) {
  // There is no default: a Turn added without a case here would leave the target unwritten.
  switch (turn) {
  case Turn::left: table.map_left(source, target, width, height); break;
  case Turn::right: table.map_right(source, target, width, height); break;
  case Turn::horizontal: table.map_horizontal(source, target, width, height); break;
  case Turn::vertical: table.map_vertical(source, target, width, height); break;
  }
}

void apply(Turn turn, std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
           int32_t height) {
  // The table is fetched on each call, so the variant should be chosen before the first turn.
  apply(chooser.table(), turn, source, target, width, height);
}

} // namespace mirtok
