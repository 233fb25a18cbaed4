// The gallery's helper: turns an 8-bit BMP, read as the tools read it (the
// 1078-byte record, then height rows of exactly width bytes, bottom row
// first), into an indexed PNG with the image's own palette, and makes the
// contrast-stretched copy of an edge map.
//   gallery_png png IN.bmp OUT.png        the picture under its palette
//   gallery_png stretch K IN.bmp OUT.bmp  a copy whose palette entry i is the
//                                         grey min(255, K * i)
//   gallery_png zoom K X Y W H IN OUT.bmp the W x H pixels whose top left is
//                                         column X, row Y from the top, each
//                                         shown as a K x K block
// The PNG is written with "stored" (uncompressed) deflate blocks, so no
// compression library is needed; the same input always gives the same bytes.
#include "format/record.hpp"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

struct Image {
  bmp::Record record;
  Bytes pixels; // height rows of width bytes, in file order (bottom row first)
  uint32_t width = 0;
  uint32_t height = 0;
};

std::optional<Bytes> read_file(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool write_file(const std::string& path, const Bytes& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  out.close();
  return static_cast<bool>(out);
}

std::optional<Image> load(const std::string& path) {
  auto bytes = read_file(path);
  if (!bytes || bytes->size() < bmp::kHeaderSize) return std::nullopt;
  Image img;
  img.record = bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(bytes->data(), bmp::kHeaderSize));
  if (img.record.width <= 0 || img.record.height <= 0 || img.record.width > 65535 ||
      img.record.height > 65535)
    return std::nullopt;
  img.width = static_cast<uint32_t>(img.record.width);
  img.height = static_cast<uint32_t>(img.record.height);
  const std::size_t count = std::size_t{img.width} * img.height;
  // Pixels the file lacks show as index 0.
  img.pixels.assign(count, 0);
  const std::size_t have = std::min(count, bytes->size() - bmp::kHeaderSize);
  std::copy_n(bytes->begin() + static_cast<std::ptrdiff_t>(bmp::kHeaderSize), have, img.pixels.begin());
  return img;
}

void put32(Bytes& out, uint32_t v) {
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(v >> shift));
}

uint32_t crc32(const uint8_t* data, std::size_t n) {
  static const std::array<uint32_t, 256> table = [] {
    std::array<uint32_t, 256> t{};
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = i;
      for (int k = 0; k < 8; ++k) c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      t[i] = c;
    }
    return t;
  }();
  uint32_t c = 0xFFFFFFFFu;
  for (std::size_t i = 0; i < n; ++i) c = table[(c ^ data[i]) & 0xFFu] ^ (c >> 8);
  return c ^ 0xFFFFFFFFu;
}

void chunk(Bytes& out, const char (&type)[5], const Bytes& body) {
  put32(out, static_cast<uint32_t>(body.size()));
  const std::size_t start = out.size();
  out.insert(out.end(), type, type + 4);
  out.insert(out.end(), body.begin(), body.end());
  put32(out, crc32(out.data() + start, out.size() - start));
}

// Wraps raw in a zlib stream of stored deflate blocks (at most 65535 bytes each).
Bytes zlib_stored(const Bytes& raw) {
  Bytes z{0x78, 0x01};
  std::size_t at = 0;
  do {
    const auto len = static_cast<uint16_t>(std::min<std::size_t>(65535, raw.size() - at));
    const bool last = at + len == raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(len & 0xFFu));
    z.push_back(static_cast<uint8_t>(len >> 8));
    const auto nlen = static_cast<uint16_t>(~len);
    z.push_back(static_cast<uint8_t>(nlen & 0xFFu));
    z.push_back(static_cast<uint8_t>(nlen >> 8));
    z.insert(z.end(), raw.begin() + static_cast<std::ptrdiff_t>(at),
             raw.begin() + static_cast<std::ptrdiff_t>(at + len));
    at += len;
  } while (at < raw.size());
  uint32_t a = 1, b = 0; // Adler-32 of the raw bytes
  for (uint8_t v : raw) {
    a = (a + v) % 65521u;
    b = (b + a) % 65521u;
  }
  put32(z, (b << 16) | a);
  return z;
}

Bytes to_png(const Image& img) {
  Bytes png{0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  Bytes ihdr;
  put32(ihdr, img.width);
  put32(ihdr, img.height);
  ihdr.insert(ihdr.end(), {8, 3, 0, 0, 0}); // 8-bit indexed, no interlace
  chunk(png, "IHDR", ihdr);
  Bytes plte; // the BMP palette holds blue, green, red, reserved
  for (std::size_t i = 0; i < 256; ++i) {
    plte.push_back(img.record.palette[i * 4 + 2]);
    plte.push_back(img.record.palette[i * 4 + 1]);
    plte.push_back(img.record.palette[i * 4]);
  }
  chunk(png, "PLTE", plte);
  Bytes raw; // PNG rows go top down, each after a filter byte of 0
  raw.reserve((std::size_t{img.width} + 1) * img.height);
  for (uint32_t row = img.height; row-- > 0;) {
    raw.push_back(0);
    const auto begin = img.pixels.begin() + static_cast<std::ptrdiff_t>(std::size_t{row} * img.width);
    raw.insert(raw.end(), begin, begin + img.width);
  }
  chunk(png, "IDAT", zlib_stored(raw));
  chunk(png, "IEND", {});
  return png;
}

// Returns the crop of zoom, enlarged; the record is the input's with the new size.
std::optional<Bytes> zoom(const Image& img, uint32_t k, uint32_t x, uint32_t y, uint32_t w, uint32_t h) {
  if (k == 0 || w == 0 || h == 0 || x + w > img.width || y + h > img.height) return std::nullopt;
  const uint32_t out_w = w * k, out_h = h * k;
  bmp::Record rec = img.record;
  rec.width = static_cast<int32_t>(out_w);
  rec.height = static_cast<int32_t>(out_h);
  rec.image_size = static_cast<int32_t>(out_w * out_h);
  rec.file_size = static_cast<int32_t>(bmp::kHeaderSize) + rec.image_size;
  const auto head = bmp::encode(rec);
  Bytes out(head.begin(), head.end());
  // Output rows are bottom-up like the input's: row r from the bottom shows
  // picture row (y + h - 1 - r / k) counted from the top.
  for (uint32_t r = 0; r < out_h; ++r) {
    const uint32_t top = y + h - 1 - r / k;
    const std::size_t src = std::size_t{img.height - 1 - top} * img.width;
    for (uint32_t c = 0; c < out_w; ++c) out.push_back(img.pixels[src + x + c / k]);
  }
  return out;
}

uint32_t number(const std::string& s) { return static_cast<uint32_t>(std::strtoul(s.c_str(), nullptr, 10)); }

int usage() {
  std::fputs("usage: gallery_png png IN.bmp OUT.png\n"
             "       gallery_png stretch K IN.bmp OUT.bmp\n"
             "       gallery_png zoom K X Y W H IN.bmp OUT.bmp\n",
             stderr);
  return 2;
}

int fail(const std::string& what) {
  std::fprintf(stderr, "gallery_png: %s\n", what.c_str());
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "png") {
    const auto img = load(args[1]);
    if (!img) return fail("cannot read an 8-bit image from " + args[1]);
    return write_file(args[2], to_png(*img)) ? 0 : fail("cannot write " + args[2]);
  }
  if (args.size() == 4 && args[0] == "stretch") {
    const int k = std::atoi(args[1].c_str());
    auto bytes = read_file(args[2]);
    if (k < 1 || !bytes || bytes->size() < bmp::kHeaderSize) return fail("cannot read " + args[2]);
    bmp::Record rec =
        bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(bytes->data(), bmp::kHeaderSize));
    for (std::size_t i = 0; i < 256; ++i) {
      const auto grey = static_cast<uint8_t>(std::min<std::size_t>(255, i * static_cast<std::size_t>(k)));
      rec.palette[i * 4] = rec.palette[i * 4 + 1] = rec.palette[i * 4 + 2] = grey;
      rec.palette[i * 4 + 3] = 0;
    }
    const auto head = bmp::encode(rec);
    std::copy(head.begin(), head.end(), bytes->begin());
    return write_file(args[3], *bytes) ? 0 : fail("cannot write " + args[3]);
  }
  if (args.size() == 8 && args[0] == "zoom") {
    const auto img = load(args[6]);
    if (!img) return fail("cannot read an 8-bit image from " + args[6]);
    const auto out =
        zoom(*img, number(args[1]), number(args[2]), number(args[3]), number(args[4]), number(args[5]));
    if (!out) return fail("the crop does not lie inside " + args[6]);
    return write_file(args[7], *out) ? 0 : fail("cannot write " + args[7]);
  }
  return usage();
}
