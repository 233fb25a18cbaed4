// The image header record BMPH: the first 1078 bytes of every 8-bit BMP the
// tools read or write, the row model that finds pixels behind it, and the
// input checks the smoothing and mixing tools apply.
//
// The record, little-endian in the file, no gaps:
//   offset  field  width   meaning
//        0  BM     int16   signature "BM" (never read; copied)
//        2  FZ     int32   file size (copied, never recomputed)
//        6  U1     int32   two reserved words
//       10  HZ     int32   offset of the pixel data (must be 1078 where checked)
//       14  U2     int32   information header size
//       18  PX     int32   width in pixels
//       22  PY     int32   height in pixels
//       26  U3     int16   colour planes
//       28  BP     int16   bits per pixel (must be 8 where checked)
//       30  U4     int32   compression
//       34  AP     int32   pixel data size (copied, never recomputed)
//       38  UP     16 bytes resolution and colour counts, carried as bytes
//       54  PL     1024 bytes palette, 256 x (blue, green, red, reserved)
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

struct BMPH {
  int16_t BM = 0;
  int32_t FZ = 0;
  int32_t U1 = 0;
  int32_t HZ = 0;
  int32_t U2 = 0;
  int32_t PX = 0;
  int32_t PY = 0;
  int16_t U3 = 0;
  int16_t BP = 0;
  int32_t U4 = 0;
  int32_t AP = 0;
  std::array<uint8_t, 16> UP{};
  std::array<uint8_t, 1024> PL{};

  friend bool operator==(const BMPH&, const BMPH&) = default;
};

using RecordBytes = std::array<uint8_t, kHeaderSize>;

// Field by field, whatever the host's byte order; the two are exact inverses.
[[nodiscard]] BMPH decode(std::span<const uint8_t, kHeaderSize> bytes);
[[nodiscard]] RecordBytes encode(const BMPH& h);

// Width and height of the smoothing and mixing tools: the low 16 bits of PX
// and PY, unsigned.
[[nodiscard]] constexpr uint16_t width16(const BMPH& h) { return static_cast<uint16_t>(h.PX); }
[[nodiscard]] constexpr uint16_t height16(const BMPH& h) { return static_cast<uint16_t>(h.PY); }

// File offset of row r (from 0) for rows of width bytes.
[[nodiscard]] constexpr int64_t row_offset(int64_t r, uint16_t width) {
  return static_cast<int64_t>(kHeaderSize) + r * int64_t{width};
}

enum class InputCheck { ok, too_short, bad_offset, bad_depth };

// The checks on a header already read from a file of the given length
// (-1 when the length could not be had, which counts as too short).
[[nodiscard]] InputCheck check_header(int64_t length, const BMPH& h);

// Measures an open input, reads its record from position 0 into rec (unless
// it is too short) and checks it, in that order.
[[nodiscard]] InputCheck check_input(platform::System& sys, platform::Handle h, BMPH& rec);

// One read of the record from the current position; fields the file does not
// reach keep their values in rec. Returns the bytes read.
int64_t read_record(platform::System& sys, platform::Handle h, BMPH& rec);
// One write of the record at the current position; returns the bytes written.
int64_t write_record(platform::System& sys, platform::Handle h, const BMPH& rec);

} // namespace bmp
