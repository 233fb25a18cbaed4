// The rotation tool's standard layout: an input read as other programs write
// BMPs, and the output as a standard BMP, made and written a strip of rows
// at a time from the input's pixels.
#pragma once

#include "format/standard_file.hpp"
#include "kernels/maps.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace mirtok {

// Reads the headers and palette of an open input. Empty when it is taken;
// otherwise why it is passed over, in words.
[[nodiscard]] std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in);

// Returns the bytes read_pixels needs to read the picture from source: its
// pixels, or, where its rows lie in the file as they are handed out, those
// rows with their padding, which then come in by one read.
[[nodiscard]] uint64_t pixel_room(const bmp::RowSource& source, const bmp::standard::Header& header);

// Reads every pixel of the picture into the front of room (width x height
// bytes, pixel_room bytes in all), the bottom row first.
void read_pixels(bmp::RowSource& source, const bmp::standard::Header& header, std::span<uint8_t> room);

// Holds the memory of the pictures of a batch read on several threads: the
// largest a finished file gave back is kept for the next one, which would
// otherwise take memory anew on its own thread, where the C library keeps
// what it freed for that thread alone, so that the process would end up
// with a picture's memory for each thread.
class PixelMemory {
public:
  struct Block {
    std::unique_ptr<uint8_t[]> bytes; // not zeroed
    std::size_t size = 0;
  };
  // Returns a block of at least `bytes`: for a large picture the one kept,
  // or a new one (the one kept freed first where it is smaller). Throws
  // std::bad_alloc.
  [[nodiscard]] Block take(std::size_t bytes);
  // Keeps b for the next file where it is larger than the one kept; frees the other.
  void give_back(Block b);

private:
  std::mutex lock_;
  Block kept_;
};

// Holds the memory of the strips an output is made in, from one output of
// a batch to the next.
struct Strips {
  std::vector<uint8_t> columns; // a quarter turn's columns of the input, gathered
  std::vector<uint8_t> turned;  // a strip's rows as the map makes them
  std::vector<uint8_t> padded;  // and with their padding
};

// Writes, through h at its position, the rows of the standard BMP of the
// width x height pixels turned by turn, the bottom row first, each padded
// with 0s to the output's row stride; a strip of rows a write.
void write_turned(platform::System& sys, platform::Handle h, Turn turn, std::span<const uint8_t> pixels,
                  int64_t width, int64_t height, Strips& strips);

} // namespace mirtok
