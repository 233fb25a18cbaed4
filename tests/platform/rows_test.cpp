// Rows fetched a block at a time must be exactly what one seek and one read
// per row into a row buffer gives, however the file is cut short and
// wherever the blocks begin and end.
#include "format/rows.hpp"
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

TEST_F(Rows, BlocksGiveWhatOneReadPerRowGives) {
  std::mt19937 rng(11);
  const uint16_t widths[] = {1, 3, 1000, 1024, 2049, 65535};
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

      // The row buffer as it was before the first row, then each row as read.
      Bytes want_buf(std::size_t{width} + 1);
      for (auto& b : want_buf) b = static_cast<uint8_t>(rng());
      Bytes block(want_buf.begin(), want_buf.begin() + width);
      const auto h1 = sys.open_read("f");
      const auto h2 = sys.open_read("f");
      for (int32_t first = 0; first < rows;) {
        const auto n =
            static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(rng() % 70) + 1, rows - first));
        // The row before the block leads it; the rows after it are garbage.
        block.resize(std::size_t{width} * static_cast<std::size_t>(n + 1));
        for (std::size_t i = width; i < block.size(); ++i) block[i] = static_cast<uint8_t>(rng());
        bmp::read_rows(sys, h2, first, width, block);
        for (int32_t j = first; j < first + n; ++j) {
          sys.seek(h1, bmp::row_offset(j, width));
          sys.read(h1, std::span(want_buf).first(width));
          const auto got = block.begin() + static_cast<std::ptrdiff_t>(width) * (j - first + 1);
          ASSERT_TRUE(std::equal(got, got + width, want_buf.begin()))
              << "width " << width << " rows " << rows << " length " << length << " row " << j;
        }
        std::copy(block.end() - width, block.end(), block.begin()); // the last row leads the next block
        first += n;
      }
      sys.close(h1);
      sys.close(h2);
    }
  }
}

} // namespace
