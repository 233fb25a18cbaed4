// The edge-and-smoothing tool: from one 8-bit image, in one pass over its
// rows, the image smoothed under the weights of a mode (stem + ".DIB") and its
// edge map (stem + ".RLE"), both under the input's header record.
#pragma once

#include "system/system.hpp"

#include <span>

namespace korvane {

// Runs the tool once, whole: argv as main receives it (argv[0] the program's name).
// Returns the exit status.
[[nodiscard]] int run(std::span<const char* const> argv, platform::System& sys);

} // namespace korvane
