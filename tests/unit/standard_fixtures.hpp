// The tests' own writer of indexed BMPs of every kind the reader takes, made
// field by field from the format's documentation, independent of the reader:
// each header kind, depths 1, 4 and 8, uncompressed or RLE, bottom-up or
// top-down, any palette size.
#pragma once

#include "format/standard.hpp"

#include <cstdint>
#include <vector>

namespace standard_fixtures {

using Bytes = std::vector<uint8_t>;
using bmp::standard::Compression;
using bmp::standard::HeaderKind;

struct Picture {
  int width = 0;
  int height = 0;
  Bytes pixels; // width x height indices, the bottom row first (as a standard BMP stores them)
  unsigned palette_entries = 0;
};

inline void put16(Bytes& b, std::size_t at, uint32_t v) {
  b[at] = static_cast<uint8_t>(v);
  b[at + 1] = static_cast<uint8_t>(v >> 8);
}
inline void put32(Bytes& b, std::size_t at, uint32_t v) {
  for (std::size_t i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

inline uint32_t info_size(HeaderKind kind) {
  switch (kind) {
  case HeaderKind::os2_core_12: return 12;
  case HeaderKind::os2_short_16: return 16;
  case HeaderKind::os2_long_64: return 64;
  case HeaderKind::info_40: return 40;
  case HeaderKind::v2_52: return 52;
  case HeaderKind::v3_56: return 56;
  case HeaderKind::v4_108: return 108;
  case HeaderKind::v5_124: return 124;
  }
  return 0;
}

// Palette entry i: a colour of its own.
inline uint8_t palette_byte(unsigned entry, unsigned channel) {
  return static_cast<uint8_t>(entry * 7 + channel * 85 + 3);
}

// Packs one row of indices at depth bits, most significant bits first,
// padded with 0s to a multiple of 4 bytes.
inline Bytes pack_row(const uint8_t* row, int width, unsigned depth) {
  const std::size_t bytes = (static_cast<std::size_t>(width) * depth + 7) / 8;
  Bytes out((bytes + 3) / 4 * 4, 0);
  for (int x = 0; x < width; ++x) {
    const std::size_t bit = static_cast<std::size_t>(x) * depth;
    out[bit / 8] = static_cast<uint8_t>(out[bit / 8] | row[x] << (8 - depth - bit % 8));
  }
  return out;
}

// An absolute run of the n pixels from row, then its padding to a whole
// 16-bit word.
inline void put_absolute(const uint8_t* row, int n, bool four_bits, Bytes& out) {
  out.push_back(0);
  out.push_back(static_cast<uint8_t>(n));
  std::size_t bytes = 0;
  for (int i = 0; i < n; ++i) {
    if (!four_bits) {
      out.push_back(row[i]);
      ++bytes;
    } else if (i % 2 == 0) {
      out.push_back(static_cast<uint8_t>(row[i] << 4));
      ++bytes;
    } else {
      out.back() = static_cast<uint8_t>(out.back() | row[i]);
    }
  }
  if (bytes % 2 != 0) out.push_back(0);
}

// RLE8 or RLE4 of one row: runs where pixels repeat (RLE4: where pairs
// repeat), absolute runs elsewhere, short leftovers as runs of 1; then the
// end-of-line escape.
inline void encode_row(const uint8_t* row, int width, bool four_bits, Bytes& out) {
  int x = 0;
  while (x < width) {
    int run = 1;
    while (x + run < width && run < 255 && row[x + run] == row[x]) ++run;
    if (run >= 3 || x + run == width) {
      out.push_back(static_cast<uint8_t>(run));
      out.push_back(four_bits ? static_cast<uint8_t>(row[x] << 4 | row[x]) : row[x]);
      x += run;
      continue;
    }
    int n = 1; // an absolute run up to the next repeat of three
    while (x + n < width && n < 255 &&
           !(x + n + 2 < width && row[x + n] == row[x + n + 1] && row[x + n] == row[x + n + 2]))
      ++n;
    if (n < 3) {
      out.push_back(1);
      out.push_back(four_bits ? static_cast<uint8_t>(row[x] << 4) : row[x]);
      ++x;
      continue;
    }
    put_absolute(row + x, n, four_bits, out);
    x += n;
  }
  out.push_back(0);
  out.push_back(0);
}

// A whole file. colours_field: what the colours-used field says (0: all).
// For OS/2 1.x, which has no such field, a palette smaller than 2^depth is
// told by the data offset.
inline Bytes make_file(HeaderKind kind, unsigned depth, Compression compression, bool top_down,
                       const Picture& p, uint32_t colours_field) {
  const uint32_t size = info_size(kind);
  const bool core = kind == HeaderKind::os2_core_12;
  const std::size_t entry = core ? 3 : 4;
  const std::size_t palette_offset = 14 + size;
  const std::size_t data_offset = palette_offset + entry * p.palette_entries;
  Bytes data;
  for (int r = 0; r < p.height; ++r) {
    const int picture_row = top_down ? p.height - 1 - r : r;
    const uint8_t* row =
        p.pixels.data() + static_cast<std::size_t>(picture_row) * static_cast<std::size_t>(p.width);
    if (compression == Compression::none) {
      const Bytes packed = pack_row(row, p.width, depth);
      data.insert(data.end(), packed.begin(), packed.end());
    } else {
      encode_row(row, p.width, compression == Compression::rle4, data);
    }
  }
  if (compression != Compression::none) {
    data.push_back(0);
    data.push_back(1);
  }
  Bytes f(data_offset + data.size(), 0);
  f[0] = 'B';
  f[1] = 'M';
  put32(f, 2, static_cast<uint32_t>(f.size()));
  put32(f, 10, static_cast<uint32_t>(data_offset));
  put32(f, 14, size);
  if (core) {
    put16(f, 18, static_cast<uint32_t>(p.width));
    put16(f, 20, static_cast<uint32_t>(p.height));
    put16(f, 22, 1);
    put16(f, 24, depth);
  } else {
    put32(f, 18, static_cast<uint32_t>(p.width));
    put32(f, 22, static_cast<uint32_t>(top_down ? -p.height : p.height));
    put16(f, 26, 1);
    put16(f, 28, depth);
    if (size >= 40) {
      put32(f, 30, compression == Compression::rle8 ? 1 : compression == Compression::rle4 ? 2 : 0);
      put32(f, 34, static_cast<uint32_t>(data.size()));
      put32(f, 38, 2835);
      put32(f, 42, 3780);
      put32(f, 46, colours_field);
    }
  }
  for (unsigned i = 0; i < p.palette_entries; ++i)
    for (unsigned c = 0; c < entry; ++c) f[palette_offset + i * entry + c] = palette_byte(i, c);
  std::copy(data.begin(), data.end(), f.begin() + static_cast<std::ptrdiff_t>(data_offset));
  return f;
}

} // namespace standard_fixtures
