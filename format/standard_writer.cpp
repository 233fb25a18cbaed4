/*
 * Writes the front of an uncompressed 8-bit BMP and pads its pixel rows. standard_header checks
 * the image, works out the sizes and fills a local buffer, which replaces the caller's vector only
 * on success. The caller then appends the rows, each brought to the stride by pad_row.
 */
#include "format/standard.hpp"

#include <algorithm>
#include <limits>

namespace bmp::standard {
namespace {

void put16(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  out[at] = static_cast<uint8_t>(v & 0xff);
  out[at + 1] = static_cast<uint8_t>(v >> 8 & 0xff);
}
void put32(std::vector<uint8_t>& out, std::size_t at, uint32_t v) {
  // Low byte first on any host: 1078 (0x436) is stored as 36 04 00 00.
  for (std::size_t i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i) & 0xff);
}
// Returns the stored form of a signed field: two's complement.
uint32_t bits_of(int32_t v) { return static_cast<uint32_t>(v); }

} // namespace

WriteCheck standard_header(const StandardImage& image, std::vector<uint8_t>& out) {
  if (image.width < 1 || image.height < 1 || image.width > kMaxSide || image.height > kMaxSide)
    return WriteCheck::bad_size;
  // Four bytes an entry: 1024 bytes make the 256 colours an 8-bit index can reach.
  if (image.palette.empty() || image.palette.size() % 4 != 0 || image.palette.size() > 1024)
    return WriteCheck::bad_palette;
  // Both sides at most 65536: the products stay far inside 64 bits.
  const int64_t image_size = standard_stride(image.width) * image.height;
  const int64_t data_offset = 54 + static_cast<int64_t>(image.palette.size());
  const int64_t file_size = data_offset + image_size;
  // The size field holds 32 bits. At 65536 x 65536 the pixels alone take 2^32 bytes, one too many.
  if (file_size > std::numeric_limits<uint32_t>::max()) return WriteCheck::too_large;

  std::vector<uint8_t> h(static_cast<std::size_t>(data_offset), 0);
  h[0] = 'B';
  h[1] = 'M';
  put32(h, 2, static_cast<uint32_t>(file_size));
  put32(h, 10, static_cast<uint32_t>(data_offset));
  put32(h, 14, 40);
  put32(h, 18, static_cast<uint32_t>(image.width));
  // Positive, so the bottom row comes first in the file.
  put32(h, 22, static_cast<uint32_t>(image.height));
  put16(h, 26, 1); // planes
  put16(h, 28, 8); // bits per pixel
  put32(h, 30, 0); // uncompressed
  put32(h, 34, static_cast<uint32_t>(image_size));
  put32(h, 38, bits_of(image.x_pixels_per_metre));
  put32(h, 42, bits_of(image.y_pixels_per_metre));
  put32(h, 46, static_cast<uint32_t>(image.palette.size() / 4)); // colours used
  put32(h, 50, 0);                                               // every colour important
  std::copy(image.palette.begin(), image.palette.end(), h.begin() + 54);
  out = std::move(h);
  return WriteCheck::ok;
}

void pad_row(std::span<const uint8_t> row, std::span<uint8_t> padded) {
  // A row of 5 in a buffer of 8 gets three zeros; a longer row is cut.
  const std::size_t n = std::min(row.size(), padded.size());
  std::copy_n(row.begin(), n, padded.begin());
  std::fill(padded.begin() + static_cast<std::ptrdiff_t>(n), padded.end(), uint8_t{0});
}

} // namespace bmp::standard
