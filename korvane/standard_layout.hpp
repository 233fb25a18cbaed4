// The edge-and-smoothing tool's standard layout: its input read as other
// programs write BMPs, and its outputs' headers.
#pragma once

#include "format/standard_file.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace korvane {

// Reads the headers and palette of the open input and makes both outputs'
// headers: the edge map's palette has at least its 46 values. Empty when the
// input is taken; otherwise the reason, as ": not a BMP file".
[[nodiscard]] std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in,
                                        std::vector<uint8_t>& edge_head, std::vector<uint8_t>& smooth_head);

} // namespace korvane
