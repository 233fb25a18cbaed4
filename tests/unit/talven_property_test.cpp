// Whole mixing runs on thousands of seeded random pairs of every shape, files
// cut short included, with one thread and with several, against a plain
// model: the first input's header, then each row the mean of the two rows as
// the row buffers see them. The mean's fast and plain kernels are held to
// the same rows.
#include "kernels/mix.hpp"
#include "pass/bands.hpp"
#include "rows_reference.hpp"
#include "support.hpp"
#include "talven.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

namespace {

using testing_support::Bytes;

using testing_support::pick;

std::size_t random_width(std::mt19937& rng) {
  switch (pick(rng, 0, 6)) {
  case 0: return pick(rng, 0, 3);
  case 1: return 2 * pick(rng, 0, 511) + 1; // odd
  case 2: return 1024;                      // the widest row
  default: return pick(rng, 4, 64);
  }
}

std::size_t random_height(std::mt19937& rng, std::size_t width) {
  if (pick(rng, 0, 2) == 0) return pick(rng, 0, 2);
  return pick(rng, 3, static_cast<uint32_t>(std::min<std::size_t>(40, 20000 / (width + 1) + 3)));
}

// A valid input of the shape whose header's other fields are random, width and
// height with random high bits, and whose file is whole, longer, or cut short
// (never below the 1079 bytes the checks ask for).
Bytes random_input(std::mt19937& rng, std::size_t width, std::size_t height) {
  bmp::Record h = testing_support::make_header(0, 0);
  h.width = static_cast<int32_t>(static_cast<uint32_t>(width) | pick(rng, 0, 3) << 16);
  h.height = static_cast<int32_t>(static_cast<uint32_t>(height) | pick(rng, 0, 3) << 16);
  h.file_size = static_cast<int32_t>(rng());
  h.reserved = static_cast<int32_t>(rng());
  h.image_size = static_cast<int32_t>(rng());
  for (auto& b : h.palette) b = static_cast<uint8_t>(rng());
  Bytes pixels(width * height + pick(rng, 0, 3));
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  Bytes file = testing_support::image_file(h, pixels);
  if (file.size() < 1079) file.push_back(static_cast<uint8_t>(rng()));
  if (pick(rng, 0, 2) == 0) file.resize(pick(rng, 1079, static_cast<uint32_t>(file.size())));
  return file;
}

// A whole run on a and b, one thread and several, against the row model:
// the target, the progress, and both inputs left as they were.
void expect_run_as_model(const testing_support::Scratch& dir, const Bytes& a, const Bytes& b, std::size_t w,
                         std::size_t h, const std::string& shape) {
  testing_support::write_file(dir / "A.BMP", a);
  testing_support::write_file(dir / "B.BMP", b);
  const Bytes ra = rows_reference::rows_as_read(a, w, h), rb = rows_reference::rows_as_read(b, w, h);
  Bytes want = testing_support::header_of(a);
  for (std::size_t i = 0; i < ra.size(); ++i) want.push_back(static_cast<uint8_t>((ra[i] + rb[i]) / 2));
  for (const auto& variant : talven::kernels().runnable()) {
    Bytes mixed(ra.size());
    variant.table.mix_row(ra, rb, mixed);
    ASSERT_TRUE(std::equal(mixed.begin(), mixed.end(), want.begin() + 1078))
        << cpu::name_of(variant.set) << ", " << shape;
  }
  std::vector<std::string> progress;
  for (std::size_t row = 0; row < h; ++row) progress.push_back(std::to_string(row * 100 / h));

  for (const char* threads : testing_support::kThreadSettings) {
    testing_support::TestSystem sys;
    sys.env[bmp::kThreadsVariable] = threads;
    const std::string run = shape + ", " + threads + " threads";
    std::filesystem::remove(dir / "T.BMP"); // gone before each run, the target compared is that run's own
    ASSERT_EQ(testing_support::run_tool(talven::run, sys, "talven", {"a.bmp", "b.bmp", "t.bmp"}), 0) << run;
    ASSERT_EQ(testing_support::read_file(dir / "T.BMP"), want) << run;
    ASSERT_EQ(testing_support::progress_values(sys.out), progress) << run;
    ASSERT_EQ(testing_support::read_file(dir / "A.BMP"), a) << run;
    ASSERT_EQ(testing_support::read_file(dir / "B.BMP"), b) << run;
  }
}

TEST(TalvenProperty, WholeRunsEqualTheRowModel) {
  std::mt19937 rng(301);
  testing_support::Scratch dir;
  const auto variants = talven::kernels().runnable();
  for (int round = 0; round < 2000; ++round) {
    const std::size_t w = random_width(rng), h = random_height(rng, w);
    const Bytes a = random_input(rng, w, h), b = random_input(rng, w, h);
    // Whole runs take each variant of the kernels in turn.
    const auto set = variants[static_cast<std::size_t>(round) % variants.size()].set;
    talven::kernels().choose(std::string(cpu::name_of(set)));
    const std::string shape = std::to_string(w) + "x" + std::to_string(h) + " round " +
                              std::to_string(round) + ", " + std::string(cpu::name_of(set));
    ASSERT_NO_FATAL_FAILURE(expect_run_as_model(dir, a, b, w, h, shape));
  }
  talven::kernels().choose(std::nullopt);
}

// Taller images, whose rows fall into several bands, either input cut short
// anywhere.
TEST(TalvenProperty, ImagesOfManyBandsEqualTheRowModel) {
  std::mt19937 rng(303);
  testing_support::Scratch dir;
  for (int round = 0; round < 12; ++round) {
    const std::size_t w = pick(rng, 0, 1) == 0 ? 1024 : pick(rng, 300, 1024);
    const std::size_t h = pick(rng, 100, 1500);
    const Bytes a = random_input(rng, w, h), b = random_input(rng, w, h);
    const std::string shape = std::to_string(w) + "x" + std::to_string(h) + " round " + std::to_string(round);
    ASSERT_NO_FATAL_FAILURE(expect_run_as_model(dir, a, b, w, h, shape));
  }
}

TEST(TalvenProperty, SizesThatDifferOrRowsTooWideMakeNoTarget) {
  std::mt19937 rng(302);
  testing_support::Scratch dir;
  for (int round = 0; round < 500; ++round) {
    std::size_t w1 = random_width(rng), h1 = random_height(rng, w1), w2 = w1, h2 = h1;
    switch (pick(rng, 0, 2)) {
    case 0: w2 = w1 + pick(rng, 1, 5); break;
    case 1: h2 = h1 + pick(rng, 1, 5); break;
    default: w1 = w2 = pick(rng, 1025, 3000), h1 = h2 = pick(rng, 0, 2); break;
    }
    testing_support::write_file(dir / "A.BMP", random_input(rng, w1, h1));
    testing_support::write_file(dir / "B.BMP", random_input(rng, w2, h2));
    testing_support::TestSystem sys;
    const std::string shape = std::to_string(w1) + "x" + std::to_string(h1) + " and " + std::to_string(w2) +
                              "x" + std::to_string(h2);
    ASSERT_EQ(testing_support::run_tool(talven::run, sys, "talven", {"a.bmp", "b.bmp", "t.bmp"}), 1) << shape;
    ASSERT_EQ(sys.out, "\n Error in file size") << shape;
    ASSERT_EQ(dir.listing(), (std::vector<std::string>{"A.BMP", "B.BMP"})) << shape;
  }
}

} // namespace
