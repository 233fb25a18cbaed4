#include "standard_layout.hpp"

namespace korvane {
namespace {

constexpr unsigned kEdgeValues = 46; // the edge map's values, 0 to 45

} // namespace

std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in,
                          std::vector<uint8_t>& edge_head, std::vector<uint8_t>& smooth_head) {
  const bmp::standard::Refusal why = bmp::standard::read_input(sys, h, in);
  if (why != bmp::standard::Refusal::ok) return ": " + std::string(bmp::standard::refusal_text(why));
  if (in.header.width > bmp::standard::kMaxCountedSide || in.header.height > bmp::standard::kMaxCountedSide)
    return ": a width or height above 65535";
  edge_head = bmp::standard::output_header(in.header, in.palette, kEdgeValues);
  smooth_head = bmp::standard::output_header(in.header, in.palette, 0);
  if (edge_head.empty() || smooth_head.empty()) return ": an image too large for a BMP file";
  return {};
}

std::string help_text() {
  return "korvane - the edge map and the smoothed image of an 8-bit BMP image\n"
         "\n"
         "Usage: korvane [--layout=standard] MODE IMAGE\n"
         "       korvane --help | --version\n"
         "\n"
         "MODE 1 to 6 selects the smoothing weights (centre, edge):\n"
         "  1 = (0,1)  2 = (1,1)  3 = (0,2)  4 = (1,2)  5 = (2,2)  6 = (4,2)\n"
         "Writes STEM.RLE (the edge map, values 0 to 45) and STEM.DIB (the smoothed\n"
         "image), STEM being IMAGE's name up to its first full stop, upper-cased.\n"
         "\n"
         "  --layout=standard  read IMAGE as other programs write BMPs (1, 4 or 8\n"
         "                     bits, RLE8 and RLE4, any palette, padded rows,\n"
         "                     top-down, OS/2 and V4/V5 headers) and write\n"
         "                     standard BMPs (40-byte header, the input's palette,\n"
         "                     8 bits, padded rows, bottom-up, uncompressed)\n" +
         bmp::standard::help_ending(
             bmp::standard::Threads::row_pass,
             "Exit status: 0 on success and for the usage screen; 1 on any failure.\n");
}

} // namespace korvane
