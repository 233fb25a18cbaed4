#include "rows.hpp"

#include "bmph.hpp"

#include <algorithm>
#include <cstring>
#include <new>

namespace bmp {
namespace {

constexpr std::size_t kPage = 4096;
constexpr std::size_t kRunBytes = std::size_t{1} << 18; // large enough for the platform to transfer directly

std::size_t rows_per_run(std::size_t width) { return width == 0 ? 1 : (kRunBytes + width - 1) / width; }

} // namespace

AlignedBytes::AlignedBytes(std::size_t size)
    : p_(new (std::align_val_t{kPage}) uint8_t[std::max<std::size_t>(size, 1)]), size_(size) {}

void AlignedBytes::Free::operator()(uint8_t* p) const { ::operator delete[](p, std::align_val_t{kPage}); }

RowReader::RowReader(platform::System& sys, platform::Handle h, uint16_t width, int32_t rows,
                     std::span<uint8_t> row_buffer)
    : sys_(sys), h_(h), width_(width), rows_(rows), row_buffer_(row_buffer.first(width)),
      run_rows_(rows_per_run(width)), run_(run_rows_ * width) {}

void RowReader::settle() {
  // Rows of width 0 may come with an empty buffer, whose data() may be null:
  // memcpy must not see it even for a count of 0.
  if (last_whole_ != nullptr && width_ > 0) std::memcpy(row_buffer_.data(), last_whole_, width_);
  last_whole_ = nullptr;
}

void RowReader::fill(int32_t first) {
  settle(); // the run's bytes are about to be replaced
  run_first_ = first;
  run_count_ =
      static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(run_rows_), int64_t{rows_} - first));
  sys_.seek(h_, row_offset(first, static_cast<uint16_t>(width_)));
  const int64_t got = sys_.read(h_, std::span(run_.data(), static_cast<std::size_t>(run_count_) * width_));
  got_ = got > 0 ? static_cast<std::size_t>(got) : 0;
}

std::span<const uint8_t> RowReader::row(int32_t j) {
  if (j < run_first_ || j >= run_first_ + run_count_) fill(j);
  const std::size_t at = static_cast<std::size_t>(j - run_first_) * width_;
  const std::size_t have = got_ > at ? std::min(got_ - at, width_) : 0;
  if (have == width_) {
    last_whole_ = run_.data() + at;
    return {last_whole_, width_};
  }
  // The file ends in or before this row: as a read into row_buffer would.
  settle();
  if (have > 0) std::memcpy(row_buffer_.data(), run_.data() + at, have);
  return row_buffer_;
}

RowWriter::RowWriter(platform::System& sys, platform::Handle h, uint16_t width)
    : sys_(sys), h_(h), width_(width), run_(rows_per_run(width) * width) {}

void RowWriter::commit() {
  if (open_row_) used_ += width_;
  open_row_ = false;
}

void RowWriter::write_out() {
  if (used_ > 0) sys_.write(h_, std::span<const uint8_t>(run_.data(), used_));
  used_ = 0;
}

std::span<uint8_t> RowWriter::next_row() {
  commit();
  if (used_ + width_ > run_.size()) write_out();
  open_row_ = true;
  return {run_.data() + used_, width_};
}

void RowWriter::flush() {
  commit();
  write_out();
}

} // namespace bmp
