#include "standard_layout.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <new>
#include <utility>

namespace mirtok {
namespace {

// About the most a strip takes: small enough to stay in the processor's
// caches between the map and the write, large enough that each write
// moves a good deal.
constexpr std::size_t kStripBytes = std::size_t{1} << 19;
// Pictures of at least this many bytes share the memory PixelMemory keeps;
// smaller ones are as cheap to take anew.
constexpr std::size_t kKeptFrom = std::size_t{1} << 20;

} // namespace

PixelMemory::Block PixelMemory::take(std::size_t bytes) {
  if (bytes < kKeptFrom) return {std::unique_ptr<uint8_t[]>(new uint8_t[bytes]), bytes};
  Block smaller;
  {
    const std::lock_guard hold(lock_);
    smaller = std::exchange(kept_, Block{});
    if (smaller.size >= bytes) return smaller;
  }
  smaller.bytes.reset(); // before the larger one is taken
  // Taken to the next power of two, so that a batch of pictures of about
  // one size takes its memory once: pages never touched cost nothing.
  std::size_t size = kKeptFrom;
  while (size < bytes && size <= std::numeric_limits<std::size_t>::max() / 2) size *= 2;
  size = std::max(size, bytes);
  try {
    return {std::unique_ptr<uint8_t[]>(new uint8_t[size]), size};
  } catch (const std::bad_alloc&) { // room for the picture may still be had, where its power of two is not
    return {std::unique_ptr<uint8_t[]>(new uint8_t[bytes]), bytes};
  }
}

void PixelMemory::give_back(Block b) {
  if (b.size < kKeptFrom) return;
  const std::lock_guard hold(lock_);
  if (b.size > kept_.size) std::swap(b, kept_);
  b.bytes.reset();
}

std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in) {
  const bmp::standard::Refusal why = bmp::standard::read_input(sys, h, in);
  if (why != bmp::standard::Refusal::ok) return std::string(bmp::standard::refusal_text(why));
  return {};
}

uint64_t pixel_room(const bmp::RowSource& source, const bmp::standard::Header& header) {
  const auto rows = static_cast<uint64_t>(header.height);
  return std::max(static_cast<uint64_t>(header.width) * rows, uint64_t{source.stored_stride()} * rows);
}

void read_pixels(bmp::RowSource& source, const bmp::standard::Header& header, std::span<uint8_t> room) {
  const auto rows = static_cast<std::size_t>(header.height);
  // Rows that lie in the file as they are handed out come in by one read,
  // straight to where they go, with their padding, then closed up.
  if (source.stored_stride() != 0) {
    source.read_rows(0, rows, room, bmp::RowSource::Reading::through_handle);
    return;
  }
  source.read(0, room.first(static_cast<std::size_t>(header.width) * rows));
}

void write_turned(platform::System& sys, platform::Handle h, Turn turn, std::span<const uint8_t> pixels,
                  int64_t width, int64_t height, Strips& strips) {
  const bool quarter = exchanges_sides(turn);
  const auto in_width = static_cast<std::size_t>(width);
  const auto in_height = static_cast<std::size_t>(height);
  const std::size_t out_width = quarter ? in_height : in_width;
  const std::size_t out_rows = quarter ? in_width : in_height;
  const auto stride =
      static_cast<std::size_t>(bmp::standard::standard_stride(static_cast<int64_t>(out_width)));
  const std::size_t strip_rows = std::clamp<std::size_t>(kStripBytes / stride, 1, out_rows);
  // A quarter turn's strip of output rows is a band of the input's columns:
  // gathered first into a block of their own, as the map takes a whole
  // block, unless the strip is the whole image.
  const bool gather = quarter && strip_rows < out_rows;
  if (gather) strips.columns.resize(strip_rows * in_height);
  strips.turned.resize(strip_rows * out_width);
  if (stride != out_width) strips.padded.resize(strip_rows * stride);
  for (std::size_t first = 0; first < out_rows; first += strip_rows) {
    const std::size_t n = std::min(strip_rows, out_rows - first);
    const std::span<uint8_t> turned = std::span(strips.turned).first(n * out_width);
    switch (turn) {
    case Turn::horizontal:
      apply(turn, pixels.subspan(first * in_width, n * in_width), turned, static_cast<int32_t>(in_width),
            static_cast<int32_t>(n));
      break;
    case Turn::vertical:
      apply(turn, pixels.subspan((in_height - first - n) * in_width, n * in_width), turned,
            static_cast<int32_t>(in_width), static_cast<int32_t>(n));
      break;
    case Turn::left:
    case Turn::right: {
      // Output rows first .. first + n - 1 are the input's columns from
      // first (left), or those from the right edge (right).
      const std::size_t column = turn == Turn::left ? first : in_width - first - n;
      std::span<const uint8_t> block = pixels;
      if (gather) {
        uint8_t* to = strips.columns.data();
        for (std::size_t y = 0; y < in_height; ++y, to += n)
          std::memcpy(to, &pixels[y * in_width + column], n);
        block = std::span(strips.columns).first(n * in_height);
      }
      apply(turn, block, turned, static_cast<int32_t>(n), static_cast<int32_t>(in_height));
      break;
    }
    }
    if (stride == out_width) {
      sys.write(h, turned);
      continue;
    }
    uint8_t* row = strips.padded.data();
    for (std::size_t r = 0; r < n; ++r, row += stride) {
      std::memcpy(row, turned.data() + r * out_width, out_width);
      std::memset(row + out_width, 0, stride - out_width);
    }
    sys.write(h, std::span<const uint8_t>(strips.padded.data(), n * stride));
  }
}

} // namespace mirtok
