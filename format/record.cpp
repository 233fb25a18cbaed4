#include "format/record.hpp"

#include <algorithm>
#include <memory>

namespace bmp {
namespace {

void get(std::span<const uint8_t, kHeaderSize> b, std::size_t at, int16_t& v) {
  v = static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
}
void get(std::span<const uint8_t, kHeaderSize> b, std::size_t at, int32_t& v) {
  v = static_cast<int32_t>(uint32_t{b[at]} | (uint32_t{b[at + 1]} << 8) | (uint32_t{b[at + 2]} << 16) |
                           (uint32_t{b[at + 3]} << 24));
}
template <std::size_t N>
void get(std::span<const uint8_t, kHeaderSize> b, std::size_t at, std::array<uint8_t, N>& out) {
  std::copy_n(b.begin() + static_cast<std::ptrdiff_t>(at), N, out.begin());
}

void put(RecordBytes& b, std::size_t at, int16_t v) {
  const auto u = static_cast<uint16_t>(v);
  b[at] = static_cast<uint8_t>(u);
  b[at + 1] = static_cast<uint8_t>(u >> 8);
}
void put(RecordBytes& b, std::size_t at, int32_t v) {
  const auto u = static_cast<uint32_t>(v);
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(u >> (8 * i));
}
template <std::size_t N> void put(RecordBytes& b, std::size_t at, const std::array<uint8_t, N>& in) {
  std::copy_n(in.begin(), N, b.begin() + static_cast<std::ptrdiff_t>(at));
}

// Calls field(offset, member) for every field of h in the layout's order:
// one list of the fields for reading and for writing.
template <class R, class Field> void each_field(R& h, Field field) {
  const Layout& at = kLayout;
  field(at.signature, h.signature);
  field(at.file_size, h.file_size);
  field(at.reserved, h.reserved);
  field(at.data_offset, h.data_offset);
  field(at.info_size, h.info_size);
  field(at.width, h.width);
  field(at.height, h.height);
  field(at.planes, h.planes);
  field(at.bits_per_pixel, h.bits_per_pixel);
  field(at.compression, h.compression);
  field(at.image_size, h.image_size);
  field(at.resolution_and_counts, h.resolution_and_counts);
  field(at.palette, h.palette);
}

} // namespace

Record decode(std::span<const uint8_t, kHeaderSize> bytes) {
  Record h;
  each_field(h, [&](std::size_t at, auto& member) { get(bytes, at, member); });
  return h;
}

RecordBytes encode(const Record& h) {
  RecordBytes b{};
  each_field(h, [&](std::size_t at, const auto& member) { put(b, at, member); });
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
