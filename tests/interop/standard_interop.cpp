// The reader's and writer's side of the round trip with other programs:
//   standard_interop read FILE RGB      reads FILE as a driver does (RLE in
//       chunks of a few bytes), writes its picture to RGB as red, green, blue
//       bytes, the top row first, and prints the header's kind, depth,
//       compression and palette entries
//   standard_interop write FILE RGB W H ENTRIES   writes a standard BMP of a
//       W x H picture under a palette of ENTRIES colours, and the picture it
//       shows to RGB
//   standard_interop fixture FILE KIND  writes one of the tests' own files
//       that no other program writes (KIND: rle4, top-down, v4-rle8),
//       for the other programs to read beside ours
// Status 0, or 1 with the reason on standard error.
#include "format/standard.hpp"
#include "standard_fixtures.hpp"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iostream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace bmp::standard;
using Bytes = std::vector<uint8_t>;

Bytes load(const char* path) {
  std::ifstream f(path, std::ios::binary);
  return Bytes((std::istreambuf_iterator<char>(f)), {});
}

bool save(const char* path, const Bytes& b) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
  return static_cast<bool>(f.flush());
}

// rows: the picture's indices, the bottom row first.
Bytes rgb_top_first(const Bytes& rows, std::size_t width, const Palette& palette) {
  Bytes out;
  const std::size_t height = rows.size() / width;
  for (std::size_t y = height; y-- > 0;)
    for (std::size_t x = 0; x < width; ++x) {
      const std::size_t i = rows[y * width + x];
      for (const std::size_t c : {std::size_t{2}, std::size_t{1}, std::size_t{0}})
        out.push_back(i < palette.entries ? palette.bgra[i * 4 + c] : uint8_t{0});
    }
  return out;
}

int read(const char* path, const char* rgb_path) {
  const Bytes file = load(path);
  Header h;
  const Refusal why = parse_header(std::span(file).first(std::min(file.size(), kHeadSize)),
                                   static_cast<int64_t>(file.size()), h);
  if (why != Refusal::ok) {
    std::cerr << path << ": " << refusal_text(why) << "\n";
    return 1;
  }
  const Palette palette =
      read_palette(std::span(file).subspan(static_cast<std::size_t>(h.palette_offset), palette_size(h)), h);
  const auto width = static_cast<std::size_t>(h.width);
  Bytes rows;
  if (h.compression == Compression::none) {
    Bytes row(width);
    for (int64_t y = 0; y < h.height; ++y) {
      const auto at = static_cast<std::size_t>(row_offset(h, y, RowOrder::bottom_first));
      widen_row(std::span(file).subspan(at, static_cast<std::size_t>(h.stored_row_bytes)), h.depth, row);
      rows.insert(rows.end(), row.begin(), row.end());
    }
  } else {
    RleDecoder decoder(h.compression, h.width, h.height);
    auto at = static_cast<std::size_t>(h.data_offset);
    std::span<const uint8_t> chunk;
    for (;;) {
      const auto step = decoder.step(chunk);
      chunk = chunk.subspan(step.consumed);
      if (step.status == RleDecoder::Status::done) break;
      if (step.status == RleDecoder::Status::row) {
        rows.insert(rows.end(), decoder.row().begin(), decoder.row().end());
      } else if (at == file.size()) {
        decoder.end_of_input();
      } else {
        const std::size_t n = std::min<std::size_t>(5, file.size() - at);
        chunk = std::span(file).subspan(at, n);
        at += n;
      }
    }
  }
  const char* compression = h.compression == Compression::rle8   ? "rle8"
                            : h.compression == Compression::rle4 ? "rle4"
                                                                 : "none";
  std::cout << "header " << kind_text(h.kind) << ", depth " << h.depth << ", compression " << compression
            << ", entries " << h.palette_entries << "\n";
  return save(rgb_path, rgb_top_first(rows, width, palette)) ? 0 : 1;
}

int write(const char* path, const char* rgb_path, int64_t width, int64_t height, unsigned entries) {
  Palette palette;
  palette.entries = entries;
  for (unsigned i = 0; i < entries; ++i) {
    const std::size_t entry = std::size_t{i} * 4;
    palette.bgra[entry] = static_cast<uint8_t>(i * 37 + 11);
    palette.bgra[entry + 1] = static_cast<uint8_t>(i * 91 + 5);
    palette.bgra[entry + 2] = static_cast<uint8_t>(255 - i);
  }
  Bytes rows;
  for (int64_t y = 0; y < height; ++y)
    for (int64_t x = 0; x < width; ++x)
      rows.push_back(static_cast<uint8_t>((x * 3 + y * 5 + x * y) % entries));
  Bytes file;
  if (standard_header({width, height, palette.bytes(), 3780, 2835}, file) != WriteCheck::ok) {
    std::cerr << "the writer refused " << width << " x " << height << "\n";
    return 1;
  }
  Bytes padded(static_cast<std::size_t>(standard_stride(width)));
  const auto w = static_cast<std::size_t>(width);
  for (std::size_t y = 0; y < static_cast<std::size_t>(height); ++y) {
    pad_row(std::span(rows).subspan(y * w, w), padded);
    file.insert(file.end(), padded.begin(), padded.end());
  }
  return save(path, file) && save(rgb_path, rgb_top_first(rows, w, palette)) ? 0 : 1;
}

int fixture(const char* path, const std::string& kind) {
  standard_fixtures::Picture p{29, 13, {}, kind == "rle4" ? 16u : 200u};
  for (int y = 0; y < p.height; ++y)
    for (int x = 0; x < p.width; ++x)
      p.pixels.push_back(static_cast<uint8_t>(
          x / 5 % 2 == 0 ? 3 : (x * 7 + y * 11 + x * y) % static_cast<int>(p.palette_entries)));
  using standard_fixtures::make_file;
  if (kind == "rle4")
    return save(path, make_file(HeaderKind::info_40, 4, Compression::rle4, false, p, 0)) ? 0 : 1;
  if (kind == "top-down")
    return save(path, make_file(HeaderKind::info_40, 8, Compression::none, true, p, 200)) ? 0 : 1;
  if (kind == "v4-rle8")
    return save(path, make_file(HeaderKind::v4_108, 8, Compression::rle8, false, p, 200)) ? 0 : 1;
  std::cerr << "no fixture " << kind << "\n";
  return 1;
}

} // namespace

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() == 3 && args[0] == "read") return read(argv[2], argv[3]);
  if (args.size() == 6 && args[0] == "write")
    return write(argv[2], argv[3], std::stoll(args[3]), std::stoll(args[4]),
                 static_cast<unsigned>(std::stoul(args[5])));
  if (args.size() == 3 && args[0] == "fixture") return fixture(argv[2], args[2]);
  std::cerr << "usage: standard_interop read FILE RGB | write FILE RGB W H ENTRIES | fixture FILE KIND\n";
  return 2;
}
