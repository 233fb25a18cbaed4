#include "standard_layout.hpp"

#include <algorithm>

namespace mirtok {

std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in,
                          uint32_t most_pixels) {
  const bmp::standard::Refusal why = bmp::standard::read_input(sys, h, in);
  if (why != bmp::standard::Refusal::ok) return std::string(bmp::standard::refusal_text(why));
  const int64_t pixels = in.header.width * in.header.height;
  if (pixels > int64_t{most_pixels})
    return std::to_string(in.header.width) + " x " + std::to_string(in.header.height) + " is " +
           std::to_string(pixels) + " pixels, more than " + std::to_string(most_pixels);
  return {};
}

void read_pixels(platform::System& sys, platform::Handle h, const bmp::standard::Header& header,
                 std::span<uint8_t> room) {
  const auto source = bmp::standard::row_source(sys, h, header);
  const auto rows = static_cast<std::size_t>(header.height);
  // Rows that lie in the file as they are handed out come in by one read,
  // straight to where they go, where the room holds them with their padding
  // (else the last rows would take a read of their own, past the end).
  if (source->stored_stride() != 0 && rows * source->stored_stride() <= room.size()) {
    source->read_rows(0, rows, room, bmp::standard::RowSource::Reading::through_handle);
    return;
  }
  source->read(0, room.first(static_cast<std::size_t>(header.width) * rows));
}

void standard_output(const bmp::standard::Input& in, bool exchanged, const MakePixels& map,
                     std::span<uint8_t> scratch, std::vector<uint8_t>& file) {
  bmp::standard::Header size = in.header;
  if (exchanged) std::swap(size.width, size.height);
  const std::vector<uint8_t> head = bmp::standard::output_header(size, in.palette, 0);
  const auto width = static_cast<std::size_t>(size.width);
  const auto stride = static_cast<std::size_t>(bmp::standard::standard_stride(size.width));
  const auto rows = static_cast<std::size_t>(size.height);
  file.resize(head.size() + stride * rows);
  std::copy(head.begin(), head.end(), file.begin());
  uint8_t* row = file.data() + head.size();
  if (stride == width) { // no padding: mapped in place, which spares a copy of every pixel
    map(std::span(row, width * rows));
    return;
  }
  const std::span<uint8_t> pixels = scratch.first(width * rows);
  map(pixels);
  for (std::size_t r = 0; r < rows; ++r, row += stride) {
    std::copy_n(pixels.data() + r * width, width, row);
    std::fill(row + width, row + stride, uint8_t{0}); // what the image before left there
  }
}

} // namespace mirtok
