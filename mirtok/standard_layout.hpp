// The rotation tool's standard layout: an input read as other programs write
// BMPs, and the output as a standard BMP.
#pragma once

#include "format/standard_file.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace mirtok {

// Reads the headers and palette of an open input of at most most_pixels
// pixels. Empty when it is taken; otherwise why it is passed over, in words.
[[nodiscard]] std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in,
                                        uint32_t most_pixels);

// Reads every pixel of the picture into the front of room (width x height
// bytes), the bottom row first; the read may use the rest of room too.
void read_pixels(platform::System& sys, platform::Handle h, const bmp::standard::Header& header,
                 std::span<uint8_t> room);

// Makes the mapped pixels of in: map writes them, width x height of the
// output, into the span it is given.
using MakePixels = std::function<void(std::span<uint8_t> pixels)>;

// Makes file the standard BMP of in mapped by map, its sides exchanged for a
// quarter turn: its headers, then its padded rows. Rows with no padding are
// mapped straight into the file; padded ones into scratch first. file keeps
// its storage from one image of a batch to the next.
void standard_output(const bmp::standard::Input& in, bool exchanged, const MakePixels& map,
                     std::span<uint8_t> scratch, std::vector<uint8_t>& file);

} // namespace mirtok
