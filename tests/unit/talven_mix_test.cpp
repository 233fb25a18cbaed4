#include "cpu/features.hpp"
#include "kernels/mix.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

namespace {

using Mix = talven::MixRow*;

struct Path {
  std::string name;
  Mix mix;
};

// Every variant of the mean the processor has, each held to the same rules,
// and the one the tool runs.
std::vector<Path> paths() {
  // The default entry comes first and the variants follow in the order runnable() gives them; the
  // last test compares names in this order.
  std::vector<Path> found{{"chosen", talven::mix_row}};
  for (const auto& variant : talven::kernels().runnable())
    found.push_back({std::string(cpu::name_of(variant.set)), variant.table.mix_row});
  return found;
}
const std::vector<Path> kPaths = paths();

TEST(Mix, MeanOfIndicesRemainderDropped) {
  const std::vector<uint8_t> a{255, 255, 1, 7, 0, 128};
  const std::vector<uint8_t> b{0, 254, 0, 7, 0, 129};
  for (const auto& path : kPaths) {
    std::vector<uint8_t> out(a.size());
    path.mix(a, b, out);
    // 255 + 254 is 509, halved to 254. A sum kept in 8 bits would wrap to 253 and give 126.
    EXPECT_EQ(out, (std::vector<uint8_t>{127, 254, 0, 7, 0, 128})) << path.name;
  }
}

TEST(Mix, MatchesDefinitionOnEveryPair) {
  std::vector<uint8_t> a, b;
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y) {
      a.push_back(static_cast<uint8_t>(x));
      b.push_back(static_cast<uint8_t>(y));
    }
  for (const auto& path : kPaths) {
    std::vector<uint8_t> out(a.size()), swapped(a.size());
    path.mix(a, b, out);
    path.mix(b, a, swapped);
    for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], (a[i] + b[i]) / 2) << path.name << " " << i;
    EXPECT_EQ(out, swapped) << path.name;
    // Every length meets each split into whole vectors and a plain or masked
    // tail, long ones runs of whole vectors, off the alignment of a.
    std::vector<std::size_t> lengths;
    for (std::size_t n = 0; n <= 130; ++n) lengths.push_back(n);
    lengths.insert(lengths.end(), {4097, 4099, 4096 + 63});
    for (const std::size_t n : lengths) {
      std::vector<uint8_t> part(n);
      path.mix(std::span(a).subspan(7 * n, n), std::span(b).subspan(7 * n, n), part);
      ASSERT_TRUE(std::equal(part.begin(), part.end(), out.begin() + static_cast<std::ptrdiff_t>(7 * n)))
          << path.name << " " << n;
    }
  }
}

TEST(Mix, WritesOnlyTheOutputSpan) {
  const std::vector<uint8_t> a(8, 10), b(8, 20);
  for (const auto& path : kPaths) {
    std::vector<uint8_t> out(8, 99);
    // The inputs hold 8 bytes and the output span 3, so the output's length must set how many are
    // written.
    path.mix(a, b, std::span(out).first(3));
    EXPECT_EQ(out, (std::vector<uint8_t>{15, 15, 15, 99, 99, 99, 99, 99})) << path.name;
  }
}

// The tests above run every variant of the table the processor has: none
// may be missing (kernel_choice_test.cpp holds the table to the build).
TEST(KernelChoice, EveryVariantOfTheMeanTheProcessorHasIsRun) {
  std::vector<std::string> names;
  names.reserve(kPaths.size());
  for (const auto& path : kPaths) names.push_back(path.name);
  std::vector<std::string> expected{"chosen"};
  for (const auto& variant : talven::kernels().built())
    if (cpu::has(variant.set)) expected.emplace_back(cpu::name_of(variant.set));
  EXPECT_EQ(names, expected);
}

} // namespace
