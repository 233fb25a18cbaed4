// The image header record: the first 1078 bytes of every 8-bit BMP the tools
// read or write, the row model that finds pixels behind it, and the input
// checks the smoothing and mixing tools apply.
//
// The record is little-endian in the file, with no gaps; kLayout below holds
// each field's offset, and the fields are:
//   signature              int16    "BM" (never read; copied)
//   file_size              int32    copied, never recomputed
//   reserved               int32    two reserved words
//   data_offset            int32    where the pixels start (must be 1078 where checked)
//   info_size              int32    size of the information header
//   width, height          int32    in pixels
//   planes                 int16    colour planes
//   bits_per_pixel         int16    must be 8 where checked
//   compression            int32
//   image_size             int32    pixel data size (copied, never recomputed)
//   resolution_and_counts  16 bytes resolution and colour counts, carried as bytes
//   palette                1024 bytes, 256 x (blue, green, red, reserved)
// Pixel rows follow at offset 1078: one palette index a pixel, rows of exactly
// width bytes with no padding between them, in file order.
#pragma once

#include "system/system.hpp"

#include <array>
#include <cstdint>
#include <span>

namespace bmp {

inline constexpr std::size_t kHeaderSize = 1078;
inline constexpr int64_t kMinInputLength = 1079; // the record and one pixel byte

struct Record {
  int16_t signature = 0;
  int32_t file_size = 0;
  int32_t reserved = 0;
  int32_t data_offset = 0;
  int32_t info_size = 0;
  int32_t width = 0;
  int32_t height = 0;
  int16_t planes = 0;
  int16_t bits_per_pixel = 0;
  int32_t compression = 0;
  int32_t image_size = 0;
  std::array<uint8_t, 16> resolution_and_counts{};
  std::array<uint8_t, 1024> palette{};

  friend bool operator==(const Record&, const Record&) = default;
};

using RecordBytes = std::array<uint8_t, kHeaderSize>;

// Holds where each field of the record starts in the file: the record's one table
// of its byte layout.
struct Layout {
  std::size_t signature, file_size, reserved, data_offset, info_size, width, height, planes, bits_per_pixel,
      compression, image_size, resolution_and_counts, palette;
};
inline constexpr Layout kLayout{0, 2, 6, 10, 14, 18, 22, 26, 28, 30, 34, 38, 54};
static_assert(kLayout.palette + 1024 == kHeaderSize);

// Convert field by field, whatever the host's byte order; the two are exact inverses.
[[nodiscard]] Record decode(std::span<const uint8_t, kHeaderSize> bytes);
[[nodiscard]] RecordBytes encode(const Record& h);

// Return the width and height of the smoothing and mixing tools: the low 16 bits of the
// fields, unsigned.
[[nodiscard]] constexpr uint16_t width16(const Record& h) { return static_cast<uint16_t>(h.width); }
[[nodiscard]] constexpr uint16_t height16(const Record& h) { return static_cast<uint16_t>(h.height); }

// Returns the file offset of row r (from 0) for rows of width bytes.
[[nodiscard]] constexpr int64_t row_offset(int64_t r, uint16_t width) {
  return static_cast<int64_t>(kHeaderSize) + r * int64_t{width};
}

enum class InputCheck { ok, too_short, bad_offset, bad_depth };

// Checks a header already read from a file of the given length
// (-1 when the length could not be had, which counts as too short).
[[nodiscard]] InputCheck check_header(int64_t length, const Record& h);

// Measures an open input, reads its record from position 0 into rec (unless
// it is too short) and checks it, in that order.
[[nodiscard]] InputCheck check_input(platform::System& sys, platform::Handle h, Record& rec);

// Reads the record from the current position in one read; fields the file does not
// reach keep their values in rec. Returns the bytes read.
int64_t read_record(platform::System& sys, platform::Handle h, Record& rec);
// Writes the record at the current position in one write; returns the bytes written.
int64_t write_record(platform::System& sys, platform::Handle h, const Record& rec);

} // namespace bmp
