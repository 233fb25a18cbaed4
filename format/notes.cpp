/*
 * Words the warnings a tool gives about an input, a skipped file, a staged output or a palette.
 * The on_ functions work only from the values handed to them, read no file and return finished
 * lines, or nothing when there is no cause. Printing is left to show, the one place that asks
 * whether the user wants quiet.
 */
#include "format/notes.hpp"

#include "system/conventions.hpp"

#include "format/standard.hpp"

#include <string>

namespace notes {
namespace {

using std::to_string;

// The newline is part of the text, since show passes each line on unchanged.
std::string line(std::string_view tool, std::string_view name, const std::string& what) {
  std::string l;
  l.append(tool).append(": ").append(name).append(": ").append(what).push_back('\n');
  return l;
}

std::string rows_text(uint16_t n) { return to_string(n) + (n == 1 ? " row" : " rows"); }

} // namespace

std::vector<std::string> on_input(std::string_view tool, std::string_view name, int64_t length,
                                  const bmp::Record& h, Sizes sizes) {
  std::vector<std::string> lines;
  // In 64 bits, so that no field of the record can overflow the sums.
  const int64_t width = h.width;
  // A height of -2147483648 has no positive counterpart in 32 bits.
  const int64_t rows = h.height < 0 ? -int64_t{h.height} : int64_t{h.height};
  // Rounds up to a multiple of 4: a width of 5 gives (5 + 3) / 4 * 4 = 8.
  const int64_t padded_row = (width + 3) / 4 * 4;
  // Only an exact length counts as evidence of padding: width 5 and 10 rows need 80 bytes after
  // the header, against 50 unpadded. Widths divisible by 4 are left out because both layouts are
  // then the same.
  if (width > 0 && width % 4 != 0 && rows > 0 &&
      length == static_cast<int64_t>(bmp::kHeaderSize) + padded_row * rows) {
    // The note quotes the row length the tool really uses: with 16-bit sizes a width of 65541 is
    // read as 5.
    const int64_t read_as = sizes == Sizes::low_16_bits ? int64_t{bmp::width16(h)} : width;
    lines.push_back(line(tool, name,
                         "rows look padded to " + to_string(padded_row) +
                             " bytes, as other programs write them, but are read as " + to_string(read_as) +
                             "-byte rows (the width): the result will look sheared; " +
                             std::string(conventions::kLayoutSwitch) + " reads them as padded rows"));
  }
  // A height of -100 becomes 65436 rows when cut to 16 bits. Tools that use the whole field get no
  // such line.
  if (sizes == Sizes::low_16_bits && h.height < 0)
    lines.push_back(line(tool, name,
                         "height " + to_string(h.height) +
                             " (a top-down image) is taken by its low 16 bits as " +
                             rows_text(bmp::height16(h))));
  return lines;
}

std::string on_passed_over(std::string_view tool, std::string_view name, PassedOver passed, int64_t length,
                           const bmp::Record& h) {
  std::string why;
  // The unit of passed.bound depends on the reason: bytes for the two length cases, pixels for
  // too_many_pixels, and unused for a negative side.
  switch (passed.why) {
  case PassedOver::Why::too_short:
    why = to_string(length) + " bytes, shorter than a " + to_string(passed.bound) + "-byte header";
    break;
  case PassedOver::Why::too_long:
    why = to_string(length) + " bytes, longer than " + to_string(passed.bound) + " (a " +
          to_string(bmp::kHeaderSize) + "-byte header and " +
          to_string(passed.bound - static_cast<int64_t>(bmp::kHeaderSize)) + " pixels)";
    break;
  case PassedOver::Why::negative_side:
    if (h.width < 0 && h.height < 0)
      why = "negative width " + to_string(h.width) + " and height " + to_string(h.height);
    else if (h.width < 0)
      why = "negative width " + to_string(h.width);
    else
      why = "negative height " + to_string(h.height) + " (a top-down image)";
    break;
  case PassedOver::Why::too_many_pixels:
    // The product is taken in 64 bits, as 65536 x 65536 already exceeds 32.
    why = to_string(h.width) + " x " + to_string(h.height) + " is " +
          to_string(int64_t{h.width} * int64_t{h.height}) + " pixels, more than " + to_string(passed.bound);
    break;
  }
  // An OS/2 1.x header keeps its 16-bit sizes elsewhere: the note says what
  // the header holds before the sizes read at the usual offsets.
  const bmp::RecordBytes head = bmp::encode(h);
  // read_fields works on bytes, so the record is turned back into its stored form to find the
  // header kind.
  const bmp::standard::Fields fields = bmp::standard::read_fields(head);
  // Only these two reasons quote a width or height, so only they need the warning about where the
  // sizes were read.
  if ((passed.why == PassedOver::Why::too_many_pixels || passed.why == PassedOver::Why::negative_side) &&
      fields.known_kind && fields.kind == bmp::standard::HeaderKind::os2_core_12)
    why = bmp::standard::describe(fields) + ", read at a 40-byte header's offsets as " + why;
  return line(tool, name, "passed over: " + why);
}

std::string on_passed_over(std::string_view tool, std::string_view name, std::string_view why) {
  return line(tool, name, "passed over: " + std::string(why));
}

std::vector<std::string> on_staging(std::string_view tool, std::string_view name,
                                    const platform::StagingNotes& staged) {
  std::vector<std::string> lines;
  // Each stray gets its own line, while the permissions note below appears at most once.
  for (const std::string& stray : staged.strays_removed)
    lines.push_back(line(tool, name, "removed " + stray + ", left behind by a run that was killed"));
  if (staged.permissions_not_kept)
    lines.push_back(
        line(tool, name, "the file system keeps no permissions: those of the file it replaces are not kept"));
  return lines;
}

std::vector<std::string> on_palette(std::string_view tool, std::string_view name,
                                    const bmp::standard::Header& header,
                                    const bmp::standard::Palette& palette, bool colours) {
  std::vector<std::string> lines;
  // A cut palette is reported whatever colours says; that flag governs only the brightness check.
  if (const std::string cut = bmp::standard::palette_cut_text(header); !cut.empty())
    lines.push_back(line(tool, name, cut));
  if (colours && !bmp::standard::in_brightness_order(palette))
    lines.push_back(
        line(tool, name,
             "its palette is not in order of brightness: the tools compute on palette indices, so "
             "the result shows false colours (make a grey image first: see the README)"));
  return lines;
}

void show(platform::System& sys, const std::vector<std::string>& lines) {
  // With nothing to show, the quiet setting is not even looked up.
  if (lines.empty()) return;
  if (conventions::asks_for_quiet(sys)) return;
  for (const std::string& l : lines) sys.note(l);
}

} // namespace notes
