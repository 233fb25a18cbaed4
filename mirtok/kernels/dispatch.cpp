#include "maps.hpp"

namespace mirtok {
namespace {

// From plain to the widest; an entry for each variant file this target builds.
constexpr cpu::Variant<KernelTable> kVariants[] = {
    {cpu::InstructionSet::plain, {plain::map_R, plain::map_L, plain::map_H, plain::map_V}},
#if defined(BMPTOOLS_KERNEL_SSE2)
    {cpu::InstructionSet::sse2, {sse2::map_R, sse2::map_L, sse2::map_H, plain::map_V}},
#endif
};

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

void apply(const KernelTable& table, Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2,
           int32_t PX, int32_t PY) {
  switch (turn) {
  case Turn::left: table.map_L(D1, D2, PX, PY); break;
  case Turn::right: table.map_R(D1, D2, PX, PY); break;
  case Turn::horizontal: table.map_H(D1, D2, PX, PY); break;
  case Turn::vertical: table.map_V(D1, D2, PX, PY); break;
  }
}

void apply(Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY) {
  apply(chooser.table(), turn, D1, D2, PX, PY);
}

} // namespace mirtok
