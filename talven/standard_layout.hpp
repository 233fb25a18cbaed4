// The mixing tool's standard layout: the target's header (its inputs are
// read by bmp::standard::read_counted_input).
#pragma once

#include "format/standard_file.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace talven {

// Returns the target's headers: the first input's size, resolution and palette,
// made up with black entries to as many as the second input has, as a mean
// of indices reaches up to the larger palette's. Empty for a file too large.
[[nodiscard]] std::vector<uint8_t> target_header(const bmp::standard::Input& first,
                                                 const bmp::standard::Input& second);

} // namespace talven
