/*
 * Turns a finished header into one of two output layouts: start() writes the header and reserves
 * the file's full length, while rows_at() and row_bytes() give the offsets at which rows must then
 * be written.
 */
#include "format/destination.hpp"

#include "format/standard.hpp"

#include <utility>

namespace bmp {
namespace {

class RecordDestination final : public Destination {
public:
  explicit RecordDestination(const Record& record) : record_(record) {}
  void start(platform::System& sys, platform::Handle h) const override {
    write_record(sys, h, record_);
    // The offset of the row after the last equals the file's length: 3 x 2 pixels give 1078 + 2 *
    // 3 = 1084.
    sys.reserve(h, row_offset(height16(record_), width16(record_))); // the header and every row
  }
  [[nodiscard]] std::size_t rows_at() const override { return kHeaderSize; }
  [[nodiscard]] std::size_t row_bytes() const override { return width16(record_); }

private:
  // Held by value, so the caller's record need not outlive this object.
  Record record_;
};

class StandardDestination final : public Destination {
public:
  StandardDestination(std::vector<uint8_t> head, int64_t width, int64_t height)
      : head_(std::move(head)), stride_(standard::standard_stride(width)), height_(height) {}
  void start(platform::System& sys, platform::Handle h) const override {
    (void)sys.write(h, head_);
    sys.reserve(h, static_cast<int64_t>(head_.size()) + stride_ * height_);
  }
  [[nodiscard]] std::size_t rows_at() const override { return head_.size(); }
  [[nodiscard]] std::size_t row_bytes() const override { return static_cast<std::size_t>(stride_); }

private:
  std::vector<uint8_t> head_;
  // Padded row length, not the pixel width: 5 pixels take 8 bytes, the last 3 being padding.
  int64_t stride_;
  int64_t height_;
};

} // namespace

std::unique_ptr<Destination> record_destination(const Record& record) {
  return std::make_unique<RecordDestination>(record);
}

std::unique_ptr<Destination> standard_destination(std::vector<uint8_t> head, int64_t width, int64_t height) {
  return std::make_unique<StandardDestination>(std::move(head), width, height);
}

} // namespace bmp
