#include "format/rows.hpp"

#include "format/record.hpp"

#include <algorithm>
#include <cstring>
#include <new>
#include <vector>

namespace bmp {
namespace {

constexpr std::size_t kPage = 4096;

// Completes rows, of width bytes each, that a read has just filled got bytes of,
// before being the row that comes before them as read: see complete_short_rows.
void complete_after(std::span<uint8_t> rows, std::span<const uint8_t> before, std::size_t width,
                    std::size_t got) {
  const std::size_t count = rows.size() / width;
  const std::size_t whole = std::min(got / width, count);
  if (whole == count) return;
  uint8_t* const partial = rows.data() + whole * width;
  const uint8_t* const prior = whole == 0 ? before.data() : partial - width;
  const std::size_t have = got - whole * width;
  std::memcpy(partial + have, prior + have, width - have);
  for (uint8_t* row = partial + width; row < rows.data() + count * width; row += width)
    std::memcpy(row, partial, width);
}

std::size_t bytes_got(int64_t got, std::size_t asked) {
  return static_cast<std::size_t>(std::clamp<int64_t>(got, 0, static_cast<int64_t>(asked)));
}

// Reads the rows of the tools' own layout. Through the handle, the row
// buffer of one row after the other is kept here; by position, the rows a
// read does not fill whole are made from the file as it stands.
class RecordRows final : public RowSource {
public:
  RecordRows(platform::System& sys, platform::Handle h, uint16_t width, int32_t rows)
      : sys_(sys), h_(h), width_(width), whole_(sys.length(h) >= row_offset(rows, width)), last_(width, 0) {}

  void read(int64_t first, std::span<uint8_t> rows) override {
    if (width_ == 0 || rows.size() < width_) return;
    rows = rows.first(rows.size() / width_ * width_);
    sys_.seek(h_, row_offset(first, width_));
    complete_after(rows, last_, width_, bytes_got(sys_.read(h_, rows), rows.size()));
    std::copy(rows.end() - static_cast<std::ptrdiff_t>(width_), rows.end(), last_.begin());
  }

  [[nodiscard]] std::size_t stored_stride() const override { return width_; }

  void read_rows(int64_t first, std::size_t count, std::span<uint8_t> room, Reading how) override {
    const std::span<uint8_t> rows = room.first(count * width_);
    if (how == Reading::through_handle) return read(first, rows);
    const std::size_t got = bytes_got(sys_.read_at(h_, row_offset(first, width_), rows), rows.size());
    if (got < rows.size()) complete_by_position(first + static_cast<int64_t>(got / width_), rows, got);
  }

  [[nodiscard]] std::size_t page_offset(int64_t r) const override {
    return static_cast<std::size_t>(row_offset(r, width_)) % kPage;
  }

  [[nodiscard]] int64_t bytes_at() const override { return whole_ ? static_cast<int64_t>(kHeaderSize) : -1; }

  void read_at(int64_t offset, std::span<uint8_t> bytes) override {
    read_at_or_zeros(sys_, h_, offset, bytes);
  }

private:
  // Makes the rows of `rows` from row `from` on, which a read by position did not
  // fill whole, what reads of one row after the other leave: the row the
  // file ends in takes what it lacks from the row before it, and every row
  // after repeats it.
  void complete_by_position(int64_t from, std::span<uint8_t> rows, std::size_t got) {
    const int64_t first = from - static_cast<int64_t>(got / width_);
    const int64_t data = std::max<int64_t>(sys_.length(h_) - static_cast<int64_t>(kHeaderSize), 0);
    const int64_t ends_in = data / width_; // the first row the file does not hold whole
    std::vector<uint8_t> last(width_, 0);  // that row as read
    if (ends_in > 0) read_at_or_zeros(sys_, h_, row_offset(ends_in - 1, width_), last);
    const auto have = static_cast<std::size_t>(data % width_);
    read_at_or_zeros(sys_, h_, row_offset(ends_in, width_), std::span(last).first(have));
    for (int64_t r = from; r < first + static_cast<int64_t>(rows.size() / width_); ++r) {
      const std::span<uint8_t> row = rows.subspan(static_cast<std::size_t>(r - first) * width_, width_);
      if (r < ends_in) // the file grew since the read
        read_at_or_zeros(sys_, h_, row_offset(r, width_), row);
      else
        std::copy(last.begin(), last.end(), row.begin());
    }
  }

  platform::System& sys_;
  platform::Handle h_;
  uint16_t width_;
  bool whole_; // the file held every row when the source was made
  std::vector<uint8_t> last_;
};

} // namespace

AlignedBytes::AlignedBytes(std::size_t size)
    : p_(new (std::align_val_t{kPage}) uint8_t[std::max<std::size_t>(size, 1)]), size_(size) {}

void AlignedBytes::Free::operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPage}); }

void complete_short_rows(std::span<uint8_t> block, std::size_t width, std::size_t got) {
  if (width == 0 || block.size() < width) return;
  const std::size_t rows = block.size() / width - 1;
  complete_after(block.subspan(width, rows * width), block.first(width), width, got);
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

std::unique_ptr<RowSource> record_rows(platform::System& sys, platform::Handle h, uint16_t width,
                                       int32_t rows) {
  return std::make_unique<RecordRows>(sys, h, width, rows);
}

} // namespace bmp
