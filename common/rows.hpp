// Row-by-row access to the pixel rows of an open image, done a run of rows
// per transfer: each row comes out, or goes in, exactly as one seek and one
// read (or one write) per row would have it, short files included.
#pragma once

#include "platform.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace bmp {

// A page-aligned byte buffer: the kernel copies into such memory fastest.
class AlignedBytes {
public:
  explicit AlignedBytes(std::size_t size);
  [[nodiscard]] uint8_t* data() const { return p_.get(); }
  [[nodiscard]] std::size_t size() const { return size_; }

private:
  struct Free {
    void operator()(uint8_t* p) const;
  };
  std::unique_ptr<uint8_t[], Free> p_;
  std::size_t size_;
};

// Reads rows 0, 1, 2, ... of width bytes from offset 1078 on. What a row
// gets when the file ends inside it or before it is what a read of that row
// into row_buffer leaves there: the bytes that exist at the front, the rest
// as the buffer held them from earlier rows (its contents at the start for
// the first). Rows are asked for in order, each once.
class RowReader {
public:
  RowReader(platform::System& sys, platform::Handle h, uint16_t width, int32_t rows,
            std::span<uint8_t> row_buffer);
  // The bytes of row j, valid until the next call.
  [[nodiscard]] std::span<const uint8_t> row(int32_t j);

private:
  void fill(int32_t first);
  void settle(); // row_buffer takes the last whole row handed out

  platform::System& sys_;
  platform::Handle h_;
  std::size_t width_;
  int32_t rows_;
  std::span<uint8_t> row_buffer_;
  std::size_t run_rows_;
  AlignedBytes run_;
  int32_t run_first_ = 0;
  int32_t run_count_ = 0;
  std::size_t got_ = 0;
  const uint8_t* last_whole_ = nullptr; // a row handed out from run_, not yet in row_buffer
};

// Writes rows of width bytes one after the other at the file's position, a
// run of them per write.
class RowWriter {
public:
  RowWriter(platform::System& sys, platform::Handle h, uint16_t width);
  ~RowWriter() { flush(); }
  RowWriter(const RowWriter&) = delete;
  RowWriter& operator=(const RowWriter&) = delete;
  // Room for the next row; it counts as written once the next call is made.
  [[nodiscard]] std::span<uint8_t> next_row();
  void flush();

private:
  void commit();    // the row handed out last joins the run
  void write_out(); // the run goes to the file

  platform::System& sys_;
  platform::Handle h_;
  std::size_t width_;
  AlignedBytes run_;
  std::size_t used_ = 0;
  bool open_row_ = false;
};

} // namespace bmp
