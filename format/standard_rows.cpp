#include "format/standard.hpp"

#include <algorithm>
#include <array>
#include <cstring>

namespace bmp::standard {

int64_t row_offset(const Header& header, int64_t index, RowOrder order) {
  const bool file_order = (order == RowOrder::bottom_first) == (header.orientation == Orientation::bottom_up);
  const int64_t stored_row = file_order ? index : header.height - 1 - index;
  return header.data_offset + stored_row * header.stride;
}

void widen_row(std::span<const uint8_t> stored, unsigned depth, std::span<uint8_t> out) {
  // Pixels whose bits lie beyond stored come out as 0, so that a short
  // buffer can never be read past.
  const std::size_t per_byte = 8 / depth;
  const std::size_t whole = std::min(out.size(), stored.size() * per_byte);
  switch (depth) {
  case 8: std::copy_n(stored.begin(), whole, out.begin()); break;
  case 4:
    for (std::size_t i = 0; i < whole; ++i)
      out[i] = static_cast<uint8_t>(i % 2 == 0 ? stored[i / 2] >> 4 : stored[i / 2] & 0x0f);
    break;
  case 1:
    for (std::size_t i = 0; i < whole; ++i) out[i] = static_cast<uint8_t>(stored[i / 8] >> (7 - i % 8) & 1);
    break;
  default: break;
  }
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(whole), out.end(), uint8_t{0});
}

RleDecoder::RleDecoder(Compression compression, int64_t width, int64_t height)
    : row_(static_cast<std::size_t>(std::max<int64_t>(width, 0))),
      four_bits_(compression == Compression::rle4), height_(height) {}

void RleDecoder::put(uint8_t index) {
  if (x_ >= 0 && x_ < static_cast<int64_t>(row_.size())) row_[static_cast<std::size_t>(x_)] = index;
  ++x_;
}

void RleDecoder::put(std::span<const uint8_t> indices) {
  const auto width = static_cast<int64_t>(row_.size());
  if (x_ >= 0 && x_ < width) {
    const auto fits =
        static_cast<std::size_t>(std::min<int64_t>(static_cast<int64_t>(indices.size()), width - x_));
    std::copy_n(indices.begin(), fits, row_.begin() + static_cast<std::ptrdiff_t>(x_));
  }
  x_ += static_cast<int64_t>(indices.size());
}

bool RleDecoder::row_ready() {
  if (clear_next_) {
    std::fill(row_.begin(), row_.end(), uint8_t{0});
    clear_next_ = false;
  }
  if (rows_pending_ == 0 && image_ended_) rows_pending_ = height_ - rows_given_;
  if (rows_pending_ == 0) return false;
  --rows_pending_;
  ++rows_given_;
  clear_next_ = true;
  return true;
}

RleDecoder::Step RleDecoder::step(std::span<const uint8_t> input) {
  std::size_t used = 0;
  for (;;) {
    if (rows_given_ >= height_) return {Status::done, used};
    if (row_ready()) return {Status::row, used};
    if (state_ == State::count && !four_bits_) used += take_runs8(input.subspan(used));
    if (used < input.size() && state_ == State::absolute && !four_bits_) {
      used += take_absolute(input.subspan(used));
    } else if (used < input.size()) {
      take(input[used++]);
    } else if (ended_) {
      image_ended_ = true;
    } else {
      return {Status::need_input, used};
    }
  }
}

void RleDecoder::take(uint8_t b) {
  switch (state_) {
  case State::count:
    count_ = b;
    state_ = b == 0 ? State::escape : State::run_value;
    break;
  case State::run_value:
    run(b);
    state_ = State::count;
    break;
  case State::escape: escape(b); break;
  case State::delta_x:
    delta_x_ = b;
    state_ = State::delta_y;
    break;
  case State::delta_y:
    // The rows passed over come out as they stand: the current one, then
    // 0s; the position across is kept for the row the delta lands in.
    x_ += delta_x_;
    rows_pending_ = b;
    state_ = State::count;
    break;
  case State::absolute:
    put(static_cast<uint8_t>(four_bits_ ? b >> 4 : b));
    --count_;
    if (four_bits_ && count_ > 0) {
      put(static_cast<uint8_t>(b & 0x0f));
      --count_;
    }
    if (count_ == 0) state_ = pad_ ? State::absolute_pad : State::count;
    break;
  case State::absolute_pad: state_ = State::count; break;
  }
}

std::size_t RleDecoder::take_absolute(std::span<const uint8_t> input) {
  // As many bytes of an RLE8 absolute run as the input holds, at once: the
  // same as a take() of each, the pixels past the row clipped.
  const std::size_t n = std::min<std::size_t>(count_, input.size());
  put(input.first(n));
  count_ -= static_cast<unsigned>(n);
  if (count_ == 0) state_ = pad_ ? State::absolute_pad : State::count;
  return n;
}

std::size_t RleDecoder::take_runs8(std::span<const uint8_t> input) {
  // The RLE8 runs and absolute runs that the input holds whole, at once: the
  // same as a take() of each byte. It stops before any other escape (the end
  // of a row or of the image, a delta), which may hand out a row, and before
  // a run the input cuts.
  std::size_t used = 0;
  while (used + 1 < input.size()) {
    const uint8_t count = input[used];
    const uint8_t code = input[used + 1];
    if (count != 0) {
      count_ = count;
      run(code);
      used += 2;
      continue;
    }
    const std::size_t bytes = std::size_t{code} + code % 2u; // an absolute run is padded to an even count
    if (code < 3 || used + 2 + bytes > input.size()) break;
    put(input.subspan(used + 2, code));
    used += 2 + bytes;
  }
  return used;
}

void RleDecoder::run(uint8_t value) {
  // Only the pixels inside the row are written; the position moves by the
  // whole run, so that what follows stays clipped too.
  const int64_t room = std::max<int64_t>(0, static_cast<int64_t>(row_.size()) - x_);
  const int64_t n = std::min<int64_t>(count_, room);
  if (!four_bits_) {
    if (n > 0) std::fill_n(row_.begin() + static_cast<std::ptrdiff_t>(x_), n, value);
  } else {
    const std::array<uint8_t, 2> pair{static_cast<uint8_t>(value >> 4), static_cast<uint8_t>(value & 0x0f)};
    for (int64_t i = 0; i < n; ++i)
      row_[static_cast<std::size_t>(x_ + i)] = pair[static_cast<std::size_t>(i % 2)];
  }
  x_ += count_;
}

void RleDecoder::escape(uint8_t code) {
  state_ = State::count;
  switch (code) {
  case 0: // end of line
    rows_pending_ = 1;
    x_ = 0;
    break;
  case 1: image_ended_ = true; break;
  case 2: state_ = State::delta_x; break;
  default: { // an absolute run of code pixels, its bytes padded to an even count
    count_ = code;
    const unsigned bytes = four_bits_ ? (count_ + 1) / 2 : count_;
    pad_ = bytes % 2 != 0;
    state_ = State::absolute;
    break;
  }
  }
}

} // namespace bmp::standard
