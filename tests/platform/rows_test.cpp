// Rows fetched and stored a run at a time must be exactly what one seek and
// one read (or write) per row gives, however the file is cut short.
#include "rows.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <random>

namespace {

using testing_support::Bytes;

class Rows : public ::testing::Test {
protected:
  testing_support::Scratch dir;
  testing_support::TestSystem sys;
};

TEST_F(Rows, RunsGiveWhatOneReadPerRowGives) {
  std::mt19937 rng(11);
  const uint16_t widths[] = {0, 1, 3, 1000, 1024, 2049, 65535};
  for (const uint16_t width : widths) {
    for (int trial = 0; trial < 6; ++trial) {
      const int32_t rows = static_cast<int32_t>(rng() % (width > 2000 ? 40 : 1500));
      const std::size_t full = 1078 + std::size_t{width} * static_cast<std::size_t>(rows);
      // Whole, a little short, cut mid-way, barely past the header, longer.
      const std::size_t cuts[] = {full, full - std::min<std::size_t>(full - 1078, 3),
                                  1078 + (full - 1078) / 2, 1079, full + 5000};
      const std::size_t length = cuts[trial % 5];
      Bytes file(length);
      for (auto& b : file) b = static_cast<uint8_t>(rng());
      testing_support::write_file(dir / "f", file);

      Bytes start(std::size_t{width} + 1);
      for (auto& b : start) b = static_cast<uint8_t>(rng());
      Bytes want_buf = start, got_buf = start;
      const auto h1 = sys.open_read("f");
      const auto h2 = sys.open_read("f");
      bmp::RowReader reader(sys, h2, width, rows, got_buf);
      for (int32_t j = 0; j < rows; ++j) {
        sys.seek(h1, bmp::row_offset(j, width));
        sys.read(h1, std::span(want_buf).first(width));
        const auto got = reader.row(j);
        ASSERT_TRUE(std::equal(got.begin(), got.end(), want_buf.begin(), want_buf.begin() + width))
            << "width " << width << " rows " << rows << " length " << length << " row " << j;
      }
      sys.close(h1);
      sys.close(h2);
    }
  }
}

// A zero-width image read through an empty row buffer (no storage at all),
// as korvane sizes its buffer to the width: nothing is copied anywhere.
TEST_F(Rows, ZeroWidthRowsNeedNoBuffer) {
  testing_support::write_file(dir / "f", Bytes(1080, 7));
  const auto h = sys.open_read("f");
  std::vector<uint8_t> none;
  bmp::RowReader reader(sys, h, 0, 3, none);
  for (int32_t j = 0; j < 3; ++j) EXPECT_TRUE(reader.row(j).empty()) << j;
  sys.close(h);
}

TEST_F(Rows, WriterStoresRowsInOrder) {
  for (const uint16_t width : {uint16_t{0}, uint16_t{7}, uint16_t{1024}, uint16_t{3000}}) {
    const auto h = sys.stage("out");
    sys.write(h, Bytes{9, 9}); // whatever came before stays before
    Bytes want{9, 9};
    {
      bmp::RowWriter writer(sys, h, width);
      for (int j = 0; j < 700; ++j) {
        const auto row = writer.next_row();
        for (std::size_t i = 0; i < row.size(); ++i)
          row[i] = static_cast<uint8_t>(j * 7 + static_cast<int>(i));
        want.insert(want.end(), row.begin(), row.end());
      }
    } // the last rows go out when the writer ends
    EXPECT_EQ(sys.commit(h), 0);
    EXPECT_EQ(testing_support::read_file(dir / "out"), want) << width;
  }
}

} // namespace
