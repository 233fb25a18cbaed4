// Whole rotation runs on thousands of seeded random batches of every shape
// class, files cut short and files passed over included, against the plain
// maps; and the algebra of turns through files, turned in place. The fast
// and plain maps are held to the same images.
#include "format/layout_notes.hpp"
#include "kernels/maps.hpp"
#include "mirtok.hpp"
#include "mirtok_reference.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <random>
#include <string>

namespace {

namespace fs = std::filesystem;
using mirtok::Turn;
using testing_support::Bytes;

constexpr std::size_t kMaxLength = 66614;

using testing_support::pick;

struct Sides {
  int32_t width = 0, height = 0;
};

Sides random_sides(std::mt19937& rng) {
  const auto side = [&] {
    return static_cast<int32_t>(pick(rng, 0, 3) == 0 ? pick(rng, 0, 2) : pick(rng, 3, 90));
  };
  switch (pick(rng, 0, 9)) {
  case 0: return {static_cast<int32_t>(pick(rng, 1, 65536)), 1};
  case 1: return {1, static_cast<int32_t>(pick(rng, 1, 65536))};
  case 2: return {256, 256};
  case 3:
    return {static_cast<int32_t>(pick(rng, 257, 1000)),
            static_cast<int32_t>(pick(rng, 257, 1000))}; // too many
  case 4: return {-static_cast<int32_t>(pick(rng, 1, 5)), side()};
  case 5: return {2 * side() + 1, 2 * side() + 1}; // odd
  default: return {side(), side()};
  }
}

// A file of the sides with random pixels and header fields; whole, longer,
// or cut anywhere, even inside the header.
Bytes random_file(std::mt19937& rng, Sides s) {
  bmp::Record h = testing_support::make_header(s.width, s.height);
  h.data_offset = static_cast<int32_t>(rng()); // not checked by this tool
  h.bits_per_pixel = static_cast<int16_t>(rng());
  for (auto& b : h.palette) b = static_cast<uint8_t>(rng());
  const std::size_t n = s.width > 0 && s.height > 0 && int64_t{s.width} * s.height <= 65536
                            ? static_cast<std::size_t>(s.width) * static_cast<std::size_t>(s.height)
                            : pick(rng, 0, 100);
  Bytes pixels(n + pick(rng, 0, 2));
  for (auto& p : pixels) p = static_cast<uint8_t>(rng());
  Bytes file = testing_support::image_file(h, pixels);
  if (pick(rng, 0, 2) == 0) file.resize(pick(rng, 0, static_cast<uint32_t>(file.size())));
  return file;
}

constexpr Turn kTurns[] = {Turn::left, Turn::right, Turn::horizontal, Turn::vertical};
constexpr const char* kLetters[] = {"L", "R", "H", "V"};

// What a run with turn writes for file, or nothing when it is passed over.
std::optional<Bytes> expected_output(Turn turn, const Bytes& file) {
  if (file.size() < bmp::kHeaderSize || file.size() > kMaxLength) return std::nullopt;
  bmp::Record h = bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(file.data(), bmp::kHeaderSize));
  if (h.width < 0 || h.height < 0 || int64_t{h.width} * h.height > 65536) return std::nullopt;
  mirtok_reference::Image source{h.width, h.height, testing_support::pixels_of(file)};
  source.pixels.resize(static_cast<std::size_t>(h.width) * static_cast<std::size_t>(h.height), 0);
  const mirtok_reference::Image out = mirtok_reference::reference(turn, source);
  for (const auto& variant : mirtok::kernels().runnable()) {
    Bytes mapped(source.pixels.size());
    mirtok::apply(variant.table, turn, source.pixels, mapped, h.width, h.height);
    EXPECT_EQ(mapped, out.pixels) << cpu::name_of(variant.set) << " " << h.width << "x" << h.height << " "
                                  << int(turn);
  }
  h.width = out.width;
  h.height = out.height;
  return testing_support::image_file(h, out.pixels);
}

TEST(MirtokProperty, EveryFileOfABatchComesOutAsTheMapOfItsOwnBytes) {
  std::mt19937 rng(50401);
  const auto variants = mirtok::kernels().runnable();
  for (int round = 0; round < 1500; ++round) {
    testing_support::Scratch dir;
    // Whole runs take each variant of the kernels in turn.
    const auto set = variants[static_cast<std::size_t>(round) % variants.size()].set;
    mirtok::kernels().choose(std::string(cpu::name_of(set)));
    const std::size_t t = pick(rng, 0, 3);
    std::vector<Bytes> files;
    for (uint32_t k = 0, n = pick(rng, 1, 4); k < n; ++k) {
      files.push_back(random_file(rng, random_sides(rng)));
      testing_support::write_file(dir / ("F" + std::to_string(k) + ".BMP"), files.back());
    }
    testing_support::TestSystem sys;
    ASSERT_EQ(testing_support::run_tool(mirtok::run, sys, "mirtok", {kLetters[t], "f*.bmp", "out"}), 0)
        << round;
    ASSERT_EQ(sys.out, "") << round;
    for (std::size_t k = 0; k < files.size(); ++k) {
      const std::string name = "F" + std::to_string(k);
      const auto want = expected_output(kTurns[t], files[k]);
      const std::string what = name + " of " + std::to_string(files[k].size()) + " bytes, " + kLetters[t] +
                               ", round " + std::to_string(round) + ", " + std::string(cpu::name_of(set));
      ASSERT_EQ(fs::exists(dir / (name + ".out")), want.has_value()) << what;
      if (want) {
        ASSERT_EQ(testing_support::read_file(dir / (name + ".out")), *want) << what;
      }
      ASSERT_EQ(testing_support::read_file(dir / (name + ".BMP")), files[k]) << what;
    }
  }
  mirtok::kernels().choose(std::nullopt);
}

// Turns in place, one run after another, on random images, cut short ones
// included: the first run fills in the zeros, and from then on the algebra
// holds byte for byte, header included.
TEST(MirtokProperty, TurnsComposeThroughFiles) {
  std::mt19937 rng(50402);
  testing_support::Scratch dir;
  for (int round = 0; round < 400; ++round) {
    Sides s = random_sides(rng);
    if (s.width < 0 || int64_t{s.width} * s.height > 65536) s = {3, 5};
    Bytes file = random_file(rng, s);
    if (file.size() < bmp::kHeaderSize) file = testing_support::image_file(s.width, s.height, {});
    if (file.size() > kMaxLength) file.resize(kMaxLength);
    // In place only a file that this layout reads as it was written is turned.
    const auto head = std::span<const uint8_t, bmp::kHeaderSize>(file.data(), bmp::kHeaderSize);
    if (!notes::on_misread("mirtok", "P.BMP", head, static_cast<int64_t>(file.size()), bmp::decode(head))
             .empty()) {
      bmp::Record h = bmp::decode(head);
      h.data_offset = static_cast<int32_t>(bmp::kHeaderSize);
      h.bits_per_pixel = 8;
      const bmp::RecordBytes fixed = bmp::encode(h);
      std::copy(fixed.begin(), fixed.end(), file.begin());
      // Nor a length that rows padded to four bytes would have.
      file.resize(std::min(file.size(), bmp::kHeaderSize + static_cast<std::size_t>(h.width) *
                                                               static_cast<std::size_t>(h.height)));
    }
    const auto turn_in_place = [&](const char* letter) {
      testing_support::TestSystem sys;
      EXPECT_EQ(testing_support::run_tool(mirtok::run, sys, "mirtok", {letter, "P.BMP", "BMP"}), 0);
      return testing_support::read_file(dir / "P.BMP");
    };
    const auto through = [&](std::initializer_list<const char*> letters) {
      testing_support::write_file(dir / "P.BMP", file);
      Bytes out;
      for (const char* l : letters) out = turn_in_place(l);
      return out;
    };
    const Bytes start = through({"V", "V"}); // the file as a whole image: zeros for what it lacked
    const std::string what =
        std::to_string(s.width) + "x" + std::to_string(s.height) + ", round " + std::to_string(round);
    ASSERT_EQ(start, *expected_output(Turn::vertical, *expected_output(Turn::vertical, file))) << what;
    ASSERT_EQ(through({"R", "R", "R", "R"}), start) << what;
    ASSERT_EQ(through({"L", "L", "L", "L"}), start) << what;
    ASSERT_EQ(through({"R", "L"}), start) << what;
    ASSERT_EQ(through({"H", "H"}), start) << what;
    ASSERT_EQ(through({"R", "R"}), through({"H", "V"})) << what;
    ASSERT_EQ(dir.listing(), std::vector<std::string>{"P.BMP"}) << what;
  }
}

} // namespace
