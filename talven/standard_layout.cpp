#include "standard_layout.hpp"

namespace talven {
namespace {

constexpr int64_t kMaxSide = 65535; // the sizes the tool counts in 16 bits

} // namespace

std::string read_standard(platform::System& sys, platform::Handle h, bmp::standard::Input& in) {
  const bmp::standard::Refusal why = bmp::standard::read_input(sys, h, in);
  if (why != bmp::standard::Refusal::ok) return ": " + std::string(bmp::standard::refusal_text(why));
  if (in.header.width > kMaxSide || in.header.height > kMaxSide) return ": a width or height above 65535";
  return {};
}

std::vector<uint8_t> target_header(const bmp::standard::Input& first, const bmp::standard::Input& second) {
  return bmp::standard::output_header(first.header, first.palette, second.palette.entries);
}

} // namespace talven
