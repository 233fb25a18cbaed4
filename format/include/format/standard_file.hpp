// Indexed BMPs as other programs write them, read and written through the
// platform: the headers and palette of an input, the header of a standard
// output, and the pixel rows of an input as a source of rows of 8-bit
// indices, the bottom row of the picture first, that the row pass and the
// rotation tool read from.
#pragma once

#include "format/row_source.hpp"
#include "format/standard.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace bmp::standard {

// Holds an input's headers and palette.
struct Input {
  Header header;
  Palette palette;
};
// Reads and checks the headers of the open file h from its start, and its
// palette; ok, or the refusal.
[[nodiscard]] Refusal read_input(platform::System& sys, platform::Handle h, Input& in);

// Reads the headers and palette of the open input h, as read_input does, for a
// tool that counts sides in 16 bits (korvane, talven). Empty when it is
// taken; otherwise the reason, as ": not a BMP file".
[[nodiscard]] std::string read_counted_input(platform::System& sys, platform::Handle h, Input& in);

// Returns the headers and palette of a standard output of in's size, palette and
// resolution, the palette made up to least_entries with black entries
// (values the tool makes beyond the input's palette); empty for a file
// too large for the size fields.
[[nodiscard]] std::vector<uint8_t> output_header(const Header& size, const Palette& palette,
                                                 unsigned least_entries);

// Gives rows of 8-bit indices of a picture, counted from its bottom row.
using RowSource = bmp::RowSource;

// Returns the source of the rows of in, as the file h holds them: uncompressed
// rows read a block at a time (the pixel data that a file cut short lacks is
// 0), or an RLE stream decoded in file order a chunk at a time. Reads h
// from one thread at a time (read_rows by position: from several at once).
[[nodiscard]] std::unique_ptr<RowSource> row_source(platform::System& sys, platform::Handle h,
                                                    const Header& header);

} // namespace bmp::standard
