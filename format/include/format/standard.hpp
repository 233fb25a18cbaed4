// Indexed BMPs as other programs write them: the header parser, the row
// decoders (uncompressed rows widened to 8-bit indices, RLE8 and RLE4 streams
// decoded a row at a time) and the writer of standard BMPs. Pure code over
// spans: the drivers read and write the bytes through the platform.
//
// The headers taken, by the size of the information header at offset 14:
//   12  OS/2 1.x (BITMAPCOREHEADER): 16-bit width and height at 18 and 20,
//       planes 22, depth 24; palette of 3-byte (blue, green, red) triples
//   16  OS/2 2.x, short form: 32-bit width 18, height 22, planes 26, depth 28
//   64  OS/2 2.x, long form: the 40-byte layout below, then fields of its own;
//       its compression 3 is Huffman 1D and 4 is RLE24
//   40, 52, 56, 108, 124  BITMAPINFOHEADER and its V2, V3, V4 and V5 forms:
//       width 18, height 22 (negative: top-down), planes 26, depth 28,
//       compression 30, image size 34, resolution 38 and 42 (pixels per
//       metre), colours used 46 (0: 2^depth), colours important 50
// Every palette but the OS/2 1.x one has 4-byte (blue, green, red, reserved)
// entries, and starts right behind the information header.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace bmp::standard {

// The bytes from the start of a file that parse_header() needs: the file
// header and the longest information header (or the whole file if shorter).
inline constexpr std::size_t kHeadSize = 14 + 124;
// The longest side the reader takes, in pixels: the rotation tool takes one
// row of 65536 pixels.
inline constexpr int64_t kMaxSide = 65536;
// The longest side the tools that count rows and columns in 16 bits take
// (the smoothing and the mixing tools).
inline constexpr int64_t kMaxCountedSide = 65535;

enum class HeaderKind { os2_core_12, os2_short_16, os2_long_64, info_40, v2_52, v3_56, v4_108, v5_124 };

enum class Compression { none, rle8, rle4 };

enum class Orientation {
  bottom_up, // positive height: the first row in the file is the bottom of the picture
  top_down,  // negative height: the first row in the file is the top
};

// Tells why a file is not read; ok when it is.
enum class Refusal {
  ok,
  not_bmp,                    // shorter than a file header and a header size, or no "BM" signature
  unknown_header,             // an information header of a size none of the kinds has
  header_cut_short,           // the information header runs past the end of the file
  not_indexed,                // 16, 24 or 32 bits per pixel
  bad_depth,                  // another depth than 1, 4 or 8 (and not 16, 24 or 32)
  bit_fields,                 // compression 3 (or 6): colour masks, for 16 and 32 bits
  jpeg,                       // compression 4: a JPEG image inside
  png,                        // compression 5: a PNG image inside
  huffman,                    // OS/2 compression 3: Huffman 1D
  rle24,                      // OS/2 compression 4: RLE24
  cmyk,                       // compressions 11 to 13
  unknown_compression,        // any other compression value
  compression_depth_mismatch, // RLE8 on a depth other than 8, or RLE4 on one other than 4
  zero_size,                  // a width or a height of 0
  negative_width,             // a width below 0
  top_down_compressed,        // a negative height with RLE, which the format does not allow
  too_large,                  // a side longer than kMaxSide
  too_many_colours,           // a colours-used field above 2^depth
  bad_data_offset,            // pixel data said to start inside the headers
  no_palette,                 // no room for even one palette entry before the pixel data
  palette_outside_file,       // the palette runs past the end of the file
  data_outside_file,          // the pixel data runs past the end of the file
};

// Describes a file that parse_header() takes. All sizes are in 64 bits and
// have been checked against the file's length.
struct Header {
  HeaderKind kind = HeaderKind::info_40;
  int64_t width = 0;  // pixels, 1 to kMaxSide
  int64_t height = 0; // rows of the picture, 1 to kMaxSide, whatever the orientation
  Orientation orientation = Orientation::bottom_up;
  unsigned depth = 8; // bits per pixel: 1, 4 or 8
  Compression compression = Compression::none;
  unsigned palette_entries = 0; // 1 to 2^depth
  // The colours-used field as stored, where it counts more entries than fit
  // between the information header and the pixel data (palette_entries is
  // then those that fit); 0 otherwise.
  unsigned palette_declared = 0;
  unsigned palette_entry_size = 4; // bytes: 3 in OS/2 1.x, 4 otherwise
  int64_t palette_offset = 0;
  int64_t data_offset = 0;
  int64_t stored_row_bytes = 0;   // bytes that hold a row's pixels: width x depth / 8, rounded up
  int64_t stride = 0;             // those bytes padded to a multiple of 4: from one row to the next
  int64_t data_size = 0;          // uncompressed: stride x height; RLE: the bytes from data_offset to the end
  int32_t x_pixels_per_metre = 0; // 0 where the header has no such field
  int32_t y_pixels_per_metre = 0;
};

// Reads and checks the headers at the start of a file of length bytes. head
// holds the file's first bytes: kHeadSize of them, or all of a shorter file.
// Fills header and returns ok, or returns the first refusal and leaves header
// as it was. The checks come in the order of the Refusal list.
[[nodiscard]] Refusal parse_header(std::span<const uint8_t> head, int64_t length, Header& header);

// Returns the text of a refusal for a message, as "not a BMP file"; empty for ok.
[[nodiscard]] std::string_view refusal_text(Refusal why);

// Returns the reason of a note on a palette cut short by the data offset, as "the
// header counts 256 palette colours but only 16 fit before the pixel data:
// reading 16"; empty where header.palette_declared is 0.
[[nodiscard]] std::string palette_cut_text(const Header& header);

// Holds the header's fields as its kind lays them out, read without any check (for
// notes on any file): a field that the header lacks, or that lies beyond
// head, is 0.
struct Fields {
  uint32_t info_size = 0;
  bool known_kind = false;
  HeaderKind kind = HeaderKind::info_40; // meaningful when known_kind
  int64_t width = 0;
  int64_t height = 0; // as stored: negative for a top-down image
  unsigned depth = 0;
  uint32_t compression = 0; // the stored code
  uint32_t colours_used = 0;
  uint32_t data_offset = 0;
};
[[nodiscard]] Fields read_fields(std::span<const uint8_t> head);

// Puts the kind in words, as "a 124-byte V5 header".
[[nodiscard]] std::string kind_text(HeaderKind kind);
// Puts a compression code in words, as the kind reads it: "none", "RLE8",
// "bit fields", "Huffman 1D", "compression 9", ...
[[nodiscard]] std::string compression_text(uint32_t code, HeaderKind kind);
// Puts the fields in words, sizes read by the header's kind: "a 12-byte OS/2 1.x
// header, 64 x 32, 4 bits per pixel, compression none, pixel data at offset
// 74"; for a kind not known, its size and no other field.
[[nodiscard]] std::string describe(const Fields& fields);

// Holds the palette as 4-byte (blue, green, red, 0) entries.
struct Palette {
  std::array<uint8_t, 1024> bgra{};
  unsigned entries = 0;
  [[nodiscard]] std::span<const uint8_t> bytes() const {
    return std::span(bgra).first(std::size_t{entries} * 4);
  }
};
// Returns the bytes of the palette in the file, from header.palette_offset.
[[nodiscard]] inline std::size_t palette_size(const Header& header) {
  return std::size_t{header.palette_entries} * header.palette_entry_size;
}
// Reads the palette from stored, its palette_size(header) bytes in the file (the
// missing ones taken as 0); the reserved byte of each entry becomes 0.
[[nodiscard]] Palette read_palette(std::span<const uint8_t> stored, const Header& header);

// Tells whether the palette's index order is its brightness order: each entry's
// luma (Rec. 601 weights, 299 R + 587 G + 114 B) no less than the one before
// it. The tools compute on indices, so for any other palette their results
// show false colours. Equal neighbours keep the order (a ramp with repeated
// greys, or a colour palette sorted by luma, computes as its greys would), and
// a palette of one entry, or none, is in order.
[[nodiscard]] bool in_brightness_order(const Palette& palette);

// Tells in what order a driver takes the rows of the picture as shown.
enum class RowOrder {
  bottom_first, // the bottom row first, as the rows of a standard BMP lie
  top_first,
};
// Returns the file offset of row index of the picture, counted in order (index from 0
// to header.height - 1), of an uncompressed image; its stored_row_bytes hold
// its pixels.
[[nodiscard]] int64_t row_offset(const Header& header, int64_t index, RowOrder order);

// Widens one stored row of 1-, 4- or 8-bit pixels (most significant bits
// first) to one 8-bit index per pixel: out.size() pixels from stored, which
// holds at least out.size() x depth / 8 bytes, rounded up.
void widen_row(std::span<const uint8_t> stored, unsigned depth, std::span<uint8_t> out);

// Decodes an RLE8 or RLE4 stream a row at a time, in file order (the bottom
// row first), from chunks of any size split anywhere, holding one row.
//   - Runs and absolute runs that go past the row are clipped; a delta that
//     goes past the row moves the position there, one past the image ends it.
//   - Rows a delta skips come out as 0s, as every pixel that no code sets.
//   - After end_of_input(), or the end-of-image escape, the rest of the
//     current row and every row after it are 0s.
// No byte is read outside the chunk given, nor written outside the row.
class RleDecoder {
public:
  enum class Status {
    row,        // a row is ready: row() holds it until the next step()
    need_input, // every byte given is used, and no row is ready
    done,       // every row has come out; bytes left over are not looked at
  };
  struct Step {
    Status status;
    std::size_t consumed; // bytes of the chunk taken
  };

  // Starts a decoder of compression rle8 or rle4; width and height from 1 to kMaxSide.
  RleDecoder(Compression compression, int64_t width, int64_t height);

  // Takes bytes of input until a row is ready or they are all used.
  [[nodiscard]] Step step(std::span<const uint8_t> input);
  // Says that no bytes follow those given.
  void end_of_input() { ended_ = true; }
  [[nodiscard]] std::span<const uint8_t> row() const { return row_; }
  [[nodiscard]] int64_t rows_given() const { return rows_given_; }

private:
  enum class State { count, run_value, escape, delta_x, delta_y, absolute, absolute_pad };
  // Hands out a row that is due (a delta's, the end's); false when none is.
  bool row_ready();
  void take(uint8_t b);
  std::size_t take_absolute(std::span<const uint8_t> input);
  std::size_t take_runs8(std::span<const uint8_t> input);
  void run(uint8_t value);
  void escape(uint8_t code);
  void put(uint8_t index);
  void put(std::span<const uint8_t> indices); // those past the row left out

  std::vector<uint8_t> row_;
  bool four_bits_;
  int64_t height_;
  int64_t rows_given_ = 0;
  int64_t x_ = 0;
  int64_t rows_pending_ = 0; // rows to hand out before decoding goes on (a delta, the end)
  bool clear_next_ = false;
  bool ended_ = false;
  bool image_ended_ = false;
  State state_ = State::count;
  unsigned count_ = 0;   // pixels of the run or absolute run still to go
  unsigned delta_x_ = 0; // the delta's first byte while its second is awaited
  bool pad_ = false;     // whether the absolute run ends with a pad byte
};

// Holds the standard BMP the tools write: a 14-byte file header, a 40-byte
// information header, the palette, and rows of 8-bit indices padded to 4
// bytes, bottom-up, uncompressed.
struct StandardImage {
  int64_t width = 0;
  int64_t height = 0;
  std::span<const uint8_t> palette; // 4 bytes an entry, 1 to 256 entries
  int32_t x_pixels_per_metre = 0;
  int32_t y_pixels_per_metre = 0;
};
enum class WriteCheck { ok, bad_size, bad_palette, too_large };
// Returns the padded length of a row of width 8-bit pixels.
[[nodiscard]] constexpr int64_t standard_stride(int64_t width) { return (width + 3) / 4 * 4; }
// Sets out to the headers and palette of image, with every size field right;
// the padded rows follow them. bad_size for a side below 1 or above
// kMaxSide, bad_palette for a palette of no whole entries or more than 256,
// too_large for a file that the 32-bit size fields cannot count; out is
// left alone unless ok.
[[nodiscard]] WriteCheck standard_header(const StandardImage& image, std::vector<uint8_t>& out);
// Takes from the headers of a file read its size, palette and resolution.
[[nodiscard]] inline StandardImage standard_image(const Header& header, const Palette& palette) {
  return {header.width, header.height, palette.bytes(), header.x_pixels_per_metre, header.y_pixels_per_metre};
}
// Copies row into the front of padded and sets the rest of padded to 0.
void pad_row(std::span<const uint8_t> row, std::span<uint8_t> padded);

} // namespace bmp::standard
