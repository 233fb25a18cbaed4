// What every variant of the quarter turns shares: the sides as sizes and the
// pixel-by-pixel walk in square tiles, built once, for the baseline, in
// maps_plain.cpp. Throughout, x counts the source's columns (0 to width - 1)
// and y its rows (0 to height - 1), as in the definitions in maps.hpp.
#pragma once

#include "maps.hpp"

#include <cstddef>
#include <cstdint>

namespace mirtok {

struct Sides {
  std::size_t width = 0;  // the source's row length
  std::size_t height = 0; // the source's row count
};

// Gives both sides as sizes, or 0 x 0 when either is 0 or negative: then no loop runs.
[[nodiscard]] Sides sides_of(int32_t width, int32_t height);

// Turns everything of the quarter turn (Turn::right or Turn::left) outside the
// lower left w_done x h_done of the w x h source, pixel by pixel in tiles:
// the columns to the right of that corner, then the rows above it. With a
// corner of 0 x 0 it is the whole turn.
void turn_rest(Turn turn, const uint8_t* src, uint8_t* dst, Sides sides, std::size_t w_done,
               std::size_t h_done);

} // namespace mirtok
