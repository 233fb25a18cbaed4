// The rotation tool's standard layout: an input read as other programs write
// BMPs, the output as a standard BMP, and the tool's --help and --version.
#pragma once

#include "format/standard_file.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirtok {

// Reads the headers and palette of an open input of at most most_pixels
// pixels. Empty when it is taken; otherwise why it is passed over, in words.
[[nodiscard]] std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in,
                                        uint32_t most_pixels);

// Reads every pixel of the picture into pixels (width x height), the bottom row first.
void read_pixels(platform::System& sys, platform::Handle h, const bmp::standard::Header& header,
                 std::span<uint8_t> pixels);

// Holds a standard BMP: its headers and its padded rows.
struct Output {
  std::vector<uint8_t> head;
  std::vector<uint8_t> rows;
};
// Returns the output of the mapped pixels of in, its sides exchanged for a quarter turn.
[[nodiscard]] Output standard_output(const bmp::standard::Input& in, bool exchanged,
                                     std::span<const uint8_t> pixels);

[[nodiscard]] std::string help_text();
[[nodiscard]] std::string version_text();

} // namespace mirtok
