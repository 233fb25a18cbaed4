// Pixel rows of an open image of the tools' own layout fetched a block of
// rows per transfer: each row comes out exactly as one seek and one read of
// that row into a row buffer that is never cleared would leave it, files cut
// short included.
#pragma once

#include "format/row_source.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <memory>
#include <span>

namespace bmp {

// Holds a page-aligned byte buffer: the kernel copies into such memory fastest.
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

// Completes block, which holds a row of width bytes, then rows that a read has just filled
// got bytes of (counted from the second row on). Each of those rows that the
// read did not fill whole is made what a read into a row buffer would leave
// there: the bytes read at its front, the rest as the row before it has
// them. So past the end every row repeats the last one the file reached.
// Pure: no I/O.
void complete_short_rows(std::span<uint8_t> block, std::size_t width, std::size_t got);

// Reads rows first, first + 1, ... of width bytes (from offset 1078) into
// block from its second row on, as many as fill it, with one seek and one
// read, then completes them as above. block's first row must hold the row
// before first as it was read (the row buffer's contents for the first row).
void read_rows(platform::System& sys, platform::Handle h, int32_t first, std::size_t width,
               std::span<uint8_t> block);

// Reads bytes from offset by position (read_at: any thread may, at once with
// others); what the file does not hold there, as it ends sooner or the read
// failed (which the handle remembers), is 0.
void read_at_or_zeros(platform::System& sys, platform::Handle h, int64_t offset, std::span<uint8_t> bytes);

// Returns the source of the rows of the open file h of the tools' own layout: rows
// of width bytes from offset 1078 on, `rows` of them, each as one seek and
// one read of it into a row buffer, at first 0s, would leave it (the
// short-read rule: past the end every row repeats the last one the file
// reaches). Read by position (read_rows), the rows are those of reads of one
// row after the other from the first, as the file then stands.
[[nodiscard]] std::unique_ptr<RowSource> record_rows(platform::System& sys, platform::Handle h,
                                                     uint16_t width, int32_t rows);

} // namespace bmp
