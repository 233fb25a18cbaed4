// A whole rotation run on one arbitrary input. The first byte chooses the
// option: one of L R H V as it stands (upper case writes IN.out, lower case
// the extension "bmp", a turn in place), 0 an invalid letter, any other byte
// a letter by its value. The rest is the file. A file the run processes must
// come out as its header (width and height exchanged by L and R) and width x height pixels
// that the turn's inverse maps back onto the source, zero-filled where the
// file was short; a file passed over gets no output; the input changes only
// when it is turned in place. Each input runs in memory; a share of them
// also on real files, which must agree byte for byte. Every input also runs
// under --layout=standard: a file the reader takes comes out as a standard
// BMP of its size (sides exchanged by L and R); any other is passed over,
// and the batch ends with status 1.
// (Pictures of more than kMostStandardPixels are not run under the switch.)
#include "format/layout_notes.hpp"
#include "format/record.hpp"
#include "format/standard.hpp"
#include "fuzz_support.hpp"
#include "memory_system.hpp"
#include "mirtok.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace {

constexpr int64_t kMaxLength = 66614;                     // the header and 65536 pixels
constexpr int64_t kMostStandardPixels = int64_t{1} << 22; // the most a run under the switch is given here

char option_for(uint8_t b) {
  if (b == 0) return 'X';
  if (std::string_view("LRHVlrhv").find(static_cast<char>(b)) != std::string_view::npos)
    return static_cast<char>(b);
  return "LRHV"[b % 4];
}

int32_t le32(const fuzzing::Bytes& f, std::size_t at) {
  return static_cast<int32_t>(uint32_t{f[at]} | uint32_t{f[at + 1]} << 8 | uint32_t{f[at + 2]} << 16 |
                              uint32_t{f[at + 3]} << 24);
}

// Where source pixel (row y, column x) lands in the target, straight from the
// maps' row-and-column table.
std::size_t target_index(char letter, std::size_t y, std::size_t x, std::size_t width, std::size_t height) {
  switch (letter) {
  case 'R': return (width - 1 - x) * height + y;
  case 'L': return x * height + (height - 1 - y);
  case 'H': return y * width + (width - 1 - x);
  default: return (height - 1 - y) * width + x; // V
  }
}

// What a run shows and leaves: its status, its text, the output (nothing
// where there is none) and the input.
struct Result {
  int status = 0;
  std::string shown;
  std::optional<fuzzing::Bytes> output, input;
  friend bool operator==(const Result&, const Result&) = default;
};

Result in_memory(const char* const (&argv)[4], const fuzzing::Bytes& in) {
  testing_support::MemorySystem sys;
  sys.put("IN.BMP", in);
  const int status = mirtok::run(argv, sys);
  return {status, sys.out, sys.get("IN.out"), sys.get("IN.BMP")};
}

Result on_real_files(const char* const (&argv)[4], const fuzzing::Bytes& in) {
  fuzzing::clear_scratch();
  fuzzing::put_file("IN.BMP", in);
  const auto [status, shown] = fuzzing::on_real_files(mirtok::run, argv);
  return {status, shown, fuzzing::get_file("IN.out"), fuzzing::get_file("IN.BMP")};
}

void check_standard(const std::string& option, char letter, const fuzzing::Bytes& in) {
  const bool valid_letter = std::string_view("LRHV").find(letter) != std::string_view::npos;
  bmp::standard::Header h;
  const bool parsed =
      bmp::standard::parse_header(std::span(in).first(std::min(in.size(), bmp::standard::kHeadSize)),
                                  static_cast<int64_t>(in.size()), h) == bmp::standard::Refusal::ok;
  // A short file may declare a picture of gigabytes, which the run would
  // make, pixels the file lacks being 0: left to the tests, not run here.
  if (parsed && h.width * h.height > kMostStandardPixels) return;
  testing_support::MemorySystem sys;
  sys.put("IN.BMP", in);
  const char* argv[] = {"mirtok", "--layout=standard", option.c_str(), "in.bmp", "out"};
  const int status = mirtok::run(argv, sys);
  // A usage error (the letter) is 2; a file the reader refuses is not turned, 1.
  if (status != (!valid_letter ? 2 : parsed ? 0 : 1)) fuzzing::fail("standard: status");
  if (sys.get("IN.BMP") != in) fuzzing::fail("standard: input changed");
  const bool taken = valid_letter && parsed;
  const auto out = sys.get("IN.out");
  if (!taken) {
    if (out) fuzzing::fail("standard: output for a file passed over");
    return;
  }
  if (!out) fuzzing::fail("standard: output missing");
  bmp::standard::Header o;
  const bool quarter = letter == 'L' || letter == 'R';
  if (bmp::standard::parse_header(*out, static_cast<int64_t>(out->size()), o) != bmp::standard::Refusal::ok ||
      o.kind != bmp::standard::HeaderKind::info_40 || o.depth != 8 ||
      o.palette_entries != h.palette_entries || o.width != (quarter ? h.height : h.width) ||
      o.height != (quarter ? h.width : h.height) ||
      o.data_offset + o.stride * o.height != static_cast<int64_t>(out->size()))
    fuzzing::fail("standard: not a standard BMP of the turned size");
}

} // namespace

// One input, one run, and every invariant checked on its outputs in turn.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const char opt = option_for(data[0]);
  const char letter = static_cast<char>(opt & ~0x20); // upper case of a letter
  const bool in_place = opt >= 'a';
  const fuzzing::Bytes in(data + 1, data + size);
  const std::string option(1, opt);
  const char* const argv[] = {"mirtok", option.c_str(), "in.bmp", in_place ? "bmp" : "out"};
  const Result result = in_memory(argv, in);
  if (fuzzing::in_share({data, size}) && on_real_files(argv, in) != result)
    fuzzing::fail("real files and memory disagree");
  if (!in_place) check_standard(option, letter, in);
  const int status = result.status;
  if (status == 0 && !result.shown.empty()) fuzzing::fail("a message on a clean run");

  const int64_t length = static_cast<int64_t>(in.size());
  const bool valid_letter = std::string_view("LRHV").find(letter) != std::string_view::npos;
  bool processed = valid_letter && length <= kMaxLength && in.size() >= bmp::kHeaderSize;
  int32_t width = 0, height = 0;
  if (processed) {
    width = le32(in, 18);
    height = le32(in, 22);
    processed = width >= 0 && height >= 0 && int64_t{width} * int64_t{height} <= 65536;
  }

  // A turn in place of a file that this layout misreads writes nothing.
  if (in_place && processed &&
      !notes::on_misread("mirtok", "IN.BMP", std::span(in.data(), bmp::kHeaderSize), length,
                         bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(in.data(), bmp::kHeaderSize)))
           .empty()) {
    if (status != 1 || result.input != in || result.shown.find("Not turned in place") == std::string::npos)
      fuzzing::fail("a misread file turned in place");
    return 0;
  }
  if (status != (valid_letter ? 0 : 1)) fuzzing::fail("status");
  if (!in_place && result.input != in) fuzzing::fail("input changed");
  if (!processed) {
    if (in_place ? result.input != in : result.output.has_value())
      fuzzing::fail("output for a file passed over");
    return 0;
  }

  const std::optional<fuzzing::Bytes>& made = in_place ? result.input : result.output;
  if (!made) fuzzing::fail("no output for a file processed");
  const fuzzing::Bytes& out = *made;
  const auto w = static_cast<std::size_t>(width), h = static_cast<std::size_t>(height);
  if (out.size() != bmp::kHeaderSize + w * h) fuzzing::fail("output length");
  fuzzing::Bytes want_header(in.begin(), in.begin() + bmp::kHeaderSize);
  if (letter == 'L' || letter == 'R')
    std::swap_ranges(want_header.begin() + 18, want_header.begin() + 22, want_header.begin() + 22);
  if (!std::equal(want_header.begin(), want_header.end(), out.begin())) fuzzing::fail("header not carried");
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const std::size_t at = bmp::kHeaderSize + y * w + x;
      const uint8_t source = at < in.size() ? in[at] : 0;
      if (out[bmp::kHeaderSize + target_index(letter, y, x, w, h)] != source)
        fuzzing::fail("the inverse map does not give the source");
    }
  return 0;
}
