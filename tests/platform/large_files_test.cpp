// Files past 2 GB and 4 GB through the System interface, in a sparse file
// that takes no space for its gaps: where an offset passes through 32 bits
// (a 32-bit off_t, a cast to long on Windows), it wraps, and the bytes land
// at the wrong place or the call fails.
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>

namespace {

using testing_support::Bytes;

constexpr int64_t kPast2G = (int64_t{1} << 31) + 5;
constexpr int64_t kPast4G = (int64_t{1} << 32) + 7;

// Reads up to count bytes at offset through h; fewer where the file ends.
Bytes read_at(platform::System& sys, platform::Handle h, int64_t offset, std::size_t count) {
  Bytes got(count, 0xee);
  EXPECT_EQ(sys.seek(h, offset), offset);
  got.resize(static_cast<std::size_t>(std::max<int64_t>(sys.read(h, got), 0)));
  return got;
}

TEST(LargeFiles, WritesAndReadsPastTwoAndFourGigabytes) {
  testing_support::Scratch dir;
  testing_support::TestSystem sys;
  const struct {
    int64_t offset;
    Bytes bytes;
  } pieces[] = {{0, {1, 2, 3}}, {kPast4G, {8, 9}}, {kPast2G, {4, 5, 6, 7}}};

  const auto staged = sys.stage("big");
  ASSERT_GE(staged, 0);
  for (const auto& piece : pieces) {
    EXPECT_EQ(sys.seek(staged, piece.offset), piece.offset);
    EXPECT_EQ(sys.write(staged, piece.bytes), static_cast<int64_t>(piece.bytes.size()));
  }
  ASSERT_EQ(sys.commit(staged), 0);

  const auto h = sys.open_update("big");
  ASSERT_GE(h, 0);
  EXPECT_EQ(sys.length(h), kPast4G + 2);
  for (const auto& piece : pieces) {
    EXPECT_EQ(read_at(sys, h, piece.offset, piece.bytes.size()), piece.bytes) << piece.offset;
  }
  // The gaps read as zeros, up to the bytes after them.
  EXPECT_EQ(read_at(sys, h, kPast2G - 2, 3), (Bytes{0, 0, 4}));
  EXPECT_EQ(read_at(sys, h, kPast4G - 2, 3), (Bytes{0, 0, 8}));
  EXPECT_EQ(read_at(sys, h, kPast4G, 3), (Bytes{8, 9})) << "the end";
  EXPECT_EQ(read_at(sys, h, kPast4G + 2, 1), Bytes{}) << "at the end";

  // A file opened for update takes writes there too, and keeps the rest.
  EXPECT_EQ(sys.seek(h, kPast2G - 1), kPast2G - 1);
  EXPECT_EQ(sys.write(h, Bytes{0xaa}), 1);
  EXPECT_EQ(sys.seek(h, kPast4G + 2), kPast4G + 2);
  EXPECT_EQ(sys.write(h, Bytes{0xbb}), 1);
  EXPECT_EQ(sys.close(h), 0);

  const auto r = sys.open_read("big");
  ASSERT_GE(r, 0);
  EXPECT_EQ(sys.length(r), kPast4G + 3);
  EXPECT_EQ(read_at(sys, r, kPast2G - 1, 6), (Bytes{0xaa, 4, 5, 6, 7, 0}));
  EXPECT_EQ(read_at(sys, r, kPast4G - 1, 5), (Bytes{0, 8, 9, 0xbb}));
  EXPECT_EQ(read_at(sys, r, 0, 4), (Bytes{1, 2, 3, 0}));
  EXPECT_EQ(sys.close(r), 0);

  // The folder is listed, the large file found by a search.
  platform::SearchState search;
  ASSERT_EQ(sys.first_match("b*", search), 0);
  EXPECT_EQ(search.name, "big");
}

} // namespace
