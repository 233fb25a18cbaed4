// A whole korvane run on an image of more than 2^31 bytes, its outputs known
// by their digests as an x86-64 build writes them: on a 32-bit processor
// every offset past 2 GB must still reach its own row. The input is sparse,
// a few rows of pixels (at the start, around the 2 GB mark, at the end) in a
// file of zeros, but the outputs are written whole, over 4 GB of them, and
// under an emulator the run takes minutes: it runs only when
// BMPTOOLS_LARGE_IMAGE is set (BMPTOOLS_LARGE_IMAGE=1 ctest --preset i686 -R LargeImage).
#include "support.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

constexpr int32_t kWidth = 65535;
constexpr int32_t kHeight = 33000;
constexpr int64_t kRecord = 1078;

// FNV-1a over the file's 8-byte words, each read as little-endian (the tail
// padded with zeros), so that every processor gets the same digest without
// holding the file in memory.
uint64_t digest_of_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::vector<char> block(std::size_t{1} << 20);
  uint64_t h = 0xcbf29ce484222325u;
  while (in) {
    in.read(block.data(), static_cast<std::streamsize>(block.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    for (std::size_t i = 0; i < got; i += 8) {
      uint64_t word = 0;
      for (std::size_t k = 0; k < 8 && i + k < got; ++k)
        word |= uint64_t{static_cast<unsigned char>(block[i + k])} << (8 * k);
      h = (h ^ word) * 0x100000001b3u;
    }
  }
  return h;
}

TEST(LargeImage, KorvaneOnMoreThanTwoGigabytesWritesTheSameBytesEverywhere) {
  if (std::getenv("BMPTOOLS_LARGE_IMAGE") == nullptr) GTEST_SKIP() << "set BMPTOOLS_LARGE_IMAGE to run it";
  Scratch dir;
  {
    const Bytes record = image_file(make_header(kWidth, kHeight), {});
    std::ofstream out(dir / "big.bmp", std::ios::binary);
    out.write(reinterpret_cast<const char*>(record.data()), static_cast<std::streamsize>(record.size()));
    std::vector<int32_t> rows{0, 1, 2, kHeight - 3, kHeight - 2, kHeight - 1};
    // 2^31 falls in row 32768.
    for (int32_t r = 32760; r < 32780; ++r) rows.push_back(r);
    for (const int32_t r : rows) {
      const Bytes pixels = random_pixels(kWidth, static_cast<uint32_t>(r));
      out.seekp(static_cast<std::streamoff>(kRecord + int64_t{r} * kWidth));
      out.write(reinterpret_cast<const char*>(pixels.data()), kWidth);
    }
    // The file ends where the last row does, without writing the gap.
    ASSERT_TRUE(out.good());
  }
  const auto size = static_cast<std::uintmax_t>(kRecord + int64_t{kWidth} * kHeight);
  ASSERT_EQ(fs::file_size(dir / "big.bmp"), size);

  const Outcome o = run_binary(tool_path("korvane"), {"1", "big.bmp"}, dir.path());
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  for (const char* output : {"BIG.RLE", "BIG.DIB"}) EXPECT_EQ(fs::file_size(dir / output), size) << output;
  EXPECT_EQ(digest_of_file(dir / "BIG.RLE"), 0xc62792bd3cb89bfeu) << "the edge map";
  EXPECT_EQ(digest_of_file(dir / "BIG.DIB"), 0xff24eebd53e7b547u) << "the smoothed image";
}

} // namespace
