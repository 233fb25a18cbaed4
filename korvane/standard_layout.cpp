/*
 * Reads the input's headers and palette, then derives both output headers from them; a refusal
 * from the reader is passed on before either header is made.
 */
#include "standard_layout.hpp"

namespace korvane {
namespace {

constexpr unsigned kEdgeValues = 46; // the edge map's values, 0 to 45

} // namespace

std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in,
                          std::vector<uint8_t>& edge_head, std::vector<uint8_t>& smooth_head) {
  std::string refused = bmp::standard::read_counted_input(sys, h, in);
  if (!refused.empty()) return refused;
  edge_head = bmp::standard::output_header(in.header, in.palette, kEdgeValues);
  smooth_head = bmp::standard::output_header(in.header, in.palette, 0);
  // An empty header means none could be made, and one is enough to refuse the input.
  if (edge_head.empty() || smooth_head.empty()) return ": an image too large for a BMP file";
  return {};
}

} // namespace korvane
