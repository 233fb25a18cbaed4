/*
 * Turns the first bytes of a BMP file into a checked Header, or into a Refusal that says why the
 * file is not taken, and puts both into words for people. read_fields() copies stored values
 * without judging them. parse_header() then checks pixel kind, sides, palette and pixel data in
 * that order, because the later checks do arithmetic on values that the earlier ones have bounded.
 * The palette itself is read in a separate step, from the Header that came out of the checks.
 */
#include "format/standard.hpp"

#include <algorithm>

namespace bmp::standard {
namespace {

// The information header starts at this offset, so the palette starts at 14 plus that header's own
// size: at 54 for a 40-byte header, at 26 for a 12-byte one.
constexpr int64_t kFileHeaderSize = 14;

// Read little-endian fields; 0 for any byte beyond the bytes given.
uint32_t le16(std::span<const uint8_t> b, std::size_t at) {
  // The whole field is 0 when even one of its bytes is missing, so a cut header never gives a
  // number made of half its bytes.
  if (at + 2 > b.size()) return 0;
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8;
}
uint32_t le32(std::span<const uint8_t> b, std::size_t at) {
  if (at + 4 > b.size()) return 0;
  // Each byte is widened to 32 unsigned bits before its shift: as an int, a top byte of 0x80 or
  // more would be shifted into the sign bit.
  return uint32_t{b[at]} | uint32_t{b[at + 1]} << 8 | uint32_t{b[at + 2]} << 16 | uint32_t{b[at + 3]} << 24;
}
int32_t signed32(uint32_t v) { return static_cast<int32_t>(v); } // two's complement, as stored

// The stored size is the one mark of a header's kind. For a size outside the list kind is left as
// it was, so it means something only when the result is true.
bool kind_of(uint32_t info_size, HeaderKind& kind) {
  switch (info_size) {
  case 12: kind = HeaderKind::os2_core_12; return true;
  case 16: kind = HeaderKind::os2_short_16; return true;
  case 64: kind = HeaderKind::os2_long_64; return true;
  case 40: kind = HeaderKind::info_40; return true;
  case 52: kind = HeaderKind::v2_52; return true;
  case 56: kind = HeaderKind::v3_56; return true;
  case 108: kind = HeaderKind::v4_108; return true;
  case 124: kind = HeaderKind::v5_124; return true;
  default: return false;
  }
}

// Also decides whether the colour count and the resolution are read: the two kinds ruled out here
// end before any of those fields.
bool has_compression_field(HeaderKind kind) {
  return kind != HeaderKind::os2_core_12 && kind != HeaderKind::os2_short_16;
}

// Tells what a stored compression code is, for an indexed depth.
Refusal compression_of(uint32_t code, HeaderKind kind, Compression& compression) {
  // This kind gives codes 3 and 4 meanings of its own, so they are settled before the common
  // switch, which would call them bit fields and JPEG.
  if (kind == HeaderKind::os2_long_64) {
    if (code == 3) return Refusal::huffman;
    if (code == 4) return Refusal::rle24;
  }
  // compression is set only by the codes that return ok; for a refused code it keeps its old
  // value.
  switch (code) {
  case 0: compression = Compression::none; return Refusal::ok;
  case 1: compression = Compression::rle8; return Refusal::ok;
  case 2: compression = Compression::rle4; return Refusal::ok;
  case 3:
  case 6: return Refusal::bit_fields;
  case 4: return Refusal::jpeg;
  case 5: return Refusal::png;
  case 11:
  case 12:
  case 13: return Refusal::cmyk;
  default: return Refusal::unknown_compression;
  }
}

} // namespace

// Refuses nothing: missing fields come out as 0, and an unknown size leaves everything but the
// size and the data offset at its default. That lets describe() also tell about a file that
// parse_header() turns down.
Fields read_fields(std::span<const uint8_t> head) {
  Fields f;
  f.info_size = le32(head, 14);
  f.data_offset = le32(head, 10);
  f.known_kind = kind_of(f.info_size, f.kind);
  if (!f.known_kind) return f;
  // The 12-byte header stores its sides as unsigned 16-bit numbers, which moves the depth from
  // offset 28 to 24 and leaves no way to store a negative height.
  if (f.kind == HeaderKind::os2_core_12) {
    f.width = le16(head, 18);
    f.height = le16(head, 20);
    f.depth = le16(head, 24);
    return f;
  }
  f.width = signed32(le32(head, 18));
  // The sign carries the row order: -100 means 100 rows with the top one stored first.
  f.height = signed32(le32(head, 22));
  f.depth = le16(head, 28);
  if (has_compression_field(f.kind)) {
    f.compression = le32(head, 30);
    f.colours_used = le32(head, 46);
  }
  return f;
}

namespace {

// Checks the stored depth and compression in the order of the refusals.
Refusal check_pixel_kind(const Fields& f, Compression& compression) {
  const uint32_t code = has_compression_field(f.kind) ? f.compression : 0;
  // JPEG and PNG are named before the depth is looked at, so such a file with a depth of 0 is not
  // reported as a bad depth. Code 4 in the 64-byte kind is RLE24 and is left to compression_of().
  if (code == 4 && f.kind != HeaderKind::os2_long_64) return Refusal::jpeg;
  if (code == 5) return Refusal::png;
  // Comes before the other compression codes: a 16-bit image with bit fields is refused as not
  // indexed, not for its compression.
  if (f.depth == 16 || f.depth == 24 || f.depth == 32) return Refusal::not_indexed;
  if (f.depth != 1 && f.depth != 4 && f.depth != 8) return Refusal::bad_depth;
  if (const Refusal r = compression_of(code, f.kind, compression); r != Refusal::ok) return r;
  const bool rle8_mismatch = compression == Compression::rle8 && f.depth != 8;
  const bool rle4_mismatch = compression == Compression::rle4 && f.depth != 4;
  if (rle8_mismatch || rle4_mismatch) return Refusal::compression_depth_mismatch;
  return Refusal::ok;
}

// Checks width and height; height comes back as the count of rows.
Refusal check_sides(const Fields& f, Compression compression, int64_t& height) {
  if (f.width == 0 || f.height == 0) return Refusal::zero_size;
  if (f.width < 0) return Refusal::negative_width;
  // Rows stored top first are taken for uncompressed pixels only, so a run-length stream that gets
  // past here has a positive height.
  if (f.height < 0 && compression != Compression::none) return Refusal::top_down_compressed;
  height = f.height < 0 ? -f.height : f.height; // in 64 bits: -INT32_MIN fits
  // Compared once the sign is gone, so a stored height of -70000 is refused just as 70000 is.
  if (f.width > kMaxSide || height > kMaxSide) return Refusal::too_large;
  return Refusal::ok;
}

// Checks the palette's entries against the data offset and the file's length;
// declared comes back as the colours-used field where the data offset cuts
// the palette it counts short, and is left alone otherwise.
Refusal check_palette(const Fields& f, int64_t palette_offset, int64_t length, int64_t& entries,
                      unsigned& declared) {
  // The depth is 1, 4 or 8 by now, which gives 2, 16 or 256 colours. Run before
  // check_pixel_kind(), the shift could be by any stored number.
  const int64_t most_colours = int64_t{1} << f.depth;
  if (f.colours_used > most_colours) return Refusal::too_many_colours;
  const int64_t entry_size = f.kind == HeaderKind::os2_core_12 ? 3 : 4;
  const int64_t data_offset = f.data_offset;
  // Keeps the subtraction below from going negative.
  if (data_offset < palette_offset) return Refusal::bad_data_offset;
  // Whole entries only. With 4-byte entries from offset 54, pixel data at 1078 leaves room for
  // 256; at 1077 it leaves 255, and the 3 bytes over are not counted.
  const int64_t room = (data_offset - palette_offset) / entry_size;
  if (room == 0) return Refusal::no_palette;
  entries = f.colours_used;
  // A palette of the full size unless the field says otherwise; where the
  // pixel data starts sooner (OS/2 1.x has no such field), the palette ends
  // there. A field that counts more entries than that contradicts the data
  // offset: the entries past it would be pixel bytes, so those that fit are
  // taken, and the caller can say so.
  if (entries == 0) {
    // An 8-bit image with a count of 0 and room for 16 entries gets 16. Nothing was declared, so
    // nothing is reported as cut.
    entries = std::min(most_colours, room);
  } else if (entries > room) {
    // A count of 256 with room for 16 gives declared 256 and entries 16; palette_cut_text() words
    // the difference.
    declared = f.colours_used;
    entries = room;
  }
  if (palette_offset + entries * entry_size > length) return Refusal::palette_outside_file;
  return Refusal::ok;
}

// Checks the pixel data against the file's length: data_size comes back.
Refusal check_data(const Header& h, int64_t length, int64_t& data_size) {
  // The length of a run-length stream is not known before it is decoded, so everything from the
  // data offset to the end of the file counts as data, and there must be at least one byte.
  if (h.compression != Compression::none) {
    if (h.data_offset >= length) return Refusal::data_outside_file;
    data_size = length - h.data_offset;
    return Refusal::ok;
  }
  // At most 65536 x 8 bits a row and 65536 rows: no product comes near 64
  // bits. The last row's padding may be missing: it is never read.
  if (h.data_offset + h.stride * (h.height - 1) + h.stored_row_bytes > length)
    return Refusal::data_outside_file;
  // Counts the last row with its padding, so it can reach up to 3 bytes past the end of the file.
  // At 8 bits, 1 pixel by 2 rows needs 5 bytes in the file but gives 8 here.
  data_size = h.stride * h.height;
  return Refusal::ok;
}

} // namespace

// head is the start of the file and length the size of the whole file. On a refusal header keeps
// what it held, because the result is built in h and copied over at the very end.
Refusal parse_header(std::span<const uint8_t> head, int64_t length, Header& header) {
  if (length >= 0 && static_cast<uint64_t>(length) < head.size())
    head = head.first(static_cast<std::size_t>(length));
  // 18 bytes reach just to the end of the size field at offset 14, which selects the kind.
  if (head.size() < 18 || head[0] != 'B' || head[1] != 'M') return Refusal::not_bmp;
  const Fields f = read_fields(head);
  if (!f.known_kind) return Refusal::unknown_header;
  Header h;
  h.kind = f.kind;
  h.palette_offset = kFileHeaderSize + int64_t{f.info_size};
  // From here on no field can be a 0 that stands for missing bytes. A caller has to pass up to 138
  // bytes, 14 + 124, for the largest header to be accepted.
  if (h.palette_offset > static_cast<int64_t>(head.size())) return Refusal::header_cut_short;
  if (const Refusal r = check_pixel_kind(f, h.compression); r != Refusal::ok) return r;
  if (const Refusal r = check_sides(f, h.compression, h.height); r != Refusal::ok) return r;
  int64_t entries = 0;
  if (const Refusal r = check_palette(f, h.palette_offset, length, entries, h.palette_declared);
      r != Refusal::ok)
    return r;

  h.width = f.width;
  h.orientation = f.height < 0 ? Orientation::top_down : Orientation::bottom_up;
  h.depth = f.depth;
  h.palette_entries = static_cast<unsigned>(entries);
  h.palette_entry_size = f.kind == HeaderKind::os2_core_12 ? 3 : 4;
  h.data_offset = f.data_offset;
  // 5 pixels at 4 bits are 20 bits, so 3 stored bytes, and the stride rounds that up to 4.
  h.stored_row_bytes = (h.width * h.depth + 7) / 8;
  h.stride = (h.stored_row_bytes + 3) / 4 * 4;
  // Reads the compression, height, offset and row sizes out of h, so it has to follow all of those
  // assignments.
  if (const Refusal r = check_data(h, length, h.data_size); r != Refusal::ok) return r;
  if (has_compression_field(f.kind)) {
    h.x_pixels_per_metre = signed32(le32(head, 38));
    h.y_pixels_per_metre = signed32(le32(head, 42));
  }
  header = h;
  return Refusal::ok;
}

// The views point at string literals and stay valid for good. The limit in the text for too_large
// is written out, so it has to change together with kMaxSide.
std::string_view refusal_text(Refusal why) {
  switch (why) {
  case Refusal::ok: return "";
  case Refusal::not_bmp: return "not a BMP file";
  case Refusal::unknown_header: return "a BMP header of a size no BMP reader knows";
  case Refusal::header_cut_short: return "the BMP header is cut short";
  case Refusal::not_indexed: return "not an indexed image (16, 24 or 32 bits per pixel)";
  case Refusal::bad_depth: return "a depth other than 1, 4 or 8 bits per pixel";
  case Refusal::bit_fields: return "a compression not read here (bit fields)";
  case Refusal::jpeg: return "a compression not read here (JPEG)";
  case Refusal::png: return "a compression not read here (PNG)";
  case Refusal::huffman: return "a compression not read here (Huffman 1D)";
  case Refusal::rle24: return "a compression not read here (RLE24)";
  case Refusal::cmyk: return "a compression not read here (CMYK)";
  case Refusal::unknown_compression: return "a compression not read here (unknown)";
  case Refusal::compression_depth_mismatch: return "a run-length compression that does not match the depth";
  case Refusal::zero_size: return "a width or height of 0";
  case Refusal::negative_width: return "a negative width";
  case Refusal::top_down_compressed: return "a top-down image with run-length compression";
  case Refusal::too_large: return "a width or height above 65536";
  case Refusal::too_many_colours: return "more palette colours than the depth allows";
  case Refusal::bad_data_offset: return "pixel data said to start inside the header";
  case Refusal::no_palette: return "no palette";
  case Refusal::palette_outside_file: return "the palette lies outside the file";
  case Refusal::data_outside_file: return "the pixel data lies outside the file";
  }
  return "";
}

// Empty unless check_palette() found the count cut short. A count of 256 with 16 entries gives
// "the header counts 256 palette colours but only 16 fit before the pixel data: reading 16".
std::string palette_cut_text(const Header& header) {
  if (header.palette_declared == 0) return {};
  using std::to_string;
  const unsigned fit = header.palette_entries;
  return "the header counts " + to_string(header.palette_declared) + " palette colours but only " +
         to_string(fit) + (fit == 1 ? " fits" : " fit") + " before the pixel data: reading " + to_string(fit);
}

std::string kind_text(HeaderKind kind) {
  switch (kind) {
  case HeaderKind::os2_core_12: return "a 12-byte OS/2 1.x header";
  case HeaderKind::os2_short_16: return "a 16-byte OS/2 2.x header";
  case HeaderKind::os2_long_64: return "a 64-byte OS/2 2.x header";
  case HeaderKind::info_40: return "a 40-byte header";
  case HeaderKind::v2_52: return "a 52-byte V2 header";
  case HeaderKind::v3_56: return "a 56-byte V3 header";
  case HeaderKind::v4_108: return "a 108-byte V4 header";
  case HeaderKind::v5_124: return "a 124-byte V5 header";
  }
  return "";
}

// Needs the same exception for the 64-byte kind as compression_of(), or a file would be described
// as one thing and refused as another. A code without a name is shown by number, such as
// "compression 9".
std::string compression_text(uint32_t code, HeaderKind kind) {
  if (kind == HeaderKind::os2_long_64) {
    if (code == 3) return "Huffman 1D";
    if (code == 4) return "RLE24";
  }
  switch (code) {
  case 0: return "none";
  case 1: return "RLE8";
  case 2: return "RLE4";
  case 3: return "bit fields";
  case 4: return "JPEG";
  case 5: return "PNG";
  case 6: return "alpha bit fields";
  case 11: return "CMYK";
  case 12: return "CMYK RLE8";
  case 13: return "CMYK RLE4";
  default: return "compression " + std::to_string(code);
  }
}

// Shows the values as stored, so a top-down image has a negative height in the text. For an
// unknown kind the size is all there is to tell.
std::string describe(const Fields& fields) {
  if (!fields.known_kind) return "a " + std::to_string(fields.info_size) + "-byte header of no known kind";
  using std::to_string;
  std::string s = kind_text(fields.kind) + ", " + to_string(fields.width) + " x " + to_string(fields.height) +
                  ", " + to_string(fields.depth) + " bits per pixel, compression " +
                  compression_text(fields.compression, fields.kind);
  if (fields.colours_used != 0) s += ", " + to_string(fields.colours_used) + " colours";
  return s + ", pixel data at offset " + to_string(fields.data_offset);
}

// stored begins at the first palette entry, not at the start of the file. Colour bytes it does not
// hold come out as 0.
Palette read_palette(std::span<const uint8_t> stored, const Header& header) {
  Palette p;
  p.entries = std::min(header.palette_entries, 256u);
  const std::size_t step = header.palette_entry_size;
  for (std::size_t i = 0; i < p.entries; ++i)
    for (std::size_t c = 0; c < 3; ++c) {
      // Entries are 3 or 4 bytes apart in the file but 4 apart in bgra: entry 2 is read from 6 or
      // 8 and written at 8. The stored fourth byte is not copied.
      const std::size_t at = i * step + c;
      p.bgra[i * 4 + c] = at < stored.size() ? stored[at] : uint8_t{0};
    }
  return p;
}

// Equal neighbours pass, and so does a palette of no entries or one. The weights add up to 1000,
// so the sums stay whole numbers and no rounding can upset the order.
bool in_brightness_order(const Palette& palette) {
  uint32_t last = 0;
  for (std::size_t i = 0; i < palette.entries; ++i) {
    // At most 255 x 1000: no wrap in 32 bits.
    const uint32_t luma = uint32_t{palette.bgra[i * 4 + 2]} * 299 + uint32_t{palette.bgra[i * 4 + 1]} * 587 +
                          uint32_t{palette.bgra[i * 4]} * 114;
    if (luma < last) return false;
    last = luma;
  }
  return true;
}

} // namespace bmp::standard
