#include "format/standard_file.hpp"

#include "format/rows.hpp"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>

namespace bmp::standard {
namespace {

// What one read of uncompressed rows takes at most, so that a source adds
// little to a run's memory at any width.
constexpr std::size_t kChunk = std::size_t{128} << 10;
// What every read asks for at least (more than the rows need, where they
// are fewer): reads this large go to the system directly, and the
// platform's read buffer, which grows with the small reads it serves, stays
// as small as the default layout leaves it.
constexpr std::size_t kLeastRead = std::size_t{64} << 10;
constexpr std::size_t kPage = 4096;

// Reads uncompressed rows: those a block holds, with one seek and one read.
class UncompressedRows final : public RowSource {
public:
  UncompressedRows(platform::System& sys, platform::Handle h, const Header& header)
      : sys_(sys), h_(h), header_(header), width_(static_cast<std::size_t>(header.width)),
        stride_(static_cast<std::size_t>(header.stride)),
        file_order_(header.depth == 8 && header.orientation == Orientation::bottom_up),
        // Unpadded rows in file order all go straight to where they are read.
        block_size_(file_order_ && stride_ == width_
                        ? 0
                        : std::max(std::max(kChunk / stride_, std::size_t{1}) * stride_, kLeastRead)),
        block_(new uint8_t[block_size_]) {} // every read fills what it asks for: no need to clear it first

  void read(int64_t first, std::span<uint8_t> rows) override {
    const std::size_t count = rows.size() / width_;
    std::size_t done = 0;
    if (stored_stride() != 0) {
      // Rows that lie in the file as they are handed out: as many as their
      // stored bytes fit where they go (all of them, unpadded) are read there
      // and closed up in place, in memory the read has just brought into the
      // caches, sparing a second pass over the bytes through the block.
      done = std::min(count, rows.size() / stride_);
      if (done > 0) read_rows(first, done, rows, Reading::through_handle);
    }
    const std::size_t per_block = std::max(kChunk / stride_, std::size_t{1});
    while (done < count) {
      const std::size_t n = std::min(per_block, count - done);
      const int64_t low = first + static_cast<int64_t>(done);
      const bool reversed = header_.orientation == Orientation::top_down;
      // Rows low .. low + n - 1 lie together in the file, in reverse when top-down.
      const int64_t at =
          row_offset(header_, reversed ? low + static_cast<int64_t>(n) - 1 : low, RowOrder::bottom_first);
      const std::span<uint8_t> block(block_.get(), block_size_);
      const std::span<uint8_t> stored = block.first(n * stride_);
      read_bytes(at, block.first(std::max(stored.size(), kLeastRead)));
      for (std::size_t j = 0; j < n; ++j) {
        const std::size_t k = reversed ? n - 1 - j : j;
        widen_row(stored.subspan(k * stride_, stride_), header_.depth,
                  rows.subspan((done + j) * width_, width_));
      }
      done += n;
    }
  }

  [[nodiscard]] std::size_t stored_stride() const override { return file_order_ ? stride_ : 0; }

  void read_rows(int64_t first, std::size_t count, std::span<uint8_t> room, Reading how) override {
    const std::span<uint8_t> stored = room.first(count * stride_);
    const int64_t at = row_offset(header_, first, RowOrder::bottom_first);
    if (how == Reading::through_handle)
      read_bytes(at, stored);
    else
      read_at_or_zeros(sys_, h_, at, stored);
    for (std::size_t j = 1; j < count && stride_ != width_; ++j)
      std::memmove(room.data() + j * width_, room.data() + j * stride_, width_);
  }

private:
  // Reads bytes at an offset; what the file lacks is 0.
  void read_bytes(int64_t at, std::span<uint8_t> bytes) {
    sys_.seek(h_, at);
    const int64_t got = sys_.read(h_, bytes);
    const std::size_t have = got > 0 ? static_cast<std::size_t>(got) : 0;
    std::fill(bytes.begin() + static_cast<std::ptrdiff_t>(have), bytes.end(), uint8_t{0});
  }

  platform::System& sys_;
  platform::Handle h_;
  Header header_;
  std::size_t width_;
  std::size_t stride_;
  bool file_order_; // 8-bit rows, bottom-up: stored in the order they are handed out
  std::size_t block_size_;
  std::unique_ptr<uint8_t[]> block_;
};

// Decodes an RLE stream in file order, which is the bottom row first; the
// last row handed out is kept, as the pass asks for a band's next row again
// with the next band.
class RleRows final : public RowSource {
public:
  RleRows(platform::System& sys, platform::Handle h, const Header& header)
      : sys_(sys), h_(h), header_(header), width_(static_cast<std::size_t>(header.width)),
        memory_(kLeastRead + 2 * kPage), last_(width_) {
    restart();
  }

  void read(int64_t first, std::span<uint8_t> rows) override {
    const std::size_t count = rows.size() / width_;
    for (std::size_t j = 0; j < count; ++j) {
      const int64_t r = first + static_cast<int64_t>(j);
      const std::span<uint8_t> out = rows.subspan(j * width_, width_);
      if (r < last_row_) restart();
      if (r == last_row_) {
        std::copy(last_.begin(), last_.end(), out.begin());
        continue;
      }
      while (last_row_ < r - 1) next_row(last_);
      next_row(out); // decoded straight to where it goes
    }
    // The last row is kept for the next call, which asks for it again.
    if (count > 0 && last_row_ == first + static_cast<int64_t>(count) - 1)
      std::copy_n(rows.end() - static_cast<std::ptrdiff_t>(width_), width_, last_.begin());
  }

private:
  void restart() {
    decoder_ = std::make_unique<RleDecoder>(header_.compression, header_.width, header_.height);
    sys_.seek(h_, header_.data_offset);
    at_ = header_.data_offset;
    from_ = 0;
    have_ = 0;
    ended_ = false;
    last_row_ = -1;
  }

  // Decodes the next row into `into`, width bytes.
  void next_row(std::span<uint8_t> into) {
    ++last_row_;
    for (;;) {
      const RleDecoder::Step step = decoder_->step(std::span(chunk_).subspan(from_, have_ - from_));
      from_ += step.consumed;
      if (step.status == RleDecoder::Status::row) {
        const std::span<const uint8_t> row = decoder_->row();
        std::copy(row.begin(), row.end(), into.begin());
        return;
      }
      if (step.status == RleDecoder::Status::done || ended_) { // past the image: 0s
        std::fill(into.begin(), into.end(), uint8_t{0});
        return;
      }
      // Read to where the bytes lie in a page as they lie in the file's page,
      // so that the system copies whole pages: a copy that straddles them
      // costs several times as much.
      const auto base = reinterpret_cast<std::uintptr_t>(memory_.data());
      const std::size_t start = (kPage - base % kPage) % kPage + static_cast<std::size_t>(at_) % kPage;
      chunk_ = std::span(memory_).subspan(start, kLeastRead);
      const int64_t got = sys_.read(h_, chunk_);
      if (got > 0) at_ += got;
      from_ = 0;
      have_ = got > 0 ? static_cast<std::size_t>(got) : 0;
      if (have_ == 0) {
        decoder_->end_of_input();
        ended_ = true;
        // The decoder hands out the rest as 0s once told.
        const RleDecoder::Step last = decoder_->step({});
        if (last.status == RleDecoder::Status::row) {
          const std::span<const uint8_t> row = decoder_->row();
          std::copy(row.begin(), row.end(), into.begin());
        } else {
          std::fill(into.begin(), into.end(), uint8_t{0});
        }
        return;
      }
    }
  }

  platform::System& sys_;
  platform::Handle h_;
  Header header_;
  std::size_t width_;
  std::vector<uint8_t> memory_; // where chunk_ lies
  std::span<uint8_t> chunk_;    // what was read last
  int64_t at_ = 0;              // where the next read starts in the file
  std::size_t from_ = 0;
  std::size_t have_ = 0;
  bool ended_ = false;
  std::unique_ptr<RleDecoder> decoder_;
  std::vector<uint8_t> last_;
  int64_t last_row_ = -1;
};

} // namespace

Refusal read_input(platform::System& sys, platform::Handle h, Input& in) {
  const int64_t length = sys.length(h);
  std::array<uint8_t, kHeadSize> head{};
  sys.seek(h, 0);
  const int64_t got = sys.read(h, head);
  const std::size_t have = got > 0 ? static_cast<std::size_t>(got) : 0;
  const Refusal why = parse_header(std::span(head).first(have), length, in.header);
  if (why != Refusal::ok) return why;
  std::vector<uint8_t> stored(palette_size(in.header), 0);
  sys.seek(h, in.header.palette_offset);
  (void)sys.read(h, stored);
  in.palette = read_palette(stored, in.header);
  return Refusal::ok;
}

std::string read_counted_input(platform::System& sys, platform::Handle h, Input& in) {
  const Refusal why = read_input(sys, h, in);
  if (why != Refusal::ok) return ": " + std::string(refusal_text(why));
  if (in.header.width > kMaxCountedSide || in.header.height > kMaxCountedSide)
    return ": a width or height above 65535";
  return {};
}

std::vector<uint8_t> output_header(const Header& size, const Palette& palette, unsigned least_entries) {
  Palette made = palette; // entries past the input's are 0: black
  made.entries = std::clamp(least_entries, palette.entries, 256u);
  std::vector<uint8_t> out;
  if (standard_header(standard_image(size, made), out) != WriteCheck::ok) out.clear();
  return out;
}

std::unique_ptr<RowSource> row_source(platform::System& sys, platform::Handle h, const Header& header) {
  if (header.compression == Compression::none) return std::make_unique<UncompressedRows>(sys, h, header);
  return std::make_unique<RleRows>(sys, h, header);
}

} // namespace bmp::standard
