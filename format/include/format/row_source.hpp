// Where a run's rows come from, whatever the layout of the file: each layout
// is a source of rows of 8-bit indices behind this one interface (the tools'
// own layout in rows.hpp, other programs' BMPs in standard_file.hpp), which
// the row pass reads and never asks which it has.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>

namespace bmp {

// Gives rows of 8-bit indices of a picture, row 0 first: the first row in the
// file of the tools' own layout, the bottom row of a standard BMP.
class RowSource {
public:
  RowSource() = default;
  RowSource(const RowSource&) = delete;
  RowSource& operator=(const RowSource&) = delete;
  virtual ~RowSource() = default;
  // Fills rows with rows first, first + 1, ... of the picture, each of the
  // width's bytes. Meant to be read in order; a row may be asked again.
  virtual void read(int64_t first, std::span<uint8_t> rows) = 0;
  // Returns the bytes a row takes in the file, where the rows lie there one
  // after the other in the order they are handed out, a byte a pixel, so
  // that read_rows may read them straight into place; 0 otherwise.
  [[nodiscard]] virtual std::size_t stored_stride() const { return 0; }
  // How read_rows reads: by position, so that several threads may call it
  // at once (and none read()), or through the handle and its buffer, from
  // the one thread that reads it.
  enum class Reading { by_position, through_handle };
  // Puts `count` rows from first, each of the width's bytes, at the front of
  // room (count * stored_stride() bytes): read there in one read and closed
  // up in place, as read() gives them. Only where stored_stride() is not 0.
  virtual void read_rows(int64_t first, std::size_t count, std::span<uint8_t> room, Reading how) {
    (void)first, (void)count, (void)room, (void)how;
  }
  // Returns where within a page of the file row r begins, where read_rows reads it: a
  // buffer that holds it at that offset within its page takes whole pages
  // from the system's file cache, which copies faster.
  [[nodiscard]] virtual std::size_t page_offset(int64_t r) const {
    (void)r;
    return 0;
  }
  // Returns the file offset where every row lies, one after the other and
  // unpadded, as read() gives them, so that any bytes of them may be read by
  // position (read_at); -1 where they do not (a file cut short, padding, a
  // decoder).
  [[nodiscard]] virtual int64_t bytes_at() const { return -1; }
  // Reads the file's bytes from offset by position, from any thread; what the
  // file lacks is 0. Only where bytes_at() is not -1.
  virtual void read_at(int64_t offset, std::span<uint8_t> bytes) { (void)offset, (void)bytes; }
};

} // namespace bmp
