// The reader of indexed BMPs as other programs write them, on arbitrary bytes
// taken as a whole file: the header either is refused or describes rows and
// a palette inside the file; every row comes out width pixels wide with
// indices the depth can hold, RLE streams fed in chunks of any size; and the
// standard file written from it reads back to the same pixels.
#include "format/standard.hpp"
#include "fuzz_support.hpp"

#include <algorithm>
#include <cstring>
#include <functional>
#include <vector>

namespace {

using namespace bmp::standard;

// Bounds one input's work: a short RLE stream can stand for billions of 0s.
constexpr int64_t kMostPixels = int64_t{1} << 20;

using Take = std::function<void(std::span<const uint8_t>)>;

// The fields a header that is taken must hold.
void check_fields(const Header& h, int64_t length) {
  if (h.width < 1 || h.width > kMaxSide || h.height < 1 || h.height > kMaxSide) fuzzing::fail("sides");
  if (h.palette_entries < 1 || h.palette_entries > (1u << h.depth)) fuzzing::fail("palette entries");
  if (h.palette_offset + static_cast<int64_t>(palette_size(h)) > length) fuzzing::fail("palette outside");
  if (h.data_offset + h.data_size > length + (h.stride - h.stored_row_bytes)) fuzzing::fail("data outside");
}

// Every row of an uncompressed file, each from a copy of exactly its bytes,
// so that a read past them is caught.
void read_plain_rows(std::span<const uint8_t> file, const Header& h, const Take& take) {
  const auto length = static_cast<int64_t>(file.size());
  std::vector<uint8_t> row(static_cast<std::size_t>(h.width));
  for (int64_t y = 0; y < h.height; ++y) {
    const int64_t at = row_offset(h, y, RowOrder::bottom_first);
    if (at < h.data_offset || at + h.stored_row_bytes > length) fuzzing::fail("row outside the file");
    const auto stored_row =
        file.subspan(static_cast<std::size_t>(at), static_cast<std::size_t>(h.stored_row_bytes));
    const std::vector<uint8_t> stored(stored_row.begin(), stored_row.end());
    widen_row(stored, h.depth, row);
    take(row);
  }
}

// Every row of an RLE stream, fed to the decoder in chunks of the size the
// input's last byte picks.
void read_rle_rows(std::span<const uint8_t> file, const Header& h, const Take& take) {
  const std::size_t size = file.size();
  RleDecoder decoder(h.compression, h.width, h.height);
  const std::size_t chunk = 1 + file[size - 1] % 61u;
  auto at = static_cast<std::size_t>(h.data_offset);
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

// The standard file written from the pixels reads back to them.
void check_round_trip(const Header& h, const Palette& palette, const std::vector<uint8_t>& pixels) {
  const auto width = static_cast<std::size_t>(h.width);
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
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::span<const uint8_t> file(data, size);
  const auto head = file.first(std::min(size, kHeadSize));
  (void)describe(read_fields(head));
  Header h;
  const Refusal why = parse_header(head, static_cast<int64_t>(size), h);
  if (refusal_text(why).empty() != (why == Refusal::ok)) fuzzing::fail("a refusal without a text");
  if (why != Refusal::ok) return 0;

  check_fields(h, static_cast<int64_t>(size));
  const Palette palette =
      read_palette(file.subspan(static_cast<std::size_t>(h.palette_offset), palette_size(h)), h);
  if (h.width * h.height > kMostPixels) return 0;

  const auto width = static_cast<std::size_t>(h.width);
  const auto most = static_cast<uint8_t>((1u << h.depth) - 1);
  std::vector<uint8_t> pixels;
  pixels.reserve(width * static_cast<std::size_t>(h.height));
  const Take take = [&](std::span<const uint8_t> row) {
    if (row.size() != width) fuzzing::fail("row width");
    if (std::any_of(row.begin(), row.end(), [&](uint8_t v) { return v > most; })) fuzzing::fail("index");
    pixels.insert(pixels.end(), row.begin(), row.end());
  };
  if (h.compression == Compression::none)
    read_plain_rows(file, h, take);
  else
    read_rle_rows(file, h, take);
  if (pixels.size() != width * static_cast<std::size_t>(h.height)) fuzzing::fail("row count");

  check_round_trip(h, palette, pixels);
  return 0;
}
