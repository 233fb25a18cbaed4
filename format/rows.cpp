/*
 * Reads runs of rows from a file in one request and settles what a short read leaves unfilled. Two
 * policies exist: read_rows repeats the row above into the gap, while read_at_or_zeros clears it.
 * Blocks for read_rows carry one extra row in front, which the caller must have filled.
 */
#include "format/rows.hpp"

#include "format/record.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace bmp {
namespace {

constexpr std::size_t kPage = 4096;

} // namespace

AlignedBytes::AlignedBytes(std::size_t size)
    : p_(new (std::align_val_t{kPage}) uint8_t[std::max<std::size_t>(size, 1)]), size_(size) {}

void AlignedBytes::Free::operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPage}); }

// Slot 0 is the row before the first one read. With width 10, four slots and got 14, slot 1 is
// whole, slot 2 keeps 4 bytes and takes 6 from slot 1, and slot 3 copies slot 2.
void complete_short_rows(std::span<uint8_t> block, std::size_t width, std::size_t got) {
  if (width == 0 || block.size() < width) return;
  const std::size_t rows = block.size() / width - 1;
  const std::size_t whole = std::min(got / width, rows);
  if (whole == rows) return;
  uint8_t* const partial = block.data() + (whole + 1) * width;
  const std::size_t have = got - whole * width;
  std::memcpy(partial + have, partial - width + have, width - have);
  for (uint8_t* row = partial + width; row < block.data() + (rows + 1) * width; row += width)
    std::memcpy(row, partial, width);
}

void read_rows(platform::System& sys, platform::Handle h, int32_t first, std::size_t width,
               std::span<uint8_t> block) {
  if (width == 0 || block.size() <= width) return;
  const std::span<uint8_t> rows = block.subspan(width, (block.size() / width - 1) * width);
  sys.seek(h, row_offset(first, static_cast<uint16_t>(width)));
  const int64_t got = sys.read(h, rows);
  // A failed read counts as 0 bytes, so slot 0 fills the whole block.
  complete_short_rows(block.first(rows.size() + width), width, got > 0 ? static_cast<std::size_t>(got) : 0);
}

void read_at_or_zeros(platform::System& sys, platform::Handle h, int64_t offset, std::span<uint8_t> bytes) {
  const int64_t got = sys.read_at(h, offset, bytes);
  const auto have = static_cast<std::size_t>(std::clamp<int64_t>(got, 0, static_cast<int64_t>(bytes.size())));
  std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(have), bytes.end(), uint8_t{0});
}

} // namespace bmp
