// Notes of the default layout on files other programs lay out otherwise:
// compressed pixels, another data offset or depth, a file refused and why,
// and names a batch passes over. Every note reads the header by its kind
// before it quotes a size. Pure, but read_head().
#pragma once

#include "format/record.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace notes {

// Reads the first bytes of an open file, as many as the notes read (fewer when the
// file is shorter); from position 0, which it leaves elsewhere.
[[nodiscard]] std::vector<uint8_t> read_head(platform::System& sys, platform::Handle h);

// Notes a file whose compression field is not 0: read as raw pixels, the result
// will be garbage; and whether --layout=standard decodes it. head: the
// file's first bytes, length its length.
[[nodiscard]] std::vector<std::string> on_compressed(std::string_view tool, std::string_view name,
                                                     std::span<const uint8_t> head, int64_t length);

// Says why the default layout refuses a file (korvane and talven), and whether
// --layout=standard reads it.
[[nodiscard]] std::string on_refused(std::string_view tool, std::string_view name,
                                     std::span<const uint8_t> head, int64_t length);

// Checks the open input h of the given length as korvane and talven read it,
// its sizes by their low 16 bits, and shows the notes on it: on what it
// holds when it is taken (true, rec read), or on why it is refused (false).
[[nodiscard]] bool check_with_notes(platform::System& sys, std::string_view tool, std::string_view name,
                                    platform::Handle h, int64_t length, bmp::Record& rec);

// Notes a file the rotation tool turns whose data offset is not 1078 or whose
// depth is not 8: turned as if they were.
[[nodiscard]] std::vector<std::string> on_other_layout(std::string_view tool, std::string_view name,
                                                       std::span<const uint8_t> head, int64_t length);

// Returns every note on a file that the rotation tool's default layout reads
// otherwise than its writer meant (rows that look padded, compressed pixels,
// another depth or data offset), head being its first 1078 bytes and h their
// record; none for a file it reads as it was written.
[[nodiscard]] std::vector<std::string> on_misread(std::string_view tool, std::string_view name,
                                                  std::span<const uint8_t> head, int64_t length,
                                                  const bmp::Record& h);

// Notes the names of a search past a batch's most, passed over.
[[nodiscard]] std::string on_names_left(std::string_view tool, std::string_view mask, uint64_t left,
                                        uint16_t most);

} // namespace notes
