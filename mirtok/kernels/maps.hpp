// The four pixel maps of the rotation tool, the kernel table of the tool,
// over blocks in the row model:
// PY rows of PX bytes, row 0 first (the bottom row of the picture), no filler.
// Pure: each reads the source block and writes the first PX x PY bytes of the
// target block, every one exactly once; nothing else is touched.
//
// Preconditions for all four: PX and PY are not negative, both blocks hold at
// least PX x PY bytes and they do not overlap. A side of 0 copies nothing.
#pragma once

#include "cpu/variants.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace mirtok {

using Map = void(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);

struct KernelTable {
  // A quarter turn clockwise; the target is PY wide and PX high.
  // D2[I * PY + J] = D1[(J + 1) * PX - I - 1].
  Map* map_R = nullptr;
  // A quarter turn counter-clockwise; the target is PY wide and PX high.
  // D2[(I + 1) * PY - J - 1] = D1[J * PX + I].
  Map* map_L = nullptr;
  // Left to right: every row reversed, the rows in place.
  // D2[(J + 1) * PX - I - 1] = D1[J * PX + I].
  Map* map_H = nullptr;
  // Top to bottom: the order of rows reversed, every row kept.
  // D2[(PY - J - 1) * PX + I] = D1[J * PX + I].
  Map* map_V = nullptr;
};

// The variants, each in a file of its own (maps_<set>.cpp), built for its
// instruction set. The plain maps are loops, the quarter turns in square
// tiles; the SSE2 ones take 16 x 16 blocks and 16-byte runs of a row. A row
// copy is as fast as any vector loop could make it: every variant takes the
// plain map_V.
namespace plain {
Map map_R;
Map map_L;
Map map_H;
Map map_V;
} // namespace plain
namespace sse2 {
Map map_R;
Map map_L;
Map map_H;
} // namespace sse2

// The table the tool runs (see cpu/variants.hpp): main chooses under
// BMPTOOLS_KERNELS at start; the tests and benchmarks run every variant.
[[nodiscard]] cpu::Chooser<KernelTable>& kernels();

enum class Turn { left, right, horizontal, vertical };

// The map an option letter selects ('L', 'R', 'H', 'V', upper case only);
// nothing for any other character.
[[nodiscard]] std::optional<Turn> turn_for(char letter);

// Runs the map of turn from table on the blocks.
void apply(const KernelTable& table, Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2,
           int32_t PX, int32_t PY);
// Runs the map of turn by the chosen variant.
void apply(Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);

// True for the quarter turns, whose output header has PX and PY exchanged.
[[nodiscard]] constexpr bool exchanges_sides(Turn turn) { return turn == Turn::left || turn == Turn::right; }

} // namespace mirtok
