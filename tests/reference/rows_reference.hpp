// A plain model of how the smoothing and mixing tools see the rows of a file
// that may be cut short: each row is read into the front of one row buffer
// that is never cleared (zero at first), so bytes a read cannot supply keep
// what the buffer held. Shared by the tools' property tests.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace rows_reference {

// The width x height pixels the tools take from file, row r read at offset
// 1078 + r * width.
inline std::vector<uint8_t> rows_as_read(const std::vector<uint8_t>& file, std::size_t width,
                                         std::size_t height) {
  std::vector<uint8_t> buffer(width, 0), taken;
  taken.reserve(width * height);
  for (std::size_t r = 0; r < height; ++r) {
    const std::size_t start = 1078 + r * width;
    const std::size_t n = file.size() > start ? std::min(width, file.size() - start) : 0;
    for (std::size_t i = 0; i < n; ++i) buffer[i] = file[start + i];
    taken.insert(taken.end(), buffer.begin(), buffer.end());
  }
  return taken;
}

} // namespace rows_reference
