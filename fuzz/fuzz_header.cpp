// The header record and the input checks on arbitrary bytes: decoding and
// encoding are exact inverses, and the checks agree with their definition.
#include "format/record.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstring>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  bmp::RecordBytes raw{};
  // A short input leaves zeros at the record's end, a long one is cut. An empty input may come
  // with a null pointer, which memcpy must not get.
  if (size > 0) std::memcpy(raw.data(), data, std::min(size, raw.size()));
  const bmp::Record h = bmp::decode(raw);
  if (bmp::encode(h) != raw) fuzzing::fail("encode(decode(bytes)) != bytes");

  const auto length = static_cast<int64_t>(size);
  const auto got = bmp::check_header(length, h);
  const auto le32 = [&](std::size_t at) {
    return static_cast<int32_t>(uint32_t{raw[at]} | uint32_t{raw[at + 1]} << 8 | uint32_t{raw[at + 2]} << 16 |
                                uint32_t{raw[at + 3]} << 24);
  };
  // The first failed test decides, so a short input with a wrong offset is still too_short. 1079
  // is the 1078-byte header and one pixel.
  const auto want = size < 1079                     ? bmp::InputCheck::too_short
                    : le32(10) != 1078              ? bmp::InputCheck::bad_offset
                    : (raw[28] | raw[29] << 8) != 8 ? bmp::InputCheck::bad_depth
                                                    : bmp::InputCheck::ok;
  if (got != want) fuzzing::fail("input check disagrees with its definition");
  // Just the low half of each 32-bit side counts: 65537 reads as 1.
  if (bmp::width16(h) != static_cast<uint16_t>(raw[18] | raw[19] << 8)) fuzzing::fail("width");
  if (bmp::height16(h) != static_cast<uint16_t>(raw[22] | raw[23] << 8)) fuzzing::fail("height");
  return 0;
}
