/*
 * Words the notes about inputs whose headers do not fit the tools' own layout: compressed pixels,
 * a refused file, or pixels taken at the wrong offset or depth. Each of these notes parses the
 * first bytes of the file into fields, picks its reason from them, and ends with under_switch,
 * which runs the full header parse to tell whether the layout switch would take the file. The on_
 * functions only return text; check_with_notes also runs the input check and shows what applies.
 */
#include "format/layout_notes.hpp"

#include "system/conventions.hpp"

#include "format/notes.hpp"
#include "format/record.hpp"
#include "format/standard.hpp"

#include <algorithm>

namespace notes {
namespace {

using bmp::standard::Fields;
using bmp::standard::HeaderKind;
using std::to_string;

constexpr std::string_view kSwitch = conventions::kLayoutSwitch;

std::string line(std::string_view tool, std::string_view name, const std::string& what) {
  std::string l;
  l.append(tool).append(": ").append(name).append(": ").append(what).push_back('\n');
  return l;
}

bool has_compression_field(const Fields& f) {
  // For these two kinds on_compressed stays silent, whatever f.compression holds.
  return f.known_kind && f.kind != HeaderKind::os2_core_12 && f.kind != HeaderKind::os2_short_16;
}

// Says what the switch does with the file, as the end of a note.
std::string under_switch(std::span<const uint8_t> head, int64_t length, std::string_view reads) {
  bmp::standard::Header h;
  // Only the verdict matters here; the parsed header is dropped.
  const bmp::standard::Refusal why = bmp::standard::parse_header(head, length, h);
  if (why == bmp::standard::Refusal::ok) return std::string(kSwitch) + " " + std::string(reads) + " it";
  return std::string(kSwitch) + " does not read it either (" + std::string(bmp::standard::refusal_text(why)) +
         ")";
}

// Puts the data offset in words: the palette a 40-byte header would have in
// front of it, or the header of another kind.
std::string offset_text(const Fields& f) {
  std::string s = "data offset " + to_string(f.data_offset);
  if (!f.known_kind) return s + " behind " + bmp::standard::describe(f);
  if (f.kind != HeaderKind::info_40) return s + " behind " + bmp::standard::kind_text(f.kind);
  const int64_t palette = int64_t{f.data_offset} - 54;
  // Offset 118 leaves 64 bytes, so 16 colours; offset 1082 would mean 257 entries, more than 8-bit
  // indices can reach, so no palette is named. The singular compares bytes: 4 bytes are one entry.
  if (palette >= 0 && palette % 4 == 0 && palette / 4 <= 256)
    return s + ": a palette of " + to_string(palette / 4) + (palette == 4 ? " colour" : " colours");
  return s;
}

std::string depth_text(const Fields& f) {
  std::string s = to_string(f.depth) + " bits per pixel";
  if (f.depth == 16 || f.depth == 24 || f.depth == 32) s += ": not an indexed image";
  return s;
}

} // namespace

std::vector<uint8_t> read_head(platform::System& sys, platform::Handle h) {
  std::vector<uint8_t> head(bmp::standard::kHeadSize);
  // The handle may already stand past the header, as it does after check_input has read the
  // record.
  sys.seek(h, 0);
  const int64_t got = sys.read(h, head);
  // A failed or empty read gives an empty head, which on_refused then words as a missing
  // signature.
  head.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
  return head;
}

std::vector<std::string> on_compressed(std::string_view tool, std::string_view name,
                                       std::span<const uint8_t> head, int64_t length) {
  const Fields f = bmp::standard::read_fields(head);
  if (!has_compression_field(f) || f.compression == 0) return {};
  return {line(tool, name,
               "compression " + bmp::standard::compression_text(f.compression, f.kind) +
                   ": the stored bytes are read as pixels, so the result will be garbage; " +
                   under_switch(head, length, "decodes"))};
}

std::string on_refused(std::string_view tool, std::string_view name, std::span<const uint8_t> head,
                       int64_t length) {
  const Fields f = bmp::standard::read_fields(head);
  std::string why;
  // The first test that applies gives the reason, from the most basic to the most specific. A
  // 24-bit file is described by its depth alone, while a 4-bit one with a 40-byte header at offset
  // 118 gives "data offset 118: a palette of 16 colours, 4 bits per pixel".
  if (length < static_cast<int64_t>(bmp::kHeaderSize) + 1)
    why = to_string(std::max<int64_t>(length, 0)) + " bytes, shorter than a " + to_string(bmp::kHeaderSize) +
          "-byte header and a pixel";
  else if (head.size() < 2 || head[0] != 'B' || head[1] != 'M')
    why = "no BMP signature";
  else if (!f.known_kind)
    why = bmp::standard::describe(f);
  else if (f.depth == 16 || f.depth == 24 || f.depth == 32 || f.data_offset == bmp::kHeaderSize)
    why = depth_text(f); // a palette's size means nothing without indices
  else if (f.depth != 8)
    why = offset_text(f) + ", " + depth_text(f);
  else
    why = offset_text(f);
  return line(tool, name, "refused: " + why + "; " + under_switch(head, length, "reads"));
}

std::vector<std::string> on_other_layout(std::string_view tool, std::string_view name,
                                         std::span<const uint8_t> head, int64_t length) {
  const Fields f = bmp::standard::read_fields(head);
  std::vector<std::string> what;
  // Offset and depth are tested apart, so one note can carry both. An unknown header kind is noted
  // even at the expected offset, and its depth is then not quoted.
  if (f.data_offset != bmp::kHeaderSize || !f.known_kind) what.push_back(offset_text(f));
  if (f.known_kind && f.depth != 8) what.push_back(depth_text(f));
  if (what.empty()) return {};
  std::string s;
  for (const std::string& w : what) s += (s.empty() ? "" : ", ") + w;
  return {line(tool, name,
               s + ": turned as if the pixels were 8-bit and began at offset " + to_string(bmp::kHeaderSize) +
                   "; " + under_switch(head, length, "reads"))};
}

std::string on_names_left(std::string_view tool, std::string_view mask, uint64_t left, uint16_t most) {
  return line(tool, mask,
              to_string(left) + (left == 1 ? " more file matches" : " more files match") +
                  ", passed over: a batch takes at most " + to_string(most) + " files");
}

bool check_with_notes(platform::System& sys, std::string_view tool, std::string_view name, platform::Handle h,
                      int64_t length, bmp::Record& rec) {
  // On refusal read_head moves the handle; on success nothing here moves it after the record is
  // read.
  if (bmp::check_input(sys, h, rec) != bmp::InputCheck::ok) {
    show(sys, {on_refused(tool, name, read_head(sys, h), length)});
    return false;
  }
  show(sys, on_input(tool, name, length, rec, Sizes::low_16_bits));
  // The record just read is encoded again to serve as the head, which spares a second read of the
  // file.
  show(sys, on_compressed(tool, name, bmp::encode(rec), length));
  return true;
}

std::vector<std::string> on_misread(std::string_view tool, std::string_view name,
                                    std::span<const uint8_t> head, int64_t length, const bmp::Record& h) {
  std::vector<std::string> lines = on_input(tool, name, length, h, Sizes::whole_fields);
  // Unlike check_with_notes, nothing is refused here, so one file can gather lines from all three
  // sources.
  for (auto&& more : {on_compressed(tool, name, head, length), on_other_layout(tool, name, head, length)})
    lines.insert(lines.end(), more.begin(), more.end());
  return lines;
}

} // namespace notes
