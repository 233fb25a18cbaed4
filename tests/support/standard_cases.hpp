// The standard-layout tests' table of files: every header kind, depth,
// compression, orientation and palette size the reader takes, at odd widths;
// and what a standard output must be.
#pragma once

#include "format/standard.hpp"
#include "standard_fixtures.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <string>
#include <vector>

namespace standard_cases {

using standard_fixtures::Bytes;
using standard_fixtures::Compression;
using standard_fixtures::HeaderKind;
using standard_fixtures::Picture;

struct Case {
  HeaderKind kind;
  unsigned depth;
  Compression compression;
  bool top_down;
  unsigned entries;
  int width;
  int height;
};

inline std::string describe(const Case& c) {
  std::ostringstream s;
  s << bmp::standard::kind_text(c.kind) << ", " << c.depth << " bits, compression "
    << static_cast<int>(c.compression) << (c.top_down ? ", top-down" : "") << ", " << c.entries
    << " colours, " << c.width << " x " << c.height;
  return s.str();
}

// Whether the format has such a file: RLE8 at 8 bits and RLE4 at 4, in a
// header with a compression field; top-down where the height is signed,
// uncompressed.
inline bool exists(HeaderKind kind, unsigned depth, Compression compression, bool top_down) {
  const bool has_fields = standard_fixtures::info_size(kind) >= 40;
  if (compression == Compression::rle8 && (depth != 8 || !has_fields)) return false;
  if (compression == Compression::rle4 && (depth != 4 || !has_fields)) return false;
  return !top_down || (kind != HeaderKind::os2_core_12 && compression == Compression::none);
}

// Each kind at each depth it takes, with its compressions and both
// orientations where the kind has them; size and palette not yet set.
inline std::vector<Case> all_shapes() {
  std::vector<Case> shapes;
  const HeaderKind kinds[] = {HeaderKind::os2_core_12, HeaderKind::os2_short_16, HeaderKind::os2_long_64,
                              HeaderKind::info_40,     HeaderKind::v2_52,        HeaderKind::v3_56,
                              HeaderKind::v4_108,      HeaderKind::v5_124};
  for (const HeaderKind kind : kinds)
    for (const unsigned depth : {1u, 4u, 8u})
      for (const Compression compression : {Compression::none, Compression::rle8, Compression::rle4})
        for (const bool top_down : {false, true})
          if (exists(kind, depth, compression, top_down))
            shapes.push_back({kind, depth, compression, top_down, 0, 0, 0});
  return shapes;
}

// The table: every shape with the full palette and a smaller one (at 8 bits
// one with fewer than the edge map's 46 values), at odd widths.
inline std::vector<Case> all_cases() {
  std::vector<Case> cases;
  int n = 0;
  for (const Case& shape : all_shapes())
    for (const unsigned entries : {1u << shape.depth, shape.depth == 8 ? 17u : shape.depth == 4 ? 5u : 1u}) {
      Case c = shape;
      c.entries = entries;
      c.width = 1 + 2 * (n % 9); // 1 to 17
      c.height = 2 + n % 4;
      cases.push_back(c);
      ++n;
    }
  return cases;
}

// The picture of a case, bottom row first, its indices within the palette.
inline Picture picture(const Case& c, uint32_t seed) {
  std::mt19937 rng(seed);
  Picture p{c.width, c.height, Bytes(static_cast<std::size_t>(c.width * c.height)), c.entries};
  for (uint8_t& px : p.pixels) px = static_cast<uint8_t>(rng() % c.entries);
  // Some runs, so that RLE streams hold both kinds of run.
  for (std::size_t i = 0; i + 4 < p.pixels.size(); i += 9)
    p.pixels[i + 1] = p.pixels[i + 2] = p.pixels[i + 3];
  return p;
}

inline Bytes file(const Case& c, const Picture& p) {
  const bool has_fields = standard_fixtures::info_size(c.kind) >= 40;
  const uint32_t field = c.entries == (1u << c.depth) || !has_fields ? 0 : c.entries;
  return standard_fixtures::make_file(c.kind, c.depth, c.compression, c.top_down, p, field);
}

inline bmp::standard::Header parsed(const Bytes& f) {
  bmp::standard::Header h;
  EXPECT_EQ(bmp::standard::parse_header(std::span(f).first(std::min(f.size(), bmp::standard::kHeadSize)),
                                        static_cast<int64_t>(f.size()), h),
            bmp::standard::Refusal::ok);
  return h;
}

// The palette of a file as 4-byte entries, made up with black ones to
// least_entries.
inline Bytes palette_of(const Bytes& f, unsigned least_entries = 0) {
  const bmp::standard::Header h = parsed(f);
  const auto at = static_cast<std::ptrdiff_t>(h.palette_offset);
  const bmp::standard::Palette p = bmp::standard::read_palette(
      std::span(f).subspan(static_cast<std::size_t>(at), bmp::standard::palette_size(h)), h);
  Bytes out(p.bytes().begin(), p.bytes().end());
  if (out.size() < std::size_t{least_entries} * 4) out.resize(std::size_t{least_entries} * 4, 0);
  return out;
}

// Checks that out is a standard BMP of the given size, palette and
// resolution, and gives its pixels, bottom row first, without padding.
inline Bytes standard_pixels(const Bytes& out, int64_t width, int64_t height, const Bytes& palette,
                             const bmp::standard::Header& resolution_of) {
  const bmp::standard::Header h = parsed(out);
  EXPECT_EQ(h.kind, HeaderKind::info_40);
  EXPECT_EQ(h.depth, 8u);
  EXPECT_EQ(h.compression, Compression::none);
  EXPECT_EQ(h.orientation, bmp::standard::Orientation::bottom_up);
  EXPECT_EQ(h.width, width);
  EXPECT_EQ(h.height, height);
  EXPECT_EQ(h.data_offset, static_cast<int64_t>(54 + palette.size()));
  EXPECT_EQ(h.x_pixels_per_metre, resolution_of.x_pixels_per_metre);
  EXPECT_EQ(h.y_pixels_per_metre, resolution_of.y_pixels_per_metre);
  const int64_t stride = bmp::standard::standard_stride(width);
  EXPECT_EQ(static_cast<int64_t>(out.size()), h.data_offset + stride * height) << "the file's length";
  const auto field = [&](std::size_t at) {
    return uint32_t{out[at]} | uint32_t{out[at + 1]} << 8 | uint32_t{out[at + 2]} << 16 |
           uint32_t{out[at + 3]} << 24;
  };
  EXPECT_EQ(field(2), out.size()) << "the file size field";
  EXPECT_EQ(field(34), static_cast<uint32_t>(stride * height)) << "the image size field";
  EXPECT_EQ(Bytes(out.begin() + 54, out.begin() + 54 + static_cast<std::ptrdiff_t>(palette.size())), palette);
  Bytes pixels;
  for (int64_t r = 0; r < height; ++r) {
    const auto from = out.begin() + static_cast<std::ptrdiff_t>(h.data_offset + r * stride);
    pixels.insert(pixels.end(), from, from + static_cast<std::ptrdiff_t>(width));
    for (int64_t x = width; x < stride; ++x)
      EXPECT_EQ(from[static_cast<std::ptrdiff_t>(x)], 0) << "padding of row " << r;
  }
  return pixels;
}

// A scratch folder and a captured platform for in-process runs of one tool,
// Tool::kRun under the name Tool::kName: each run starts with both captures
// empty.
template <class Tool> class Runs : public ::testing::Test {
protected:
  int run(const std::vector<std::string>& args) {
    sys.out.clear();
    sys.err.clear();
    return testing_support::run_tool(Tool::kRun, sys, Tool::kName, args);
  }
  testing_support::Scratch dir;
  testing_support::TestSystem sys;
};

} // namespace standard_cases
