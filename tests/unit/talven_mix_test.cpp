#include "mix.hpp"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace {

TEST(Mix, MeanOfIndicesRemainderDropped) {
  const std::vector<uint8_t> a{255, 255, 1, 7, 0, 128};
  const std::vector<uint8_t> b{0, 254, 0, 7, 0, 129};
  std::vector<uint8_t> out(a.size());
  talven::mix_row(a, b, out);
  EXPECT_EQ(out, (std::vector<uint8_t>{127, 254, 0, 7, 0, 128}));
}

TEST(Mix, MatchesDefinitionOnEveryPair) {
  std::vector<uint8_t> a, b;
  for (int x = 0; x < 256; ++x)
    for (int y = 0; y < 256; ++y) {
      a.push_back(static_cast<uint8_t>(x));
      b.push_back(static_cast<uint8_t>(y));
    }
  std::vector<uint8_t> out(a.size()), swapped(a.size());
  talven::mix_row(a, b, out);
  talven::mix_row(b, a, swapped);
  for (std::size_t i = 0; i < a.size(); ++i) ASSERT_EQ(out[i], (a[i] + b[i]) / 2) << i;
  EXPECT_EQ(out, swapped);
}

TEST(Mix, WritesOnlyTheOutputSpan) {
  const std::vector<uint8_t> a(8, 10), b(8, 20);
  std::vector<uint8_t> out(8, 99);
  talven::mix_row(a, b, std::span(out).first(3));
  EXPECT_EQ(out, (std::vector<uint8_t>{15, 15, 15, 99, 99, 99, 99, 99}));
}

} // namespace
