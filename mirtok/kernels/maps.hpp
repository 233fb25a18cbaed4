// The four pixel maps of the rotation tool, the kernel table of the tool,
// over blocks in the row model:
// height rows of width bytes, row 0 first (the bottom row of the picture), no filler.
// Pure: each reads the source block and writes the first width x height bytes of the
// target block, every one exactly once; nothing else is touched.
//
// Preconditions for all four: width and height are not negative, both blocks hold at
// least width x height bytes and they do not overlap. A side of 0 copies nothing.
#pragma once

#include "cpu/variants.hpp"

#include <cstdint>
#include <optional>
#include <span>

namespace mirtok {

using Map = void(std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width, int32_t height);

struct KernelTable {
  // Turns a quarter clockwise; the target is height wide and width high.
  // target[x * height + y] = source[(y + 1) * width - x - 1].
  Map* map_right = nullptr;
  // Turns a quarter counter-clockwise; the target is height wide and width high.
  // target[(x + 1) * height - y - 1] = source[y * width + x].
  Map* map_left = nullptr;
  // Mirrors left to right: every row reversed, the rows in place.
  // target[(y + 1) * width - x - 1] = source[y * width + x].
  Map* map_horizontal = nullptr;
  // Mirrors top to bottom: the order of rows reversed, every row kept.
  // target[(height - y - 1) * width + x] = source[y * width + x].
  Map* map_vertical = nullptr;
};

// The variants, each in a file of its own (maps_<set>.cpp), built for its
// instruction set. The plain maps are loops, the quarter turns in square
// tiles; the SSE2 ones take 16 x 16 blocks and 16-byte runs of a row; the
// AVX-512 ones take blocks of 16 columns by 64 rows and 64-byte runs, and give
// images too small for those to the SSE2 ones. A row copy is as fast as any
// vector loop could make it: every variant takes the plain map_vertical.
namespace plain {
Map map_right;
Map map_left;
Map map_horizontal;
Map map_vertical;
} // namespace plain
namespace sse2 {
Map map_right;
Map map_left;
Map map_horizontal;
} // namespace sse2
namespace avx512bw {
Map map_right;
Map map_left;
Map map_horizontal;
} // namespace avx512bw

// The table the tool runs (see cpu/variants.hpp): main chooses under
// BMPTOOLS_KERNELS at start; the tests and benchmarks run every variant.
[[nodiscard]] cpu::Chooser<KernelTable>& kernels();

enum class Turn { left, right, horizontal, vertical };

// Gives the map an option letter selects ('L', 'R', 'H', 'V', upper case only);
// nothing for any other character.
[[nodiscard]] std::optional<Turn> turn_for(char letter);

// Runs the map of turn from table on the blocks.
void apply(const KernelTable& table, Turn turn, std::span<const uint8_t> source, std::span<uint8_t> target,
           int32_t width, int32_t height);
// Runs the map of turn by the chosen variant.
void apply(Turn turn, std::span<const uint8_t> source, std::span<uint8_t> target, int32_t width,
           int32_t height);

// Tells whether turn is a quarter turn, whose output header has width and height exchanged.
[[nodiscard]] constexpr bool exchanges_sides(Turn turn) { return turn == Turn::left || turn == Turn::right; }

} // namespace mirtok
