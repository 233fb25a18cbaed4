/*
 * Pins down the layout of the BMP record, the place of each pixel row and the order in which a
 * header is refused. The first test decodes bytes whose values tell their own offsets; the later
 * ones start from make_header's valid record and change single fields.
 */
#include "format/record.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <numeric>

namespace {

using bmp::InputCheck;

TEST(Record, FieldsSitAtTheirOffsetsLittleEndian) {
  bmp::RecordBytes raw{};
  std::iota(raw.begin(), raw.end(), uint8_t{0}); // byte i holds i mod 256
  const bmp::Record h = bmp::decode(raw);
  // The value expected of a 32-bit field at an offset, built from the byte pattern: offset 2 gives
  // 0x05040302.
  auto le32 = [&](int at) {
    return static_cast<int32_t>(uint32_t(at & 255) | uint32_t((at + 1) & 255) << 8 |
                                uint32_t((at + 2) & 255) << 16 | uint32_t((at + 3) & 255) << 24);
  };
  EXPECT_EQ(h.signature, 0x0100);
  EXPECT_EQ(h.file_size, le32(2));
  EXPECT_EQ(h.reserved, le32(6));
  EXPECT_EQ(h.data_offset, le32(10));
  EXPECT_EQ(h.info_size, le32(14));
  EXPECT_EQ(h.width, le32(18));
  EXPECT_EQ(h.height, le32(22));
  EXPECT_EQ(h.planes, 0x1b1a);
  EXPECT_EQ(h.bits_per_pixel, 0x1d1c);
  EXPECT_EQ(h.compression, le32(30));
  EXPECT_EQ(h.image_size, le32(34));
  EXPECT_EQ(h.resolution_and_counts[0], 38);
  EXPECT_EQ(h.resolution_and_counts[15], 53);
  EXPECT_EQ(h.palette[0], 54);
  // The last palette byte sits at 1077, which the pattern stores as 1077 - 1024 = 53.
  EXPECT_EQ(h.palette[1023], static_cast<uint8_t>(1077));
  // Comparing the whole record also covers the bytes between those checked one by one.
  EXPECT_EQ(bmp::encode(h), raw) << "decode and encode must be exact inverses";
}

TEST(Record, NegativeAndHighValuesRoundTrip) {
  bmp::Record h = testing_support::make_header(65539, -1);
  h.bits_per_pixel = -2;
  const bmp::Record back = bmp::decode(bmp::encode(h));
  EXPECT_EQ(back, h);
  // 65539 is 0x10003, whose low 16 bits are 3; in the same way -1 gives 65535.
  EXPECT_EQ(bmp::width16(back), 3);
  EXPECT_EQ(bmp::height16(back), 65535);
}

TEST(RowModel, RowsAreExactlyWidthBytesWithoutPadding) {
  EXPECT_EQ(bmp::row_offset(0, 6), 1078);
  // Rows padded to four bytes would put this one at 1086; without padding it is 1078 + 6.
  EXPECT_EQ(bmp::row_offset(1, 6), 1084);
  EXPECT_EQ(bmp::row_offset(1, 8), 1086);
  // This offset is above the signed 32-bit range, so row_offset has to calculate in 64 bits.
  EXPECT_EQ(bmp::row_offset(65534, 65535), 1078 + int64_t{65534} * 65535);
}

TEST(InputChecks, InTheirOrder) {
  const bmp::Record good = testing_support::make_header(4, 4);
  // Changes a copy, so no row of the table affects another.
  auto with = [&](auto change) {
    bmp::Record h = good;
    change(h);
    return h;
  };
  struct Row {
    const char* what;
    int64_t length;
    bmp::Record h;
    InputCheck want;
  };
  // Rows with two faults show the order: length comes before depth, and offset before depth. The
  // offset 66614 is 0x10000 + 1078, so a check of the low 16 bits alone would accept it.
  const Row rows[] = {
      {"record only", 1078, good, InputCheck::too_short},
      {"length unknown", -1, good, InputCheck::too_short},
      {"one pixel byte", 1079, good, InputCheck::ok},
      {"one byte, huge image", 1079, with([](auto& h) {
         // One pixel byte is enough even for 60000 x 60000: the length is not held against the
         // dimensions.
         h.width = 60000;
         h.height = 60000;
       }),
       InputCheck::ok},
      {"offset 66614", 5000, with([](auto& h) { h.data_offset = 66614; }), InputCheck::bad_offset},
      {"offset high bits", 5000, with([](auto& h) { h.data_offset = 0x10000 + 1078; }),
       InputCheck::bad_offset},
      {"small palette", 5000, with([](auto& h) { h.data_offset = 1078 - 4; }), InputCheck::bad_offset},
      {"24 bits", 5000, with([](auto& h) { h.bits_per_pixel = 24; }), InputCheck::bad_depth},
      {"short and bad depth", 10, with([](auto& h) { h.bits_per_pixel = 24; }), InputCheck::too_short},
      {"offset before depth", 5000, with([](auto& h) {
         h.bits_per_pixel = 24;
         h.data_offset = 0;
       }),
       InputCheck::bad_offset},
      {"compressed passes", 5000, with([](auto& h) { h.compression = 1; }), InputCheck::ok},
      {"signature ignored", 5000, with([](auto& h) {
         // Neither the signature nor the info size has a say in the result.
         h.signature = 0;
         h.info_size = 124;
       }),
       InputCheck::ok},
  };
  for (const auto& r : rows) EXPECT_EQ(bmp::check_header(r.length, r.h), r.want) << r.what;
}

} // namespace
