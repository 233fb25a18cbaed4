// The four pixel maps of the rotation tool, over blocks in the row model:
// PY rows of PX bytes, row 0 first (the bottom row of the picture), no filler.
// Pure: each reads the source block and writes the first PX x PY bytes of the
// target block, every one exactly once; nothing else is touched.
//
// Preconditions for all four: PX and PY are not negative, both blocks hold at
// least PX x PY bytes and they do not overlap. A side of 0 copies nothing.
#pragma once

#include <cstdint>
#include <optional>
#include <span>

namespace mirtok {

// A quarter turn clockwise; the target is PY wide and PX high.
// D2[I * PY + J] = D1[(J + 1) * PX - I - 1].
void map_R(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);
// A quarter turn counter-clockwise; the target is PY wide and PX high.
// D2[(I + 1) * PY - J - 1] = D1[J * PX + I].
void map_L(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);
// Left to right: every row reversed, the rows in place.
// D2[(J + 1) * PX - I - 1] = D1[J * PX + I].
void map_H(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);
// Top to bottom: the order of rows reversed, every row kept.
// D2[(PY - J - 1) * PX + I] = D1[J * PX + I].
void map_V(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);

enum class Turn { left, right, horizontal, vertical };

// The map an option letter selects ('L', 'R', 'H', 'V', upper case only);
// nothing for any other character.
[[nodiscard]] std::optional<Turn> turn_for(char letter);

// Runs the map of turn on the blocks.
void apply(Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);

// The same maps as plain loops, with no vector code: what processors without
// the vector paths run, and the twin the tests hold the fast maps against on
// every processor. Same contracts as above.
namespace plain {
void map_R(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);
void map_L(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);
void map_H(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);
void map_V(std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);
void apply(Turn turn, std::span<const uint8_t> D1, std::span<uint8_t> D2, int32_t PX, int32_t PY);
} // namespace plain

// True for the quarter turns, whose output header has PX and PY exchanged.
[[nodiscard]] constexpr bool exchanges_sides(Turn turn) { return turn == Turn::left || turn == Turn::right; }

} // namespace mirtok
