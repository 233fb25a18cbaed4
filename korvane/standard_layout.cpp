#include "standard_layout.hpp"

namespace korvane {
namespace {

constexpr unsigned kEdgeValues = 46; // the edge map's values, 0 to 45
constexpr int64_t kMaxSide = 65535;  // the widths and heights the row pass counts in 16 bits

} // namespace

std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in,
                          std::vector<uint8_t>& edge_head, std::vector<uint8_t>& smooth_head) {
  const bmp::standard::Refusal why = bmp::standard::read_input(sys, h, in);
  if (why != bmp::standard::Refusal::ok) return ": " + std::string(bmp::standard::refusal_text(why));
  if (in.header.width > kMaxSide || in.header.height > kMaxSide) return ": a width or height above 65535";
  edge_head = bmp::standard::output_header(in.header, in.palette, kEdgeValues);
  smooth_head = bmp::standard::output_header(in.header, in.palette, 0);
  if (edge_head.empty() || smooth_head.empty()) return ": an image too large for a BMP file";
  return {};
}

} // namespace korvane
