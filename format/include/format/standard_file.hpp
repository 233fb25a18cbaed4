// Indexed BMPs as other programs write them, read and written through the
// platform: the first word that asks for this layout, the headers and
// palette of an input, the header of a standard output, and the pixel rows
// of an input as a source of rows of 8-bit indices, the bottom row of the
// picture first, that the row pass and the rotation tool read from.
#pragma once

#include "format/row_source.hpp"
#include "format/standard.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bmp::standard {

// The first argument that makes a tool read and write standard BMPs.
inline constexpr std::string_view kLayoutSwitch = "--layout=standard";

// Tells what the words after the program's name ask for.
enum class FirstWord { other, layout_standard, help, version };
// Reads what the words ask for: --help and --version count only alone; the layout switch counts as the
// first of any number of words.
[[nodiscard]] FirstWord first_word(std::span<const char* const> argv);

// Runs a tool over its words and the layout they ask for.
using LayoutRun = int (*)(std::span<const char* const> argv, platform::System& sys, bool standard_layout);
// Shows help or version and returns 0 where the first word asks for one of
// them; otherwise runs whole, on the words after the layout switch where it
// is given, and returns its status; memory that cannot be had ends the run
// with status 1 and the texts no_memory.
[[nodiscard]] int run_words(std::span<const char* const> argv, platform::System& sys, LayoutRun whole,
                            std::string_view help, std::string_view version,
                            std::initializer_list<std::string_view> no_memory);

// Returns the end every tool's --help shares: --help and --version, the
// environment (the row pass's threads where the tool has them) and the exit
// status as the tool words it.
enum class Threads { none, row_pass };
[[nodiscard]] std::string help_ending(Threads threads, std::string_view exit_status);

// The version every tool's --version gives.
inline constexpr std::string_view kVersion = "1.0.0";
// Returns the --version screen of the tool: its name, the package's and the version.
[[nodiscard]] std::string version_text(std::string_view tool);

// Holds an input's headers and palette.
struct Input {
  Header header;
  Palette palette;
};
// Reads and checks the headers of the open file h from its start, and its
// palette; ok, or the refusal.
[[nodiscard]] Refusal read_input(platform::System& sys, platform::Handle h, Input& in);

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
