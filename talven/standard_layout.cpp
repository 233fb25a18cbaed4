#include "standard_layout.hpp"

namespace talven {

std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in) {
  const bmp::standard::Refusal why = bmp::standard::read_input(sys, h, in);
  if (why != bmp::standard::Refusal::ok) return ": " + std::string(bmp::standard::refusal_text(why));
  if (in.header.width > bmp::standard::kMaxCountedSide || in.header.height > bmp::standard::kMaxCountedSide)
    return ": a width or height above 65535";
  return {};
}

std::vector<uint8_t> target_header(const bmp::standard::Input& first, const bmp::standard::Input& second) {
  return bmp::standard::output_header(first.header, first.palette, second.palette.entries);
}

std::string help_text() {
  return "talven - the mean of two 8-bit BMP images of one size\n"
         "\n"
         "Usage: talven [--layout=standard] FIRST SECOND TARGET\n"
         "       talven --help | --version\n"
         "\n"
         "Writes TARGET (its name upper-cased), each pixel the mean of the two\n"
         "inputs' palette indices, under the first input's header and palette.\n"
         "The inputs have the same width and height, the width at most 1024.\n"
         "\n"
         "  --layout=standard  read the inputs as other programs write BMPs (1, 4\n"
         "                     or 8 bits, RLE8 and RLE4, any palette, padded rows,\n"
         "                     top-down, OS/2 and V4/V5 headers) and write a\n"
         "                     standard BMP (40-byte header, the first input's\n"
         "                     palette, 8 bits, padded rows, bottom-up)\n" +
         bmp::standard::help_ending(
             bmp::standard::Threads::row_pass,
             "Exit status: 0 on success and for the usage screen; 1 on any failure.\n");
}

} // namespace talven
