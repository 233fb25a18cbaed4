/*
 * Builds the target's header from both inputs.
 */
#include "standard_layout.hpp"

namespace talven {

std::vector<uint8_t> target_header(const bmp::standard::Input& first, const bmp::standard::Input& second) {
  // Indices 15 and 255 mix to 135, past a 16-entry first palette.
  return bmp::standard::output_header(first.header, first.palette, second.palette.entries);
}

} // namespace talven
