// The reader of indexed BMPs as other programs write them, on arbitrary bytes
// taken as a whole file: the header either is refused or describes rows and
// a palette inside the file; every row comes out width pixels wide with
// indices the depth can hold, RLE streams fed in chunks of any size; and the
// standard file written from it reads back to the same pixels. The same bytes
// also go through the default layout's header record and input checks:
// decoding and encoding are exact inverses, and the checks agree with their
// definition. The mutator knows the layout of BMPs (bmp_mutator.hpp).
#include "bmp_mutator.hpp"
#include "format/record.hpp"
#include "format/standard.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

using namespace bmp::standard;

// Bounds one input's work: a short RLE stream can stand for billions of 0s.
constexpr int64_t kMostPixels = int64_t{1} << 20;

void check_record(std::span<const uint8_t> file) {
  bmp::RecordBytes raw{};
  std::copy_n(file.begin(), std::min(file.size(), raw.size()), raw.begin());
  const bmp::Record h = bmp::decode(raw);
  if (bmp::encode(h) != raw) fuzzing::fail("encode(decode(bytes)) != bytes");

  const auto got = bmp::check_header(static_cast<int64_t>(file.size()), h);
  const auto le32 = [&](std::size_t at) {
    return static_cast<int32_t>(uint32_t{raw[at]} | uint32_t{raw[at + 1]} << 8 | uint32_t{raw[at + 2]} << 16 |
                                uint32_t{raw[at + 3]} << 24);
  };
  const auto want = file.size() < 1079              ? bmp::InputCheck::too_short
                    : le32(10) != 1078              ? bmp::InputCheck::bad_offset
                    : (raw[28] | raw[29] << 8) != 8 ? bmp::InputCheck::bad_depth
                                                    : bmp::InputCheck::ok;
  if (got != want) fuzzing::fail("input check disagrees with its definition");
  if (bmp::width16(h) != static_cast<uint16_t>(raw[18] | raw[19] << 8)) fuzzing::fail("width");
  if (bmp::height16(h) != static_cast<uint16_t>(raw[22] | raw[23] << 8)) fuzzing::fail("height");
}

} // namespace

extern "C" std::size_t LLVMFuzzerMutate(uint8_t* data, std::size_t size, std::size_t max_size);

extern "C" std::size_t LLVMFuzzerCustomMutator(uint8_t* data, std::size_t size, std::size_t max_size,
                                               unsigned int seed) {
  return fuzzing::mutate_bmp(data, size, max_size, seed, LLVMFuzzerMutate);
}

// NOLINTNEXTLINE(readability-function-cognitive-complexity)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> file(data, size);
  check_record(file);
  const auto head = file.first(std::min(size, kHeadSize));
  (void)describe(read_fields(head));
  Header h;
  const Refusal why = parse_header(head, static_cast<int64_t>(size), h);
  if (refusal_text(why).empty() != (why == Refusal::ok)) fuzzing::fail("a refusal without a text");
  if (why != Refusal::ok) return 0;

  const auto length = static_cast<int64_t>(size);
  if (h.width < 1 || h.width > kMaxSide || h.height < 1 || h.height > kMaxSide) fuzzing::fail("sides");
  if (h.palette_entries < 1 || h.palette_entries > (1u << h.depth)) fuzzing::fail("palette entries");
  if (h.palette_offset + static_cast<int64_t>(palette_size(h)) > length) fuzzing::fail("palette outside");
  if (h.data_offset + h.data_size > length + (h.stride - h.stored_row_bytes)) fuzzing::fail("data outside");
  const Palette palette =
      read_palette(file.subspan(static_cast<std::size_t>(h.palette_offset), palette_size(h)), h);
  if (h.width * h.height > kMostPixels) return 0;

  const auto width = static_cast<std::size_t>(h.width);
  const uint8_t most = static_cast<uint8_t>((1u << h.depth) - 1);
  std::vector<uint8_t> pixels;
  pixels.reserve(width * static_cast<std::size_t>(h.height));
  const auto take = [&](std::span<const uint8_t> row) {
    if (row.size() != width) fuzzing::fail("row width");
    if (std::any_of(row.begin(), row.end(), [&](uint8_t v) { return v > most; })) fuzzing::fail("index");
    pixels.insert(pixels.end(), row.begin(), row.end());
  };
  if (h.compression == Compression::none) {
    std::vector<uint8_t> row(width);
    for (int64_t y = 0; y < h.height; ++y) {
      const int64_t at = row_offset(h, y, RowOrder::bottom_first);
      if (at < h.data_offset || at + h.stored_row_bytes > length) fuzzing::fail("row outside the file");
      // A copy of exactly the row's bytes, so that a read past them is caught.
      const auto stored_row =
          file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(h.stored_row_bytes));
      const std::vector<uint8_t> stored(stored_row.begin(), stored_row.end());
      widen_row(stored, h.depth, row);
      take(row);
    }
  } else {
    RleDecoder decoder(h.compression, h.width, h.height);
    const std::size_t chunk = 1 + data[size - 1] % 61u;
    std::size_t at = static_cast<std::size_t>(h.data_offset);
    std::vector<uint8_t> piece;
    std::size_t used = 0;
    for (;;) {
      const auto step = decoder.step(std::span(piece).subspan(used));
      used += step.consumed;
      if (used > piece.size()) fuzzing::fail("consumed more than given");
      if (step.status == RleDecoder::Status::done) break;
      if (step.status == RleDecoder::Status::row) {
        take(decoder.row());
        continue;
      }
      if (used != piece.size()) fuzzing::fail("need_input with bytes left");
      if (at == size) {
        decoder.end_of_input();
        piece.clear();
      } else {
        const std::size_t n = std::min(chunk, size - at);
        piece.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                     file.begin() + static_cast<std::ptrdiff_t>(at + n));
        at += n;
      }
      used = 0;
    }
    if (decoder.rows_given() != h.height) fuzzing::fail("rows given");
  }
  if (pixels.size() != width * static_cast<std::size_t>(h.height)) fuzzing::fail("row count");

  std::vector<uint8_t> out;
  if (standard_header(standard_image(h, palette), out) != WriteCheck::ok) fuzzing::fail("writer refused");
  std::vector<uint8_t> padded(static_cast<std::size_t>(standard_stride(h.width)));
  for (int64_t y = 0; y < h.height; ++y) {
    pad_row(std::span(pixels).subspan(static_cast<std::size_t>(y) * width, width), padded);
    out.insert(out.end(), padded.begin(), padded.end());
  }
  Header back;
  if (parse_header(std::span(out).first(kHeadSize), static_cast<int64_t>(out.size()), back) != Refusal::ok)
    fuzzing::fail("the standard file is refused");
  if (back.width != h.width || back.height != h.height || back.palette_entries != palette.entries ||
      back.depth != 8 || back.data_size + back.data_offset != static_cast<int64_t>(out.size()))
    fuzzing::fail("the standard file's fields");
  std::vector<uint8_t> row(width);
  for (int64_t y = 0; y < back.height; ++y) {
    const auto at = static_cast<std::size_t>(row_offset(back, y, RowOrder::bottom_first));
    widen_row(std::span(out).subspan(at, width), 8, row);
    if (!std::equal(row.begin(), row.end(),
                    pixels.begin() + static_cast<std::ptrdiff_t>(static_cast<std::size_t>(y) * width)))
      fuzzing::fail("the standard file's pixels");
  }
  return 0;
}
