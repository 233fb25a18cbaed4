#include "format/record.hpp"

#include <algorithm>

namespace bmp {
namespace {

// Little-endian field access over the record's bytes.
class Cursor {
public:
  explicit Cursor(std::span<const uint8_t, kHeaderSize> b) : b_(b) {}
  int16_t i16() {
    const auto v = static_cast<uint16_t>(b_[at_] | (b_[at_ + 1] << 8));
    at_ += 2;
    return static_cast<int16_t>(v);
  }
  int32_t i32() {
    const uint32_t v = uint32_t{b_[at_]} | (uint32_t{b_[at_ + 1]} << 8) | (uint32_t{b_[at_ + 2]} << 16) |
                       (uint32_t{b_[at_ + 3]} << 24);
    at_ += 4;
    return static_cast<int32_t>(v);
  }
  template <std::size_t N> void bytes(std::array<uint8_t, N>& out) {
    std::copy_n(b_.begin() + static_cast<std::ptrdiff_t>(at_), N, out.begin());
    at_ += N;
  }

private:
  std::span<const uint8_t, kHeaderSize> b_;
  std::size_t at_ = 0;
};

class Writer {
public:
  explicit Writer(RecordBytes& b) : b_(b) {}
  void i16(int16_t v) {
    const auto u = static_cast<uint16_t>(v);
    b_[at_++] = static_cast<uint8_t>(u);
    b_[at_++] = static_cast<uint8_t>(u >> 8);
  }
  void i32(int32_t v) {
    const auto u = static_cast<uint32_t>(v);
    for (int s = 0; s < 32; s += 8) b_[at_++] = static_cast<uint8_t>(u >> s);
  }
  template <std::size_t N> void bytes(const std::array<uint8_t, N>& in) {
    std::copy_n(in.begin(), N, b_.begin() + static_cast<std::ptrdiff_t>(at_));
    at_ += N;
  }

private:
  RecordBytes& b_;
  std::size_t at_ = 0;
};

} // namespace

BMPH decode(std::span<const uint8_t, kHeaderSize> bytes) {
  Cursor c(bytes);
  BMPH h;
  h.BM = c.i16();
  h.FZ = c.i32();
  h.U1 = c.i32();
  h.HZ = c.i32();
  h.U2 = c.i32();
  h.PX = c.i32();
  h.PY = c.i32();
  h.U3 = c.i16();
  h.BP = c.i16();
  h.U4 = c.i32();
  h.AP = c.i32();
  c.bytes(h.UP);
  c.bytes(h.PL);
  return h;
}

RecordBytes encode(const BMPH& h) {
  RecordBytes b{};
  Writer w(b);
  w.i16(h.BM);
  w.i32(h.FZ);
  w.i32(h.U1);
  w.i32(h.HZ);
  w.i32(h.U2);
  w.i32(h.PX);
  w.i32(h.PY);
  w.i16(h.U3);
  w.i16(h.BP);
  w.i32(h.U4);
  w.i32(h.AP);
  w.bytes(h.UP);
  w.bytes(h.PL);
  return b;
}

InputCheck check_header(int64_t length, const BMPH& h) {
  if (length < kMinInputLength) return InputCheck::too_short;
  if (h.HZ != static_cast<int32_t>(kHeaderSize)) return InputCheck::bad_offset;
  if (h.BP != 8) return InputCheck::bad_depth;
  return InputCheck::ok;
}

InputCheck check_input(platform::System& sys, platform::Handle h, BMPH& rec) {
  const int64_t length = sys.length(h);
  if (length < kMinInputLength) return InputCheck::too_short;
  read_record(sys, h, rec);
  return check_header(length, rec);
}

int64_t read_record(platform::System& sys, platform::Handle h, BMPH& rec) {
  // Start from the record as it stands so that a short read keeps the rest.
  RecordBytes b = encode(rec);
  const int64_t n = sys.read(h, b);
  rec = decode(b);
  return n;
}

int64_t write_record(platform::System& sys, platform::Handle h, const BMPH& rec) {
  const RecordBytes b = encode(rec);
  return sys.write(h, b);
}

} // namespace bmp
