// Notes on files made by other programs, which these tools read otherwise
// than their makers meant: rows that look padded to four bytes, a top-down
// image, and a file the rotation tool's batch passes over. A note is one line
// for standard error that names the file; it changes nothing else, neither
// standard output nor a byte of any output nor the exit status. Whether a file
// is worth a note, and its wording, are pure functions; show() alone reaches
// the platform.
#pragma once

#include "format/record.hpp"
#include "format/standard.hpp"
#include "system/conventions.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace notes {

// The environment variable that silences the notes.
inline constexpr std::string_view kQuietVariable = conventions::kQuietVariable;

// Tells how a tool takes an image's width and height from its record.
enum class Sizes {
  low_16_bits,  // korvane, talven: a negative height is taken by its low 16 bits
  whole_fields, // mirtok: a negative side is passed over, with a note of its own
};

// Returns the notes on a file a tool goes on to read, given its length and record,
// each a line of the form "tool: name: ...\n"; none for a file every BMP
// reader lays out as these tools do.
//  - Its length is exactly that of rows padded to a multiple of four bytes
//    (1078 + ((width + 3) / 4 * 4) x rows) while width is not one: the result will
//    look sheared. A top-down image counts its rows as -height.
//  - Under low_16_bits, height is negative: the rows it is read as.
[[nodiscard]] std::vector<std::string> on_input(std::string_view tool, std::string_view name, int64_t length,
                                                const bmp::Record& h, Sizes sizes);

// Holds why the rotation tool passes a file over, and the bound it crossed.
struct PassedOver {
  enum class Why { too_short, too_long, negative_side, too_many_pixels } why;
  int64_t bound = 0; // the least length, the greatest length or the most pixels; unused for a side
};

// Returns the note on a file passed over: length is the file's, h its record (read
// only for the reasons that depend on it).
[[nodiscard]] std::string on_passed_over(std::string_view tool, std::string_view name, PassedOver passed,
                                         int64_t length, const bmp::Record& h);

// Returns the note on a file passed over for a reason given in words.
[[nodiscard]] std::string on_passed_over(std::string_view tool, std::string_view name, std::string_view why);

// Returns the notes on an output that staging did more for than its plain
// course: files a killed run left under its hidden names, removed, and
// permissions that its file system does not keep.
[[nodiscard]] std::vector<std::string> on_staging(std::string_view tool, std::string_view name,
                                                  const platform::StagingNotes& staged);

// Returns the notes on a palette as the standard layout read it: entries
// cut to those that fit before the pixel data; and, where colours is asked
// for, a palette whose index order is not its brightness order, which the
// tools' arithmetic on indices shows in false colours.
[[nodiscard]] std::vector<std::string> on_palette(std::string_view tool, std::string_view name,
                                                  const bmp::standard::Header& header,
                                                  const bmp::standard::Palette& palette, bool colours);

// Shows each line on standard error, unless the environment asks for quiet.
void show(platform::System& sys, const std::vector<std::string>& lines);

} // namespace notes
