// The mixing tool: the pixel-by-pixel mean of two 8-bit images of equal size,
// under the first image's header.
#pragma once

#include "system/system.hpp"

#include <span>

namespace talven {

// Runs the tool once, whole: argv as main receives it (argv[0] the program's name).
// Returns the exit status.
[[nodiscard]] int run(std::span<const char* const> argv, platform::System& sys);

} // namespace talven
