#include "format/record.hpp"

#include <algorithm>
#include <memory>

namespace bmp {
namespace {

int16_t get16(std::span<const uint8_t, kHeaderSize> b, std::size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
}
int32_t get32(std::span<const uint8_t, kHeaderSize> b, std::size_t at) {
  return static_cast<int32_t>(uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
                              (uint32_t{b[at + 3]} << 24));
}
template <std::size_t N>
void get_bytes(std::span<const uint8_t, kHeaderSize> b, std::size_t at, std::array<uint8_t, N>& out) {
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

void put16(RecordBytes& b, std::size_t at, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  b[at] = static_cast<uint8_t>(u);
  b[at + 1] = static_cast<uint8_t>(u >> 8);
}
void put32(RecordBytes& b, std::size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
template <std::size_t N> void put_bytes(RecordBytes& b, std::size_t at, const std::array<uint8_t, N>& in) {
  std::copy_n(in.begin(), N, b.begin() + static_cast<std::ptrdiff_t>(at));
}

} // namespace

Record decode(std::span<const uint8_t, kHeaderSize> bytes) {
  const Layout& at = kLayout;
  Record h;
  h.signature = get16(bytes, at.signature);
  h.file_size = get32(bytes, at.file_size);
  h.reserved = get32(bytes, at.reserved);
  h.data_offset = get32(bytes, at.data_offset);
  h.info_size = get32(bytes, at.info_size);
  h.width = get32(bytes, at.width);
  h.height = get32(bytes, at.height);
  h.planes = get16(bytes, at.planes);
  h.bits_per_pixel = get16(bytes, at.bits_per_pixel);
  h.compression = get32(bytes, at.compression);
  h.image_size = get32(bytes, at.image_size);
  get_bytes(bytes, at.resolution_and_counts, h.resolution_and_counts);
  get_bytes(bytes, at.palette, h.palette);
  return h;
}

RecordBytes encode(const Record& h) {
  const Layout& at = kLayout;
  RecordBytes b{};
  put16(b, at.signature, h.signature);
  put32(b, at.file_size, h.file_size);
  put32(b, at.reserved, h.reserved);
  put32(b, at.data_offset, h.data_offset);
  put32(b, at.info_size, h.info_size);
  put32(b, at.width, h.width);
  put32(b, at.height, h.height);
  put16(b, at.planes, h.planes);
  put16(b, at.bits_per_pixel, h.bits_per_pixel);
  put32(b, at.compression, h.compression);
  put32(b, at.image_size, h.image_size);
  put_bytes(b, at.resolution_and_counts, h.resolution_and_counts);
  put_bytes(b, at.palette, h.palette);
  return b;
}

InputCheck check_header(int64_t length, const Record& h) {
  if (length < kMinInputLength) return InputCheck::too_short;
  if (h.data_offset != static_cast<int32_t>(kHeaderSize)) return InputCheck::bad_offset;
  if (h.bits_per_pixel != 8) return InputCheck::bad_depth;
  return InputCheck::ok;
}

InputCheck check_input(platform::System& sys, platform::Handle h, Record& rec) {
  const int64_t length = sys.length(h);
  if (length < kMinInputLength) return InputCheck::too_short;
  read_record(sys, h, rec);
  return check_header(length, rec);
}

// The bytes of a record being read or written live on the heap: a run may
// have a stack of a few kilobytes only (ulimit -s), and each record is one.
int64_t read_record(platform::System& sys, platform::Handle h, Record& rec) {
  // Start from the record as it stands so that a short read keeps the rest.
  const auto b = std::make_unique<RecordBytes>();
  *b = encode(rec);
  const int64_t n = sys.read(h, *b);
  rec = decode(*b);
  return n;
}

int64_t write_record(platform::System& sys, platform::Handle h, const Record& rec) {
  const auto b = std::make_unique<RecordBytes>();
  *b = encode(rec);
  return sys.write(h, *b);
}

} // namespace bmp
