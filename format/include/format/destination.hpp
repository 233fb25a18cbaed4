// Where a run's output rows go, whatever the layout of the file: each layout
// is a destination behind this one interface, which writes the file's
// headers and says where its rows lie; the row pass writes the rows there
// and never asks which layout it has.
#pragma once

#include "format/record.hpp"
#include "system/system.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace bmp {

class Destination {
public:
  Destination() = default;
  Destination(const Destination&) = delete;
  Destination& operator=(const Destination&) = delete;
  virtual ~Destination() = default;
  // Writes the headers at the current position of h (its start) and makes
  // room for the whole file.
  virtual void start(platform::System& sys, platform::Handle h) const = 0;
  // Returns the file offset of the first row, right after the headers.
  [[nodiscard]] virtual std::size_t rows_at() const = 0;
  // Returns the bytes from one row to the next: the width, or more where
  // the layout pads its rows (with 0s).
  [[nodiscard]] virtual std::size_t row_bytes() const = 0;
};

// Returns the destination of the tools' own layout: the record, then rows of
// its 16-bit width, as many as its 16-bit height, unpadded.
[[nodiscard]] std::unique_ptr<Destination> record_destination(const Record& record);

// Returns the destination of a standard BMP: its headers and palette (head), then
// rows of width 8-bit indices padded to 4 bytes, height of them, bottom-up.
[[nodiscard]] std::unique_ptr<Destination> standard_destination(std::vector<uint8_t> head, int64_t width,
                                                                int64_t height);

} // namespace bmp
