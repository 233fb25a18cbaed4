// The AVX-512 variants of all three tools, built against the stand-in
// <immintrin.h> beside this file, held byte for byte to the plain ones on any
// processor with AVX2 (the korvane variant hands narrow rows to the AVX2 one,
// the mirtok one small images to the SSE2 one). Where the processor has
// AVX-512 the kernel tests run the real ones as well.
#include "cpu/features.hpp"
#include "kernels/edge_smooth.hpp"
#include "kernels/maps.hpp"
#include "kernels/mix.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

// Every width up to 130 meets each split into whole registers, pairs of them
// and an overlapping or masked last one; long rows of both parities meet long
// runs of whole ones.
std::vector<std::size_t> widths() {
  std::vector<std::size_t> found;
  for (std::size_t w = 0; w <= 130; ++w) found.push_back(w);
  found.insert(found.end(), {4097, 4099, 4096 + 63});
  return found;
}

constexpr uint8_t kUntouched = 0xEE;

// Random bytes, or only 0 and 255, which reach korvane's wrapped squares.
Bytes random_bytes(std::mt19937& rng, std::size_t size, bool two_level) {
  Bytes bytes(size);
  for (auto& b : bytes) b = static_cast<uint8_t>(two_level ? (rng() & 1u) * 255u : rng() & 255u);
  return bytes;
}

class EmulatedAvx512 : public testing::Test {
protected:
  void SetUp() override {
    if (!cpu::has(cpu::InstructionSet::avx2)) GTEST_SKIP() << "the processor has no AVX2";
  }
};

TEST_F(EmulatedAvx512, KorvaneRowMatchesPlainAtEveryWidth) {
  std::mt19937 rng(1983);
  // The six modes' weights and one pair of none, which takes the multiplies.
  const korvane::Weights weights[] = {{0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {4, 2}, {3, 1}};
  const korvane::RowPlace places[] = {{true, true}, {false, true}, {true, false}, {false, false}};
  for (const std::size_t w : widths())
    for (const korvane::Weights k : weights)
      for (const korvane::RowPlace place : places)
        for (const bool two_level : {false, true}) {
          const auto window_row = [&](bool inside) {
            Bytes row = inside ? random_bytes(rng, w + 2, two_level) : Bytes(w + 2, 0);
            row.front() = 0;
            row.back() = 0;
            return row;
          };
          const Bytes above = window_row(place.has_above), current = window_row(true),
                      below = window_row(place.has_below);
          Bytes edge(w + 1, kUntouched), smoothed(w + 1, kUntouched);
          Bytes plain_edge(w + 1, kUntouched), plain_smoothed(w + 1, kUntouched);
          korvane::avx512bw::edge_and_smooth_row(above, current, below, place, k, std::span(edge).first(w),
                                                 std::span(smoothed).first(w));
          korvane::plain::edge_and_smooth_row(above, current, below, place, k, std::span(plain_edge).first(w),
                                              std::span(plain_smoothed).first(w));
          ASSERT_EQ(edge, plain_edge)
              << "width " << w << ", weights " << k.centre_weight << "/" << k.side_weight;
          ASSERT_EQ(smoothed, plain_smoothed)
              << "width " << w << ", weights " << k.centre_weight << "/" << k.side_weight;
        }
}

TEST_F(EmulatedAvx512, TalvenMixMatchesPlainAtEveryLength) {
  std::mt19937 rng(1990);
  for (const std::size_t n : widths()) {
    const Bytes a = random_bytes(rng, n, false), b = random_bytes(rng, n, false);
    Bytes out(n + 1, kUntouched), plain_out(n + 1, kUntouched);
    talven::avx512bw::mix_row(a, b, std::span(out).first(n));
    talven::plain::mix_row(a, b, std::span(plain_out).first(n));
    ASSERT_EQ(out, plain_out) << n;
    // The output may be the second input itself.
    Bytes in_place = b;
    talven::avx512bw::mix_row(a, in_place, in_place);
    ASSERT_EQ(in_place, Bytes(plain_out.begin(), plain_out.end() - 1)) << n;
  }
}

TEST_F(EmulatedAvx512, MirtokTurnsMatchPlainOnEveryShape) {
  std::mt19937 rng(2004);
  // Each side up to 130 against the other side's cases around 16 and 64 (the
  // blocks' sides), and two long thin images.
  std::vector<std::pair<int32_t, int32_t>> shapes;
  const int32_t around_blocks[] = {1, 2, 15, 16, 17, 31, 63, 64, 65, 127, 128, 130};
  for (int32_t side = 0; side <= 130; ++side)
    for (const int32_t other : around_blocks) {
      shapes.emplace_back(side, other);
      shapes.emplace_back(other, side);
    }
  shapes.insert(shapes.end(), {{4097, 65}, {65, 4097}, {4099, 3}, {3, 4099}, {4096 + 63, 130}});
  struct Map {
    const char* name;
    mirtok::Map* fast;
    mirtok::Map* plain;
  };
  const Map maps[] = {{"right", mirtok::avx512bw::map_right, mirtok::plain::map_right},
                      {"left", mirtok::avx512bw::map_left, mirtok::plain::map_left},
                      {"horizontal", mirtok::avx512bw::map_horizontal, mirtok::plain::map_horizontal}};
  for (const auto& [width, height] : shapes) {
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height);
    const Bytes source = random_bytes(rng, size, false);
    for (const Map& map : maps) {
      Bytes target(size + 1, kUntouched), plain_target(size + 1, kUntouched);
      map.fast(source, target, width, height);
      map.plain(source, plain_target, width, height);
      ASSERT_EQ(target, plain_target) << map.name << " " << width << "x" << height;
    }
  }
}

} // namespace
