// The reader and writer of indexed BMPs as other programs lay them out: every
// kind of file read back to its pixels, hand-made RLE streams with each
// escape and each fault, the refusals in their order, and the writer's fields.
#include "format/standard.hpp"
#include "standard_fixtures.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <limits>
#include <random>
#include <set>
#include <string>
#include <vector>

namespace {

using namespace bmp::standard;
using standard_fixtures::Bytes;
using standard_fixtures::make_file;
using standard_fixtures::Picture;

// Every row from an RLE stream given in chunks of chunk bytes (0: at random
// sizes from 1 to 7), the bottom row first, as one block.
Bytes decode_rle(const Bytes& stream, Compression compression, int64_t width, int64_t height,
                 std::size_t chunk) {
  // The stream is offered as the window from at to end. The decoder reports how much of the window
  // it used, and the window grows only when it asks for input, so the chunk size decides where
  // codes are split.
  RleDecoder decoder(compression, width, height);
  Bytes out;
  // The fixed seed makes the random chunk sizes the same on each call, so a failing split can be
  // repeated.
  std::mt19937 rng(7);
  std::size_t at = 0;
  std::size_t end = 0;
  for (;;) {
    const auto step = decoder.step(std::span(stream).subspan(at, end - at));
    // The bytes used are counted before the status is looked at, because a step that yields a row
    // or ends the image may have used input too.
    at += step.consumed;
    if (step.status == RleDecoder::Status::done) break;
    if (step.status == RleDecoder::Status::row) {
      EXPECT_EQ(decoder.row().size(), static_cast<std::size_t>(width));
      // The row is copied out before the next step, since the decoder hands its rows out one at a
      // time from its own buffer.
      out.insert(out.end(), decoder.row().begin(), decoder.row().end());
      continue;
    }
    // The decoder must take in a partial code and remember it. If it asked for more while bytes
    // were left over, the caller would have to keep those bytes and join them to the next chunk.
    EXPECT_EQ(at, end) << "need_input before the chunk is used up";
    // With the stream used up, the decoder is told so once it asks for more. The loop then goes on
    // with an empty window, and the decoder still has to give the remaining rows and report done,
    // or the loop would not end.
    if (end == stream.size()) {
      decoder.end_of_input();
    } else {
      const std::size_t n = chunk != 0 ? chunk : testing_support::pick(rng, 1, 7);
      end = std::min(stream.size(), end + n);
    }
  }
  // The full height is expected even from a stream that stops early, as the missing rows are given
  // as 0s.
  EXPECT_EQ(decoder.rows_given(), height);
  return out;
}

// A file as a driver reads it: the header, the palette, then the rows of the
// picture, the bottom row first.
struct Read {
  // When refusal is not ok, read_whole returns at once and the other members keep their initial
  // values, so a caller has to check it first.
  Refusal refusal = Refusal::ok;
  Header header;
  Palette palette;
  Bytes pixels;
};
// Follows the order a driver needs: the header first, as it gives the place of the palette and the
// pixels, then the palette, then the rows. The chunk size matters to RLE files alone, and its
// default of 0 splits their streams at random.
Read read_whole(const Bytes& file, std::size_t chunk = 0) {
  Read r;
  // At most kHeadSize bytes are shown to parse_header, with the full length given apart. Its
  // checks against the end of the file must therefore work from that number and not from the size
  // of the span.
  const auto head = std::span(file).first(std::min(file.size(), kHeadSize));
  r.refusal = parse_header(head, static_cast<int64_t>(file.size()), r.header);
  if (r.refusal != Refusal::ok) return r;
  const Header& h = r.header;
  r.palette =
      read_palette(std::span(file).subspan(static_cast<std::size_t>(h.palette_offset), palette_size(h)), h);
  if (h.compression == Compression::none) {
    Bytes row(static_cast<std::size_t>(h.width));
    // y counts rows from the bottom of the picture. row_offset turns it into a place in the file
    // for either orientation, so a top-down file and a bottom-up one give the same pixels.
    for (int64_t y = 0; y < h.height; ++y) {
      const auto at = static_cast<std::size_t>(row_offset(h, y, RowOrder::bottom_first));
      widen_row(std::span(file).subspan(at, static_cast<std::size_t>(h.stored_row_bytes)), h.depth, row);
      r.pixels.insert(r.pixels.end(), row.begin(), row.end());
    }
  } else {
    // An RLE stream has no length that follows from the sides, so it is taken from the data offset
    // to the end of the file, and data_size must agree with that.
    const Bytes stream(file.begin() + static_cast<std::ptrdiff_t>(h.data_offset), file.end());
    EXPECT_EQ(static_cast<int64_t>(stream.size()), h.data_size);
    r.pixels = decode_rle(stream, h.compression, h.width, h.height, chunk);
  }
  return r;
}

// The pixels are indices below entries, the bottom row first when they go into a file. The seed
// fixes them, so a failing case gives the same picture again.
Picture picture(int width, int height, unsigned entries, uint32_t seed) {
  Picture p{width, height, {}, entries};
  std::mt19937 rng(seed);
  for (int i = 0; i < width * height; ++i) {
    // Stretches of one index among random ones, so that the RLE streams
    // hold runs and absolute runs alike.
    const auto v = static_cast<uint32_t>(rng() % 3 == 0 ? 1u : rng() % entries);
    // The remainder matters for a palette of one entry, where the favoured index 1 would be out of
    // range: 1 % 1 gives 0.
    p.pixels.push_back(static_cast<uint8_t>(v % entries));
  }
  return p;
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST(StandardReader, EveryKindOfFileReadsBackToItsPixels) {
  // Goes through header kinds, depths, compressions, orientations, palette sizes and widths,
  // skipping pairs that the format or the reader does not allow. Each picture is written with
  // make_file and read back with read_whole.
  const HeaderKind kinds[] = {HeaderKind::os2_core_12, HeaderKind::os2_short_16, HeaderKind::os2_long_64,
                              HeaderKind::info_40,     HeaderKind::v2_52,        HeaderKind::v3_56,
                              HeaderKind::v4_108,      HeaderKind::v5_124};
  int files = 0;
  for (const HeaderKind kind : kinds) {
    // Headers shorter than 40 bytes have no fields for compression, colour count or resolution.
    // For those kinds the test writes uncompressed files, passes 0 as the count and expects a
    // resolution of 0.
    const bool has_fields = standard_fixtures::info_size(kind) >= 40;
    for (const unsigned depth : {1u, 4u, 8u}) {
      const unsigned full = 1u << depth;
      for (const Compression compression : {Compression::none, Compression::rle8, Compression::rle4}) {
        if (compression == Compression::rle8 && (depth != 8 || !has_fields)) continue;
        if (compression == Compression::rle4 && (depth != 4 || !has_fields)) continue;
        for (const bool top_down : {false, true}) {
          // Compressed files are left out here because a top-down one is refused, which the test
          // of refusals covers. The 12-byte header is left out too, as its 16-bit sizes do not
          // carry a negative height.
          if (top_down && (kind == HeaderKind::os2_core_12 || compression != Compression::none)) continue;
          // The full palette, said by 0 or by its count, and a smaller one.
          for (const unsigned entries : {full, full, depth == 1 ? 1u : full - 3}) {
            // The count of a full palette is written as 0 when files is even and in full when it
            // is odd. There are seven widths, an odd number, so the second pass over the full
            // palette starts with the other parity and each width meets both forms.
            const uint32_t field = (entries == full && files % 2 == 0) || !has_fields ? 0 : entries;
            // These widths leave part of a byte or of a 4-byte group unused. At 1 bit, 31 pixels
            // fill 4 bytes with a bit to spare, while 33 need 5 bytes and so a row of 8.
            for (const int width : {1, 3, 5, 7, 9, 31, 33}) {
              const int height = 1 + width % 5;
              const Picture p = picture(width, height, entries, static_cast<uint32_t>(files));
              const Bytes file = make_file(kind, depth, compression, top_down, p, field);
              SCOPED_TRACE(::testing::Message()
                           << kind_text(kind) << ", " << depth << " bits, compression "
                           << static_cast<int>(compression) << (top_down ? ", top-down" : "") << ", "
                           << entries << " colours, " << width << " x " << height);
              const Read r = read_whole(file);
              // The checks below read the header and the pixels, which mean nothing after a
              // refusal, so this one stops the test.
              ASSERT_EQ(r.refusal, Refusal::ok) << refusal_text(r.refusal);
              EXPECT_EQ(r.header.kind, kind);
              EXPECT_EQ(r.header.width, width);
              EXPECT_EQ(r.header.height, height);
              EXPECT_EQ(r.header.depth, depth);
              EXPECT_EQ(r.header.compression, compression);
              EXPECT_EQ(r.header.orientation, top_down ? Orientation::top_down : Orientation::bottom_up);
              EXPECT_EQ(r.header.palette_entries, entries);
              EXPECT_EQ(r.header.x_pixels_per_metre, has_fields ? 2835 : 0);
              EXPECT_EQ(r.header.y_pixels_per_metre, has_fields ? 3780 : 0);
              EXPECT_EQ(r.pixels, p.pixels);
              ASSERT_EQ(r.palette.entries, entries);
              // Entries are compared in the widened form of four bytes, blue, green, red and 0,
              // even for the 12-byte header, whose entries take three bytes in the file.
              for (unsigned i = 0; i < entries; ++i)
                for (unsigned c = 0; c < 4; ++c)
                  ASSERT_EQ(r.palette.bgra[i * 4 + c], c == 3 ? 0 : standard_fixtures::palette_byte(i, c));
              // The counter is also the seed of the next picture and picks the form of its colour
              // count, so a change to the loops changes the pictures that later cases use.
              ++files;
            }
          }
        }
      }
    }
  }
  // Guards against a skip condition that drops too much, which would leave the loops passing with
  // little tested. The loops as they stand make 1197 files.
  EXPECT_GT(files, 500);
}

// Rows of 6 pixels at 8 bits are padded to 8 bytes. In a top-down file the top row is stored
// first, so counting from the bottom starts at the fifth stored row, 4 * 8 bytes into the data.
TEST(StandardReader, RowsOfATopDownFileComeInEitherOrder) {
  const Picture p = picture(6, 5, 256, 3); // stb's 6 x 5, no symmetry to hide a swap
  const Bytes file = make_file(HeaderKind::info_40, 8, Compression::none, true, p, 0);
  Header h;
  ASSERT_EQ(parse_header(file, static_cast<int64_t>(file.size()), h), Refusal::ok);
  EXPECT_EQ(h.stride, 8);
  // The file header and the 40-byte header take 54 bytes, and 256 palette entries of 4 bytes take
  // 1024.
  const int64_t data = 54 + 1024;
  for (int64_t y = 0; y < 5; ++y) {
    EXPECT_EQ(row_offset(h, y, RowOrder::top_first), data + y * 8);
    EXPECT_EQ(row_offset(h, y, RowOrder::bottom_first), data + (4 - y) * 8);
  }
  // row_offset works from the header alone, so changing this member is enough to test the other
  // orientation: row 1 from the top is now the fourth stored row, 3 * 8 bytes in.
  h.orientation = Orientation::bottom_up;
  EXPECT_EQ(row_offset(h, 1, RowOrder::bottom_first), data + 8);
  EXPECT_EQ(row_offset(h, 1, RowOrder::top_first), data + int64_t{3} * 8);
}

// The number of pixels comes from the size of out. Nine pixels at 1 bit take the first byte whole
// and the top bit of 0x5a, which is 0; five at 4 bits leave the low half of 0xf0 unused.
TEST(StandardReader, WidensEachDepthMostSignificantBitsFirst) {
  const Bytes stored = {0b1011'0001, 0x5a, 0xf0};
  Bytes out(9);
  widen_row(stored, 1, out);
  EXPECT_EQ(out, (Bytes{1, 0, 1, 1, 0, 0, 0, 1, 0}));
  // The old values are 9s, which none of the results contain, so a pixel left unwritten would
  // show.
  out.assign(5, 9);
  widen_row(stored, 4, out);
  EXPECT_EQ(out, (Bytes{0xb, 0x1, 0x5, 0xa, 0xf}));
  out.assign(3, 9);
  widen_row(stored, 8, out);
  EXPECT_EQ(out, stored);
  out.assign(5, 9); // more pixels than the bytes hold: 0s, nothing read beyond
  widen_row(std::span(stored).first(1), 4, out);
  EXPECT_EQ(out, (Bytes{0xb, 0x1, 0, 0, 0}));
}

// One stream and the rows it must give. The number of values in rows is width times height, also
// where the stream ends early or says too much.
struct Stream {
  const char* name;
  Compression compression;
  int64_t width, height;
  Bytes stream;
  Bytes rows; // bottom row first
};

// Pixels beyond the right edge are dropped but their bytes still have to be read, or the next code
// would start in the wrong place. In the row named "absolute run past the row", 9 and its pad byte
// are passed over before the end of line.
TEST(RleDecoder, EachEscapeAndEachBadStreamSplitAnywhere) {
  const auto rle8 = Compression::rle8;
  const auto rle4 = Compression::rle4;
  // A delta gives columns, then rows. In "delta down keeps the column", one pixel leaves the
  // column at 1, the step of 1 and 2 moves to column 2 of row 2, and the 5 lands at 2 * 3 + 2 = 8
  // in the output.
  const Stream streams[] = {
      {"runs, end of line, end of image",
       rle8,
       4,
       2,
       {2, 5, 2, 6, 0, 0, 4, 7, 0, 1},
       {5, 5, 6, 6, 7, 7, 7, 7}},
      {"run past the row is clipped", rle8, 3, 1, {5, 9, 0, 1}, {9, 9, 9}},
      {"codes after a clipped run stay clipped",
       rle8,
       3,
       2,
       {4, 1, 1, 2, 0, 0, 1, 3, 0, 1},
       {1, 1, 1, 3, 0, 0}},
      {"odd absolute run and its pad byte", rle8, 5, 1, {0, 3, 1, 2, 3, 0, 2, 4, 0, 1}, {1, 2, 3, 4, 4}},
      {"even absolute run, no pad", rle8, 5, 1, {0, 4, 1, 2, 3, 4, 1, 5, 0, 1}, {1, 2, 3, 4, 5}},
      {"absolute run past the row", rle8, 2, 2, {0, 3, 7, 8, 9, 0, 0, 0, 1, 6}, {7, 8, 6, 0}},
      {"delta across", rle8, 5, 1, {1, 1, 0, 2, 2, 0, 1, 3, 0, 1}, {1, 0, 0, 3, 0}},
      {"delta down keeps the column, skipped rows are 0",
       rle8,
       3,
       4,
       {1, 1, 0, 2, 1, 2, 1, 5, 0, 1},
       {1, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0}},
      {"delta past the image ends it", rle8, 2, 2, {1, 4, 0, 2, 0, 9, 3, 3}, {4, 0, 0, 0}},
      {"delta past the row clips what follows", rle8, 3, 1, {0, 2, 9, 0, 1, 6, 0, 1}, {0, 0, 0}},
      {"early end after a run", rle8, 3, 2, {2, 8}, {8, 8, 0, 0, 0, 0}},
      {"early end inside an escape", rle8, 3, 2, {2, 8, 0}, {8, 8, 0, 0, 0, 0}},
      {"early end inside a delta", rle8, 3, 2, {2, 8, 0, 2, 1}, {8, 8, 0, 0, 0, 0}},
      {"early end inside an absolute run", rle8, 3, 2, {0, 5, 1, 2}, {1, 2, 0, 0, 0, 0}},
      {"empty stream", rle8, 2, 2, {}, {0, 0, 0, 0}},
      {"end of image early", rle8, 2, 3, {2, 1, 0, 1, 2, 2}, {1, 1, 0, 0, 0, 0}},
      {"bytes after the last row", rle8, 2, 1, {2, 3, 0, 0, 0xff, 0xff}, {3, 3}},
      {"empty rows", rle8, 1, 3, {0, 0, 0, 0, 1, 2}, {0, 0, 2}},
      {"more rows than the image", rle8, 1, 2, {1, 1, 0, 0, 1, 2, 0, 0, 1, 3, 0, 0}, {1, 2}},
      {"RLE4 run alternates its nibbles", rle4, 5, 1, {5, 0x12, 0, 1}, {1, 2, 1, 2, 1}},
      {"RLE4 odd absolute run, no pad (2 bytes)",
       rle4,
       4,
       1,
       {0, 3, 0x12, 0x30, 1, 0x70, 0, 1},
       {1, 2, 3, 7}},
      {"RLE4 absolute run and its pad byte (3 bytes)",
       rle4,
       6,
       1,
       {0, 5, 0x12, 0x34, 0x50, 0, 1, 0x60, 0, 1},
       {1, 2, 3, 4, 5, 6}},
      {"RLE4 run past the row", rle4, 3, 1, {7, 0xab, 0, 1}, {0xa, 0xb, 0xa}},
      {"RLE4 absolute run past the row", rle4, 2, 1, {0, 3, 0x12, 0x30, 0, 1}, {1, 2}},
      {"RLE4 delta", rle4, 3, 2, {1, 0x40, 0, 2, 1, 1, 1, 0x90, 0, 1}, {4, 0, 0, 0, 0, 9}},
  };
  for (const Stream& s : streams) {
    // Chunks of 1 split after each byte, so inside escapes, deltas and pad bytes; 1000 is longer
    // than the streams here and gives them whole; 0 asks for random sizes.
    for (const std::size_t chunk : {std::size_t{0}, std::size_t{1}, std::size_t{2}, std::size_t{1000}}) {
      SCOPED_TRACE(::testing::Message() << s.name << ", chunks of " << chunk);
      EXPECT_EQ(decode_rle(s.stream, s.compression, s.width, s.height, chunk), s.rows);
    }
  }
}

TEST(RleDecoder, HoldsOneRowWhateverADeltaSkips) {
  // A delta of 255 rows and 255 columns, many times: rows come out one at a
  // time from a buffer of one row.
  Bytes stream;
  // The deltas skip 200 * 255 = 51000 rows, fewer than the 65536 of the image, so the rest must
  // come from the end of the stream. Chunks of 3 bytes cut these 4-byte codes at changing places.
  for (int i = 0; i < 200; ++i) stream.insert(stream.end(), {0, 2, 255, 255});
  const Bytes rows = decode_rle(stream, Compression::rle8, 7, kMaxSide, 3);
  EXPECT_EQ(rows, Bytes(7 * static_cast<std::size_t>(kMaxSide), 0));
}

// A valid 40-byte, 8-bit, 4 x 2 file to change one field at a time.
Bytes good_file() {
  const Picture p = picture(4, 2, 256, 1);
  return make_file(HeaderKind::info_40, 8, Compression::none, false, p, 0);
}

// Some rows hold two faults to fix which one is reported. A PNG inside a file of depth 0 is named
// as PNG and not as a bad depth, and 32 bits with bit fields is refused for its depth.
TEST(StandardReader, RefusesEachFaultInItsOrder) {
  using standard_fixtures::put16;
  using standard_fixtures::put32;
  // change edits a fresh valid file at fixed offsets: 10 is the data offset, 14 the header size,
  // 18 and 22 the sides, 28 the depth, 30 the compression and 46 the colour count. The lambdas
  // capture nothing, which lets them become plain function pointers.
  const struct {
    const char* name;
    void (*change)(Bytes&);
    Refusal want;
  } rows[] = {
      {"valid", [](Bytes&) {}, Refusal::ok},
      {"no signature", [](Bytes& f) { f[1] = 'A'; }, Refusal::not_bmp},
      {"17 bytes", [](Bytes& f) { f.resize(17); }, Refusal::not_bmp},
      {"header size 20", [](Bytes& f) { put32(f, 14, 20); }, Refusal::unknown_header},
      {"header size 0xffffffff", [](Bytes& f) { put32(f, 14, 0xffffffff); }, Refusal::unknown_header},
      {"V5 header past the end", [](Bytes& f) { put32(f, 14, 124), f.resize(100); },
       Refusal::header_cut_short},
      {"PNG inside, depth 0", [](Bytes& f) { put32(f, 30, 5), put16(f, 28, 0); }, Refusal::png},
      {"JPEG inside", [](Bytes& f) { put32(f, 30, 4), put16(f, 28, 0); }, Refusal::jpeg},
      {"24 bits", [](Bytes& f) { put16(f, 28, 24); }, Refusal::not_indexed},
      {"32 bits with bit fields", [](Bytes& f) { put16(f, 28, 32), put32(f, 30, 3); }, Refusal::not_indexed},
      {"16 bits", [](Bytes& f) { put16(f, 28, 16); }, Refusal::not_indexed},
      {"2 bits", [](Bytes& f) { put16(f, 28, 2); }, Refusal::bad_depth},
      {"8 bits with bit fields", [](Bytes& f) { put32(f, 30, 3); }, Refusal::bit_fields},
      {"alpha bit fields", [](Bytes& f) { put32(f, 30, 6); }, Refusal::bit_fields},
      {"CMYK", [](Bytes& f) { put32(f, 30, 11); }, Refusal::cmyk},
      {"compression 7", [](Bytes& f) { put32(f, 30, 7); }, Refusal::unknown_compression},
      {"OS/2 Huffman", [](Bytes& f) { put32(f, 14, 64), put32(f, 30, 3); }, Refusal::huffman},
      {"OS/2 RLE24", [](Bytes& f) { put32(f, 14, 64), put32(f, 30, 4); }, Refusal::rle24},
      {"RLE4 on 8 bits", [](Bytes& f) { put32(f, 30, 2); }, Refusal::compression_depth_mismatch},
      {"RLE8 on 4 bits", [](Bytes& f) { put16(f, 28, 4), put32(f, 30, 1); },
       Refusal::compression_depth_mismatch},
      {"width 0", [](Bytes& f) { put32(f, 18, 0); }, Refusal::zero_size},
      {"height 0", [](Bytes& f) { put32(f, 22, 0); }, Refusal::zero_size},
      {"negative width", [](Bytes& f) { put32(f, 18, 0xfffffffc); }, Refusal::negative_width},
      {"top-down RLE8", [](Bytes& f) { put32(f, 22, 0xfffffffe), put32(f, 30, 1); },
       Refusal::top_down_compressed},
      {"width 65537", [](Bytes& f) { put32(f, 18, 65537); }, Refusal::too_large},
      {"height -2^31", [](Bytes& f) { put32(f, 22, 0x80000000); }, Refusal::too_large},
      {"width 2^31 - 1", [](Bytes& f) { put32(f, 18, 0x7fffffff); }, Refusal::too_large},
      {"257 colours", [](Bytes& f) { put32(f, 46, 257); }, Refusal::too_many_colours},
      {"17 colours at 4 bits", [](Bytes& f) { put16(f, 28, 4), put32(f, 46, 17); },
       Refusal::too_many_colours},
      {"data inside the header", [](Bytes& f) { put32(f, 10, 40); }, Refusal::bad_data_offset},
      {"no room for a palette", [](Bytes& f) { put32(f, 10, 54 + 3); }, Refusal::no_palette},
      {"256 colours, room for 16", [](Bytes& f) { put32(f, 46, 256), put32(f, 10, 54 + 64); }, Refusal::ok},
      {"256 colours, room for none", [](Bytes& f) { put32(f, 46, 256), put32(f, 10, 54); },
       Refusal::no_palette},
      {"16 colours, room for 16", [](Bytes& f) { put32(f, 46, 16), put32(f, 10, 54 + 64); }, Refusal::ok},
      {"palette past the end", [](Bytes& f) { f.resize(54 + 1023); }, Refusal::palette_outside_file},
      {"256 colours, room for 16, past the end",
       [](Bytes& f) { put32(f, 46, 256), put32(f, 10, 54 + 64), f.resize(54 + 63); },
       Refusal::palette_outside_file},
      {"data offset 2^32 - 1", [](Bytes& f) { put32(f, 10, 0xffffffff); }, Refusal::data_outside_file},
      {"last row one byte short", [](Bytes& f) { f.resize(f.size() - 1); }, Refusal::data_outside_file},
      {"rows of width 65536 past the end", [](Bytes& f) { put32(f, 18, 65536); }, Refusal::data_outside_file},
      {"RLE8 stream of no byte",
       [](Bytes& f) { put32(f, 30, 1), put32(f, 10, static_cast<uint32_t>(f.size())); },
       Refusal::data_outside_file},
  };
  std::set<Refusal> seen;
  for (const auto& row : rows) {
    // A new file for each row keeps one row's change out of the next.
    Bytes f = good_file();
    row.change(f);
    Header h;
    h.width = -5; // a mark: left alone unless ok
    const Refusal got =
        parse_header(std::span(f).first(std::min(f.size(), kHeadSize)), static_cast<int64_t>(f.size()), h);
    EXPECT_EQ(got, row.want) << row.name << ": " << refusal_text(got);
    // Both directions are checked: a refusal leaves the mark in place, and a success replaces it
    // with the width that was read.
    EXPECT_EQ(h.width == -5, got != Refusal::ok) << row.name;
    seen.insert(got);
  }
  // The refusals are numbered from ok = 0 to data_outside_file, so that many values and one more
  // must have been seen. A new refusal belongs before data_outside_file and needs a row in the
  // table.
  EXPECT_EQ(seen.size(), static_cast<std::size_t>(Refusal::data_outside_file) + 1) << "a refusal with no row";
}

// When the header counts more colours than fit before the pixel data, the file is still read, with
// the entries that fit. The count from the header is kept in palette_declared for the note to the
// user.
TEST(StandardReader, ReadsThePaletteEntriesThatFitBeforeThePixelData) {
  const struct {
    HeaderKind kind;
    unsigned depth;
    uint32_t colours_field; // 0: all
    unsigned room;          // entries between the headers and the pixel data
    // 0 means that nothing was cut, either because the count fits or because the field is 0 or
    // absent. The note is empty in those cases.
    unsigned declared;
    const char* text;
  } rows[] = {
      {HeaderKind::info_40, 8, 256, 16, 256,
       "the header counts 256 palette colours but only 16 fit before the pixel data: reading 16"},
      {HeaderKind::v5_124, 8, 200, 1, 200,
       "the header counts 200 palette colours but only 1 fits before the pixel data: reading 1"},
      {HeaderKind::os2_long_64, 4, 16, 5, 16,
       "the header counts 16 palette colours but only 5 fit before the pixel data: reading 5"},
      {HeaderKind::info_40, 8, 16, 16, 0, ""},
      {HeaderKind::info_40, 8, 0, 16, 0, ""}, // 0 counts all: the data offset ends them, as ever
      {HeaderKind::os2_short_16, 8, 0, 3, 0, ""},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(::testing::Message() << kind_text(row.kind) << ", " << row.depth << " bits, field "
                                      << row.colours_field << ", room for " << row.room);
    // The picture uses indices below room, and make_file stores that many entries whatever the
    // count field says. The gap between headers and pixels is thus smaller than the field claims.
    const Picture p = picture(5, 3, row.room, row.room);
    const Read r = read_whole(make_file(row.kind, row.depth, Compression::none, false, p, row.colours_field));
    ASSERT_EQ(r.refusal, Refusal::ok) << refusal_text(r.refusal);
    EXPECT_EQ(r.header.palette_entries, row.room);
    EXPECT_EQ(r.header.palette_declared, row.declared);
    EXPECT_EQ(palette_cut_text(r.header), row.text);
    // A reader that found the pixels by the declared count would start too late: 256 entries take
    // 1024 bytes, but the 16 stored ones take 64.
    EXPECT_EQ(r.pixels, p.pixels) << "the pixels from the data offset";
    ASSERT_EQ(r.palette.entries, row.room);
    for (unsigned i = 0; i < row.room; ++i)
      for (unsigned c = 0; c < 3; ++c)
        ASSERT_EQ(r.palette.bgra[i * 4 + c], standard_fixtures::palette_byte(i, c)) << "entry " << i;
  }
}

TEST(StandardReader, SizesAtTheEdgeOfTheFile) {
  // The last row without its padding is whole; the palette to its last byte.
  const Picture p = picture(5, 3, 256, 2);
  Bytes f = make_file(HeaderKind::info_40, 8, Compression::none, false, p, 0);
  // Rows of 5 pixels have 3 bytes of padding, and this removes those of the last row. data_size
  // below still counts three full rows of 8 bytes, 24 in all, though 21 are left in the file.
  f.resize(f.size() - 3);
  Header h;
  ASSERT_EQ(parse_header(f, static_cast<int64_t>(f.size()), h), Refusal::ok);
  EXPECT_EQ(h.stored_row_bytes, 5);
  EXPECT_EQ(h.stride, 8);
  EXPECT_EQ(h.data_size, 24);
  // OS/2 1.x: a palette shorter than 2^depth is told by the data offset.
  const Picture q = picture(3, 2, 100, 3);
  // This header has no colour count, so the number follows from the space: (326 - 26) / 3 = 100
  // entries of three bytes.
  const Bytes core = make_file(HeaderKind::os2_core_12, 8, Compression::none, false, q, 0);
  ASSERT_EQ(parse_header(core, static_cast<int64_t>(core.size()), h), Refusal::ok);
  EXPECT_EQ(h.palette_entries, 100u);
  EXPECT_EQ(h.palette_entry_size, 3u);
  EXPECT_EQ(h.palette_offset, 26);
  EXPECT_EQ(h.data_offset, 326);
}

TEST(StandardReader, EveryRefusalHasATextOfItsOwn) {
  std::set<std::string> texts;
  // Starts at 1 because 0 is ok, whose text is empty. Gathering the texts in a set makes two
  // refusals with the same words show up as a smaller count.
  for (int i = 1; i <= static_cast<int>(Refusal::data_outside_file); ++i) {
    const std::string_view t = refusal_text(static_cast<Refusal>(i));
    EXPECT_FALSE(t.empty()) << i;
    texts.emplace(t);
  }
  EXPECT_EQ(texts.size(), static_cast<std::size_t>(Refusal::data_outside_file));
  EXPECT_EQ(refusal_text(Refusal::ok), "");
  EXPECT_EQ(refusal_text(Refusal::not_indexed), "not an indexed image (16, 24 or 32 bits per pixel)");
}

TEST(StandardReader, DescribesSizesWhereTheHeadersKindKeepsThem) {
  // The OS/2 1.x header keeps 16-bit sizes at 18 and 20: read as a 40-byte
  // header they would be 4194431 x 524289.
  const Picture p = picture(127, 64, 16, 4);
  Bytes core = make_file(HeaderKind::os2_core_12, 4, Compression::none, false, p, 0);
  core[22] = 1; // planes, then depth 4, then the palette: what a 40-byte reader would take for the height
  core[26] = 0x08;
  EXPECT_EQ(
      describe(read_fields(core)),
      "a 12-byte OS/2 1.x header, 127 x 64, 4 bits per pixel, compression none, pixel data at offset 74");
  // The offset in the expected text is 14 + 124 + 252 * 4 = 1146.
  Bytes v5 = make_file(HeaderKind::v5_124, 8, Compression::rle8, false, picture(9, 2, 252, 5), 252);
  EXPECT_EQ(describe(read_fields(v5)), "a 124-byte V5 header, 9 x 2, 8 bits per pixel, compression RLE8, "
                                       "252 colours, pixel data at offset 1146");
  // For a header size that is not known, the places of the other fields are not known either, so
  // the text gives the size and nothing more.
  Bytes odd = good_file();
  standard_fixtures::put32(odd, 14, 20);
  EXPECT_EQ(describe(read_fields(odd)), "a 20-byte header of no known kind");
  // The number 3 has a different meaning in a 64-byte OS/2 header, which is why the kind is passed
  // along with it.
  EXPECT_EQ(compression_text(3, HeaderKind::info_40), "bit fields");
  EXPECT_EQ(compression_text(3, HeaderKind::os2_long_64), "Huffman 1D");
  EXPECT_EQ(compression_text(9, HeaderKind::info_40), "compression 9");
  // A head cut anywhere reads as 0s beyond it.
  EXPECT_EQ(read_fields(std::span(v5).first(20)).height, 0);
}

// A palette of (red, green, blue) entries.
Palette rgb_palette(const std::vector<std::array<uint8_t, 3>>& colours) {
  Palette p;
  p.entries = static_cast<unsigned>(colours.size());
  for (std::size_t i = 0; i < colours.size(); ++i) {
    p.bgra[i * 4] = colours[i][2];
    p.bgra[i * 4 + 1] = colours[i][1];
    p.bgra[i * 4 + 2] = colours[i][0];
  }
  return p;
}

// A grey ramp of entries from black to white (reversed: from white to black).
Palette grey_ramp(unsigned entries, bool reversed = false) {
  std::vector<std::array<uint8_t, 3>> colours;
  for (unsigned i = 0; i < entries; ++i) {
    const auto v = static_cast<uint8_t>((reversed ? entries - 1 - i : i) * 255 / (entries - 1));
    colours.push_back({v, v, v});
  }
  return rgb_palette(colours);
}

TEST(StandardPalette, TellsWhetherIndexOrderIsBrightnessOrder) {
  Palette swapped = grey_ramp(256); // entries 100 and 101 swapped: the ends alone are in order
  for (unsigned c = 0; c < 3; ++c) std::swap(swapped.bgra[100 * 4 + c], swapped.bgra[101 * 4 + c]);
  Palette short_ramp =
      grey_ramp(256, true); // the file's 16 entries in order, then the rest of a reversed ramp
  // The first 16 entries rise from 0 to 15, and the entries left behind them fall from 239. With
  // entries set to 16, a check that ran on past the count would meet the falling part and answer
  // false.
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned c = 0; c < 3; ++c) short_ramp.bgra[i * 4 + c] = static_cast<uint8_t>(i);
  short_ramp.entries = 16;
  // Neighbours of equal brightness count as in order, and so does a single entry, which has
  // nothing to be compared with.
  const struct {
    const char* name;
    Palette palette;
    bool want;
  } rows[] = {
      {"grey ramp of 2", grey_ramp(2), true},
      {"grey ramp of 16", grey_ramp(16), true},
      {"grey ramp of 256", grey_ramp(256), true},
      {"reversed ramp", grey_ramp(256, true), false},
      {"two entries swapped in a ramp", swapped, false},
      {"colour palette", rgb_palette({{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}}), false},
      // By luma: blue 29070, red 76245, green 149685; by the sum of the channels red and green would tie.
      {"colours in luma order", rgb_palette({{0, 0, 255}, {255, 0, 0}, {0, 255, 0}, {255, 255, 255}}), true},
      // Green 100 is brighter than blue 255, though its channels sum to less.
      {"green after blue", rgb_palette({{0, 0, 255}, {0, 100, 0}}), true},
      {"blue after green", rgb_palette({{0, 100, 0}, {0, 0, 255}}), false},
      {"red after green", rgb_palette({{0, 255, 0}, {255, 0, 0}}), false},
      {"equal neighbours", rgb_palette({{0, 0, 0}, {9, 9, 9}, {9, 9, 9}, {200, 200, 200}}), true},
      {"one entry", rgb_palette({{120, 30, 250}}), true},
      {"only the entries the file has", short_ramp, true},
  };
  for (const auto& row : rows) EXPECT_EQ(in_brightness_order(row.palette), row.want) << row.name;
}

// Builds a file the way a caller does, with standard_header first and padded rows after it, then
// checks the raw fields and reads the result back.
TEST(StandardWriter, EverySizeFieldRightAndReadBack) {
  const Picture p = picture(7, 3, 16, 6);
  Palette palette;
  palette.entries = 16;
  for (unsigned i = 0; i < 64; ++i) palette.bgra[i] = static_cast<uint8_t>(i % 4 == 3 ? 0 : i * 3);
  Bytes file;
  ASSERT_EQ(standard_header({7, 3, palette.bytes(), 2835, -1}, file), WriteCheck::ok);
  ASSERT_EQ(file.size(), 54u + 64);
  // The stride for 7 pixels is 8. The filler 0xee would remain in the eighth byte if pad_row did
  // not clear it.
  Bytes padded(static_cast<std::size_t>(standard_stride(7)), 0xee);
  for (int r = 0; r < 3; ++r) {
    pad_row(std::span(p.pixels).subspan(static_cast<std::size_t>(r) * 7, 7), padded);
    file.insert(file.end(), padded.begin(), padded.end());
  }
  // Each byte is widened to 32 unsigned bits before the shift; as a plain int, a top byte of 0xff
  // shifted by 24 would not fit. That case occurs here, in the resolution of -1.
  const auto le32 = [&](std::size_t at) {
    return uint32_t{file[at]} | uint32_t{file[at + 1]} << 8 | uint32_t{file[at + 2]} << 16 |
           uint32_t{file[at + 3]} << 24;
  };
  EXPECT_EQ(file[0], 'B');
  EXPECT_EQ(file[1], 'M');
  EXPECT_EQ(le32(2), file.size());
  EXPECT_EQ(le32(6), 0u);
  EXPECT_EQ(le32(10), 118u);
  EXPECT_EQ(le32(14), 40u);
  EXPECT_EQ(le32(18), 7u);
  EXPECT_EQ(le32(22), 3u);
  EXPECT_EQ(le32(26), 1u | 8u << 16); // one plane, 8 bits
  EXPECT_EQ(le32(30), 0u);
  // Three rows of 8 bytes, padding included. With the 118 bytes before them the file is 142 bytes
  // long.
  EXPECT_EQ(le32(34), 24u);
  EXPECT_EQ(le32(38), 2835u);
  EXPECT_EQ(le32(42), 0xffffffffu);
  EXPECT_EQ(le32(46), 16u);
  EXPECT_EQ(le32(50), 0u);
  EXPECT_EQ(file[118 + 7], 0) << "padding is 0s";
  const Read r = read_whole(file);
  ASSERT_EQ(r.refusal, Refusal::ok);
  EXPECT_EQ(r.pixels, p.pixels);
  EXPECT_EQ(r.palette.entries, 16u);
  EXPECT_TRUE(std::equal(palette.bytes().begin(), palette.bytes().end(), r.palette.bytes().begin()));
  EXPECT_EQ(r.header.x_pixels_per_metre, 2835);
  EXPECT_EQ(r.header.y_pixels_per_metre, -1);
}

TEST(StandardWriter, RefusesWhatItCannotWrite) {
  const Bytes one_entry(4, 0);
  const Bytes full(1024, 0);
  // The 42 is a mark: a refused call must leave the output as it found it, which is checked after
  // the last refusal.
  Bytes out = {42};
  EXPECT_EQ(standard_header({0, 3, one_entry}, out), WriteCheck::bad_size);
  EXPECT_EQ(standard_header({3, kMaxSide + 1, one_entry}, out), WriteCheck::bad_size);
  EXPECT_EQ(standard_header({3, 3, {}}, out), WriteCheck::bad_palette);
  // Six bytes are one entry and a half, and a palette has to be made of whole entries of 4 bytes.
  EXPECT_EQ(standard_header({3, 3, std::span(full).first(6)}, out), WriteCheck::bad_palette);
  // 1028 bytes are 257 entries, one more than an 8-bit index can reach.
  const Bytes too_many(1028, 0);
  EXPECT_EQ(standard_header({3, 3, too_many}, out), WriteCheck::bad_palette);
  // 65536 x 65536 is 4 GiB of pixels: more than a 32-bit size counts.
  EXPECT_EQ(standard_header({kMaxSide, kMaxSide, full}, out), WriteCheck::too_large);
  EXPECT_EQ(out, Bytes{42});
  // 65535 x 65536 rows of 65536 bytes, and the headers, still fit.
  EXPECT_EQ(standard_header({kMaxSide - 1, kMaxSide - 1, full}, out), WriteCheck::ok);
  // The header and the palette are 54 + 1024 bytes. The size also shows that the old content was
  // replaced and not added to, and that the pixel rows are left to the caller.
  EXPECT_EQ(out.size(), 1078u);
}

} // namespace
