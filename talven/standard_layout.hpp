// The mixing tool's standard layout: its inputs read as other programs write
// BMPs, and the target's header.
#pragma once

#include "format/standard_file.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

// Reads the headers and palette of an open input. Empty when it is taken;
// otherwise the reason, as ": not a BMP file".
[[nodiscard]] std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in);

// Returns the target's headers: the first input's size, resolution and palette,
// made up with black entries to as many as the second input has, as a mean
// of indices reaches up to the larger palette's. Empty for a file too large.
[[nodiscard]] std::vector<uint8_t> target_header(const bmp::standard::Input& first,
                                                 const bmp::standard::Input& second);

} // namespace talven
