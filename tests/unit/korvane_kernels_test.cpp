#include "cpu/variants.hpp"
#include "kernels/edge.hpp"
#include "kernels/edge_smooth.hpp"
#include "kernels/smoothing.hpp"
#include "korvane_passes.hpp"
#include "korvane_reference.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <initializer_list>
#include <random>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

using korvane_passes::run_kernels;
using korvane_passes::variants;
using korvane_passes::weights_of;

TEST(EdgeValue, IsLargestKWithThirtyTwoKSquaredAtMostSForEverySquare) {
  for (uint32_t square_sum = 0; square_sum <= 0xffff; ++square_sum) {
    const uint8_t k = korvane::edge_from_square(static_cast<uint16_t>(square_sum));
    ASSERT_EQ(k, static_cast<uint8_t>(std::trunc(std::sqrt(square_sum / 2.0) / 4.0))) << "S = " << square_sum;
    ASSERT_LE(32u * k * k, square_sum) << "S = " << square_sum;
    ASSERT_GT(32u * (k + 1u) * (k + 1u), square_sum) << "S = " << square_sum;
  }
  EXPECT_EQ(korvane::edge_from_square(65535), 45);
}

struct EdgeCase {
  std::string name;
  int width, height;
  Bytes pixels, edge;
};

TEST(EdgeValue, WorkedExamples) {
  const std::vector<EdgeCase> cases{
      {"one pixel", 1, 1, {200}, {0}},
      {"one row 10 20", 2, 1, {10, 20}, {7, 3}},
      {"4x3 of 10", 4, 3, Bytes(12, 10), {7, 7, 7, 7, 7, 0, 0, 7, 7, 7, 7, 7}},
      // square_sum wraps: a difference of 1020 alone gives 57360.
      {"4x3 of 255", 4, 3, Bytes(12, 255), {41, 42, 42, 41, 42, 0, 0, 42, 41, 42, 42, 41}},
      // Middle row: horizontal differences of +-256 square to 0.
      {"3x3 first column 0", 3, 3, {0, 64, 64, 0, 64, 64, 0, 64, 64}, {35, 16, 16, 0, 0, 0, 35, 16, 16}},
  };
  for (const auto& c : cases) {
    for (int mode = 1; mode <= 6; ++mode)
      for (const auto& variant : variants())
        EXPECT_EQ(run_kernels(c.pixels, c.width, c.height, mode, variant).edge, c.edge)
            << c.name << " (" << variant.name << ")";
    EXPECT_EQ(korvane_reference::process(c.pixels, c.width, c.height, 1).edge, c.edge)
        << c.name << " (model)";
  }
}

struct SmoothCase {
  std::string name;
  int width, height, mode;
  Bytes pixels, smoothed;
};

TEST(Smoothing, WorkedExamples) {
  const std::vector<SmoothCase> cases{
      {"10 20 mode 1", 2, 1, 1, {10, 20}, {20, 10}},
      {"10 20 mode 3", 2, 1, 3, {10, 20}, {20, 10}},
      {"10 20 30 mode 1", 3, 1, 1, {10, 20, 30}, {20, 20, 20}},
      {"10 20 30 mode 2", 3, 1, 2, {10, 20, 30}, {15, 20, 25}},
      {"one column 10 20 30 mode 2", 1, 3, 2, {10, 20, 30}, {15, 20, 25}},
      {"2x2 exact half goes up", 2, 2, 2, {2, 0, 0, 0}, {1, 1, 1, 1}},
      {"3x3 4 in the middle mode 2", 3, 3, 2, {0, 0, 0, 0, 4, 0, 0, 0, 0}, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {"3x3 7 in the middle mode 6", 3, 3, 6, {0, 0, 0, 0, 7, 0, 0, 0, 0}, {1, 1, 1, 1, 2, 1, 1, 1, 1}},
      {"3x3 1..9 mode 3", 3, 3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9}, {4, 4, 4, 5, 5, 6, 6, 7, 7}},
      // A lone pixel in modes 1 and 3 has no weight at all: it stays itself.
      {"one pixel mode 1", 1, 1, 1, {77}, {77}},
      {"one pixel mode 2", 1, 1, 2, {77}, {77}},
      {"one pixel mode 3", 1, 1, 3, {77}, {77}},
      {"one pixel mode 6", 1, 1, 6, {77}, {77}},
  };
  for (const auto& c : cases) {
    for (const auto& variant : variants())
      EXPECT_EQ(run_kernels(c.pixels, c.width, c.height, c.mode, variant).smoothed, c.smoothed)
          << c.name << " (" << variant.name << ")";
    EXPECT_EQ(korvane_reference::process(c.pixels, c.width, c.height, c.mode).smoothed, c.smoothed)
        << c.name << " (model)";
  }
}

TEST(Smoothing, OneValueEverywhereComesOutUnchangedInEveryMode) {
  for (int mode = 1; mode <= 6; ++mode)
    for (const auto& [w, h] : {std::pair{1, 1}, {1, 4}, {5, 1}, {2, 2}, {6, 5}})
      for (const uint8_t v : {uint8_t{0}, uint8_t{1}, uint8_t{128}, uint8_t{255}}) {
        const Bytes img(static_cast<std::size_t>(w * h), v);
        for (const auto& variant : variants())
          EXPECT_EQ(run_kernels(img, w, h, mode, variant).smoothed, img)
              << variant.name << ", mode " << mode << " " << w << "x" << h;
      }
}

struct MeanCase {
  uint16_t weighted_sum, weight_total;
  uint8_t pixel, mean;
};

TEST(Smoothing, RoundingRule) {
  const std::vector<MeanCase> cases{
      {2, 4, 0, 1},     // an exact half goes up
      {1, 4, 0, 0},     //
      {4, 9, 0, 1},     // odd sum: a little under one half goes up too
      {3, 9, 0, 0},     //
      {7, 5, 0, 2},     //
      {200, 1, 0, 200}, // the threshold wraps to 65535: never raised
      {0, 0, 93, 93},   // no weight: the pixel itself
      {4080, 16, 0, 255},
  };
  for (const auto& c : cases)
    EXPECT_EQ(korvane::rounded_mean(c.weighted_sum, c.weight_total, c.pixel), c.mean)
        << c.weighted_sum << " / " << c.weight_total;
}

TEST(Smoothing, MultiplyShiftEqualsRoundedMeanForEveryInnerSum) {
  for (uint16_t weight_total = 2; weight_total <= 16; ++weight_total) {
    const korvane::Divisor d = korvane::divisor_for(weight_total);
    for (uint16_t weighted_sum = 0; weighted_sum <= 4080; ++weighted_sum)
      ASSERT_EQ(korvane::divide(weighted_sum, d), korvane::rounded_mean(weighted_sum, weight_total, 0))
          << weighted_sum << " / " << weight_total;
  }
  // The row code relies on columns with both side neighbours never weighing below 2.
  for (int mode = 1; mode <= 6; ++mode)
    for (uint16_t rows = 0; rows <= 2; ++rows) EXPECT_GE(korvane::weight_sum(weights_of(mode), rows, 2), 2);
}

// Random pixels of a palette of 256 or 2 entries: two-level images of 0 and
// 255 reach the wrapped squares often.
Bytes random_image(std::mt19937& rng, std::size_t size, int palette) {
  Bytes img(size);
  for (auto& p : img) p = static_cast<uint8_t>(palette == 2 ? (rng() & 1u) * 255u : rng() & 255u);
  return img;
}

TEST(KorvaneKernels, MatchThePerPixelModelOnRandomImages) {
  std::mt19937 rng(20050206);
  // Every width up to 130 meets each split of the vectorised rows into whole
  // registers (of 16 to 64 columns), pairs of them and a plain or overlapping
  // tail; wide rows meet long runs of all.
  std::vector<int> widths(131);
  for (int w = 0; w <= 130; ++w) widths[static_cast<std::size_t>(w)] = w;
  widths.insert(widths.end(), {2049, 2051, 4097});
  for (const int w : widths)
    for (const int h : {0, 1, 2, 3, 5})
      for (int mode = 1; mode <= 6; ++mode)
        for (const int palette : {256, 2}) {
          const Bytes img =
              random_image(rng, static_cast<std::size_t>(w) * static_cast<std::size_t>(h), palette);
          const auto model = korvane_reference::process(img, w, h, mode);
          for (const auto& variant : variants()) {
            const auto got = run_kernels(img, w, h, mode, variant);
            ASSERT_EQ(got.edge, model.edge) << variant.name << ", " << w << "x" << h << " mode " << mode;
            ASSERT_EQ(got.smoothed, model.smoothed)
                << variant.name << ", " << w << "x" << h << " mode " << mode;
          }
        }
}

// Every root through each variant: random rows, alternately of any bytes and
// of 0 and 255 only (which reach the wrapped squares), until every value of
// square_sum >> 5 (all that a root depends on) has been met; each result must equal
// edge_from_square of its window's square_sum.
TEST(KorvaneKernels, EdgeEqualsTheRootOfEachWindowsSquare) {
  for (const auto& variant : variants()) {
    std::mt19937 rng(45);
    constexpr std::size_t kWidth = 4099; // whole blocks and an overlapping last one
    Bytes above(kWidth + 2, 0), current(kWidth + 2, 0), below(kWidth + 2, 0), edge(kWidth), smoothed(kWidth);
    std::vector<bool> seen(2048, false);
    for (int round = 0; round < 400; ++round) {
      for (auto* row : {&above, &current, &below})
        for (std::size_t i = 1; i <= kWidth; ++i)
          (*row)[i] = static_cast<uint8_t>(round % 2 == 0 ? rng() & 255u : (rng() & 1u) * 255u);
      variant.row(above, current, below, {true, true}, weights_of(6), edge, smoothed);
      for (std::size_t column = 1; column <= kWidth; ++column) {
        const int above_left = above[column - 1], above_mid = above[column], above_right = above[column + 1],
                  left = current[column - 1], right = current[column + 1];
        const int below_left = below[column - 1], below_mid = below[column], below_right = below[column + 1];
        const int centre =
            (2 * below_mid + below_left + below_right) - (2 * above_mid + above_left + above_right);
        const int across = (2 * right + above_right + below_right) - (2 * left + above_left + below_left);
        const auto square_sum =
            static_cast<uint16_t>(static_cast<unsigned>(centre * centre + across * across) & 0xffffu);
        seen[square_sum >> 5] = true;
        ASSERT_EQ(edge[column - 1], korvane::edge_from_square(square_sum))
            << variant.name << ", column " << column << " round " << round;
      }
    }
    // Each root depends on square_sum >> 5 alone: all of its 2048 values were met.
    for (std::size_t scaled = 0; scaled < seen.size(); ++scaled)
      EXPECT_TRUE(seen[scaled]) << variant.name << ": S >> 5 = " << scaled << " never met";
  }
}

TEST(KorvaneKernels, WriteOnlyTheirRow) {
  const Bytes above(6, 9), current(6, 9), below(6, 9);
  Bytes out(6, 99);
  korvane::edge_row(above, current, below, std::span(out).first(4));
  EXPECT_EQ(out[4], 99);
  EXPECT_EQ(out[5], 99);
  korvane::smooth_row(above, current, below, {true, true}, weights_of(2), std::span(out).first(4));
  EXPECT_EQ(out[4], 99);
  EXPECT_EQ(out[5], 99);
  // Every variant, on rows short of a block and long enough for its blocks.
  for (const auto& variant : variants())
    for (const std::size_t width : std::initializer_list<std::size_t>{4, 16, 17, 32, 33, 40, 64, 65, 100}) {
      const Bytes up(width + 2, 9), mid(width + 2, 9), down(width + 2, 9);
      Bytes edge(width + 2, 99), smoothed(width + 2, 99);
      variant.row(up, mid, down, {true, true}, weights_of(2), std::span(edge).first(width),
                  std::span(smoothed).first(width));
      for (const Bytes* o : {&edge, &smoothed}) {
        EXPECT_EQ((*o)[width], 99) << variant.name << " " << width;
        EXPECT_EQ((*o)[width + 1], 99) << variant.name << " " << width;
      }
    }
}

// The tests above run every variant of the table the processor has: none may
// be missing (kernel_choice_test.cpp holds the table to the build).
TEST(KernelChoice, EveryVariantTheProcessorHasIsRun) {
  std::vector<std::string> names;
  for (const auto& variant : variants()) names.emplace_back(variant.name);
  std::vector<std::string> expected;
  for (const auto& variant : korvane::kernels().built())
    if (cpu::has(variant.set)) expected.emplace_back(cpu::name_of(variant.set));
  EXPECT_EQ(names, expected);
}

} // namespace
