// The rotation tool: every file that a mask matches, turned a quarter turn
// left or right or mirrored, written under its stem with a new extension.
#pragma once

#include "system/system.hpp"

#include <span>

namespace mirtok {

// Runs the tool once, whole: argv as main receives it (argv[0] the program's name).
// Returns the exit status: 0 after a clean batch or the usage screen, 1 when
// the option is invalid, nothing matches, or some file could not be read or
// written (the batch still goes on past such a file).
[[nodiscard]] int run(std::span<const char* const> argv, platform::System& sys);

} // namespace mirtok
