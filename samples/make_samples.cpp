// Writes the sample images the quick start and the gallery use. Deterministic:
// the same bytes on every machine, so the checked-in files can be remade.
//   make_samples DIR   writes DIR/shapes.bmp (grey palette) and DIR/colour.bmp
#include "format/record.hpp"

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

constexpr int32_t kWidth = 256;  // a multiple of 4: rows need no padding
constexpr int32_t kHeight = 192; // 49152 pixels, within every tool's limits

bmp::Record header() {
  bmp::Record h;
  h.signature = 0x4d42;
  h.data_offset = static_cast<int32_t>(bmp::kHeaderSize);
  h.info_size = 40;
  h.width = kWidth;
  h.height = kHeight;
  h.planes = 1;
  h.bits_per_pixel = 8;
  h.image_size = kWidth * kHeight;
  h.file_size = h.data_offset + h.image_size;
  // 2835 pixels per metre (72 dpi) both ways, all 256 colours used.
  const uint8_t up[16] = {0x13, 0x0b, 0, 0, 0x13, 0x0b, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0};
  for (int i = 0; i < 16; ++i) h.resolution_and_counts[static_cast<std::size_t>(i)] = up[i];
  return h;
}

void set_colour(bmp::Record& h, int i, int r, int g, int b) {
  const auto at = static_cast<std::size_t>(i * 4);
  h.palette[at] = static_cast<uint8_t>(b);
  h.palette[at + 1] = static_cast<uint8_t>(g);
  h.palette[at + 2] = static_cast<uint8_t>(r);
}

bool save(const std::string& path, const bmp::Record& h, const std::vector<uint8_t>& px) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (f == nullptr) return false;
  const auto rec = bmp::encode(h);
  std::fwrite(rec.data(), 1, rec.size(), f);
  std::fwrite(px.data(), 1, px.size(), f);
  return std::fclose(f) == 0;
}

// Rows are stored bottom-up: y counts from the bottom of the picture.
std::vector<uint8_t> shapes() {
  std::vector<uint8_t> px(static_cast<std::size_t>(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y) {
    for (int x = 0; x < kWidth; ++x) {
      int v = 40 + x * 150 / kWidth; // left-to-right gradient
      const int top = kHeight - 1 - y;
      if (std::hypot(x - 70, top - 70) < 45) v = 235;                                              // disc
      if (x >= 140 && x < 230 && top >= 30 && top < 90) v = 15;                                    // block
      if (top >= 110 && top < 175 && std::abs(x - 185) < (top - 110)) v = 190;                     // triangle
      if (top >= 130 && top < 170 && x >= 20 && x < 110 && ((x / 10 + top / 10) % 2 == 0)) v = 90; // checkers
      px[static_cast<std::size_t>(y * kWidth + x)] = static_cast<uint8_t>(v);
    }
  }
  return px;
}

// Draws concentric rings over a colour wheel palette, with a diagonal band.
std::vector<uint8_t> colour() {
  std::vector<uint8_t> px(static_cast<std::size_t>(kWidth * kHeight));
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      const int top = kHeight - 1 - y;
      const double r = std::hypot(x - 128, top - 96);
      int v = static_cast<int>(r * 2.2) % 240;
      if (std::abs((x - top) - 40) < 12) v = 250;
      px[static_cast<std::size_t>(y * kWidth + x)] = static_cast<uint8_t>(v);
    }
  return px;
}

} // namespace

int main(int argc, char** argv) {
  const std::string dir = argc > 1 ? argv[1] : ".";
  bmp::Record grey = header();
  for (int i = 0; i < 256; ++i) set_colour(grey, i, i, i, i);
  bmp::Record wheel = header();
  for (int i = 0; i < 240; ++i) {
    // Hue around the wheel in six linear segments of 40 entries.
    const int seg = i / 40, t = (i % 40) * 255 / 39;
    const int rgb[6][3] = {{255, t, 0},       {255 - t, 255, 0}, {0, 255, t},
                           {0, 255 - t, 255}, {t, 0, 255},       {255, 0, 255 - t}};
    set_colour(wheel, i, rgb[seg][0], rgb[seg][1], rgb[seg][2]);
  }
  for (int i = 240; i < 256; ++i) set_colour(wheel, i, (i - 240) * 17, (i - 240) * 17, (i - 240) * 17);
  if (!save(dir + "/shapes.bmp", grey, shapes()) || !save(dir + "/colour.bmp", wheel, colour())) {
    std::fprintf(stderr, "make_samples: cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
