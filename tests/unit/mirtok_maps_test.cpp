// The four pixel maps, every variant the processor has: the worked example, the one-row
// picture, the algebra of turns and mirrors, and both against the definition.
#include "cpu/features.hpp"
#include "kernels/maps.hpp"
#include "mirtok_reference.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

using mirtok::Turn;
using mirtok_reference::Image;
using mirtok_reference::reference;
using Pixels = std::vector<uint8_t>;

struct Path {
  std::string name;
  mirtok::KernelTable table;
};

// Every variant of the maps the processor has, each held to the same rules,
// so that none can go wrong unseen on any processor.
std::vector<Path> paths() {
  std::vector<Path> found;
  for (const auto& variant : mirtok::kernels().runnable())
    found.push_back({std::string(cpu::name_of(variant.set)), variant.table});
  return found;
}
const std::vector<Path> kPaths = paths();

// The map by the variant the tool runs, or by the table given.
Image mapped(Turn turn, const Image& in, const mirtok::KernelTable* table = nullptr) {
  Image out{in.width, in.height, Pixels(in.pixels.size(), 0xEE)};
  if (table != nullptr)
    mirtok::apply(*table, turn, in.pixels, out.pixels, in.width, in.height);
  else
    mirtok::apply(turn, in.pixels, out.pixels, in.width, in.height);
  if (mirtok::exchanges_sides(turn)) std::swap(out.width, out.height);
  return out;
}

Image from_text(int32_t width, int32_t height, const std::string& s) {
  return {width, height, Pixels(s.begin(), s.end())};
}

Image random_image(std::mt19937& rng, int32_t width, int32_t height) {
  Image im{width, height, Pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height))};
  for (auto& p : im.pixels) p = static_cast<uint8_t>(rng());
  return im;
}

// Shapes without symmetry, thin ones and ones that straddle the tile size.
std::vector<Image> test_shapes() {
  std::mt19937 rng(4);
  std::vector<Image> shapes{from_text(6, 5,
                                      "X....."
                                      "X....."
                                      "XXXX.."
                                      "X....."
                                      "XXXXX."), // an F, stored bottom-up
                            random_image(rng, 1, 1),
                            random_image(rng, 1, 7),
                            random_image(rng, 7, 1),
                            random_image(rng, 3, 2),
                            random_image(rng, 33, 31),
                            random_image(rng, 50, 20), // three 16-wide columns of blocks and a rest
                            random_image(rng, 64, 65),
                            random_image(rng, 16, 16), // one block; then last blocks that overlap
                            random_image(rng, 17, 16),
                            random_image(rng, 16, 17),
                            random_image(rng, 15, 40),
                            random_image(rng, 16, 64), // one block of 16 x 64; then last ones that overlap
                            random_image(rng, 17, 65),
                            random_image(rng, 130, 127),
                            random_image(rng, 40, 63), // short of a 64-row block
                            random_image(rng, 64, 2),  // rows of one 64-byte run; then with a tail
                            random_image(rng, 65, 3),
                            random_image(rng, 129, 2),
                            random_image(rng, 4097, 65),
                            random_image(rng, 254, 256),
                            random_image(rng, 256, 256),
                            random_image(rng, 65536, 1),
                            random_image(rng, 1, 65536)};
  return shapes;
}

TEST(Maps, WorkedExample) {
  // Top row a b c, bottom row d e f; stored bottom row first.
  const Image source = from_text(3, 2, "defabc");
  const struct {
    Turn turn;
    Image expected;
  } rows[] = {
      {Turn::right, from_text(2, 3, "fcebda")},
      {Turn::left, from_text(2, 3, "adbecf")},
      {Turn::horizontal, from_text(3, 2, "fedcba")},
      {Turn::vertical, from_text(3, 2, "abcdef")},
  };
  for (const auto& path : kPaths)
    for (const auto& row : rows)
      EXPECT_EQ(mapped(row.turn, source, &path.table), row.expected) << path.name << " " << int(row.turn);
}

TEST(Maps, OneRowPicture) {
  const Image source = from_text(3, 1, "abc");
  for (const auto& path : kPaths) {
    EXPECT_EQ(mapped(Turn::right, source, &path.table), from_text(1, 3, "cba")) << path.name;
    EXPECT_EQ(mapped(Turn::left, source, &path.table), from_text(1, 3, "abc")) << path.name;
  }
}

TEST(Maps, ZeroSideCopiesNothing) {
  Pixels target(4, 0xEE);
  for (const auto& path : kPaths)
    for (Turn t : {Turn::left, Turn::right, Turn::horizontal, Turn::vertical}) {
      mirtok::apply(path.table, t, Pixels(4, 1), target, 0, 4);
      mirtok::apply(path.table, t, Pixels(4, 1), target, 4, 0);
    }
  EXPECT_EQ(target, Pixels(4, 0xEE));
}

TEST(Maps, WritesOnlyTheImagesPartOfTheTarget) {
  const Image source = from_text(3, 2, "defabc");
  for (const auto& path : kPaths)
    for (Turn t : {Turn::left, Turn::right, Turn::horizontal, Turn::vertical}) {
      Pixels target(9, 0xEE);
      mirtok::apply(path.table, t, source.pixels, target, 3, 2);
      EXPECT_EQ(Pixels(target.begin() + 6, target.end()), Pixels(3, 0xEE)) << path.name << " " << int(t);
    }
}

TEST(Maps, TurnsAndMirrorsComposeAsExpected) {
  for (const Image& src : test_shapes()) {
    const std::string shape = std::to_string(src.width) + "x" + std::to_string(src.height);
    auto times = [&](Turn t, int n) {
      Image im = src;
      for (int k = 0; k < n; ++k) im = mapped(t, im);
      return im;
    };
    EXPECT_EQ(times(Turn::right, 4), src) << shape;
    EXPECT_EQ(times(Turn::left, 4), src) << shape;
    EXPECT_EQ(mapped(Turn::left, mapped(Turn::right, src)), src) << shape;
    EXPECT_EQ(times(Turn::horizontal, 2), src) << shape;
    EXPECT_EQ(times(Turn::vertical, 2), src) << shape;
    EXPECT_EQ(times(Turn::right, 2), mapped(Turn::vertical, mapped(Turn::horizontal, src))) << shape;
    if (src.pixels.size() > 1) {
      EXPECT_NE(times(Turn::right, 1), src) << shape << " must not hide a wrong turn";
    }
  }
}

TEST(Maps, FastAndPlainMapsEqualTheirDefinition) {
  for (const auto& path : kPaths)
    for (const Image& src : test_shapes())
      for (Turn t : {Turn::left, Turn::right, Turn::horizontal, Turn::vertical})
        ASSERT_EQ(mapped(t, src, &path.table), reference(t, src))
            << path.name << " " << src.width << "x" << src.height << " " << int(t);
}

// Every side up to 130 against the other's cases around the blocks' sides (16
// and 64), each variant to its definition.
TEST(Maps, EveryVariantEqualsTheDefinitionOnEverySideUpTo130) {
  std::mt19937 rng(130);
  for (int32_t side = 1; side <= 130; ++side)
    for (const int32_t other : {1, 16, 17, 64, 65}) {
      for (const Image& src : {random_image(rng, side, other), random_image(rng, other, side)})
        for (const auto& path : kPaths)
          for (Turn t : {Turn::left, Turn::right, Turn::horizontal})
            ASSERT_EQ(mapped(t, src, &path.table), reference(t, src))
                << path.name << " " << src.width << "x" << src.height << " " << int(t);
    }
}

TEST(Maps, OptionLetters) {
  EXPECT_EQ(mirtok::turn_for('L'), Turn::left);
  EXPECT_EQ(mirtok::turn_for('R'), Turn::right);
  EXPECT_EQ(mirtok::turn_for('H'), Turn::horizontal);
  EXPECT_EQ(mirtok::turn_for('V'), Turn::vertical);
  for (char c : {'l', 'X', '\0', ' '}) EXPECT_FALSE(mirtok::turn_for(c).has_value()) << int(c);
}

// The tests above run every variant of the table the processor has: none
// may be missing (kernel_choice_test.cpp holds the table to the build).
TEST(KernelChoice, EveryVariantOfTheMapsTheProcessorHasIsRun) {
  std::vector<std::string> names;
  names.reserve(kPaths.size());
  for (const auto& path : kPaths) names.push_back(path.name);
  std::vector<std::string> expected;
  for (const auto& variant : mirtok::kernels().built())
    if (cpu::has(variant.set)) expected.emplace_back(cpu::name_of(variant.set));
  EXPECT_EQ(names, expected);
}

} // namespace
