// A whole smoothing run on one arbitrary input. The first byte chooses the
// mode (its value modulo 8, so 0 and 7 are invalid); the rest is the file.
// A run that succeeds must leave two outputs of the input's header and
// width x height bytes, edge values no higher than 45; no run may change the
// input, and a failed one makes no output. Each input runs in memory on one
// thread; a share of them also on several and on real files, which must agree
// byte for byte. Every input whose picture is small enough also runs under
// --layout=standard, whose outputs must be standard BMPs of the input's
// size with the edge values no higher than 45.
#include "format/record.hpp"
#include "format/standard.hpp"
#include "fuzz_support.hpp"
#include "korvane.hpp"
#include "memory_system.hpp"

#include <algorithm>
#include <optional>
#include <string>

namespace {

// Bounds one run's work while keeping every width (0 to 65535, so rows far
// wider than the old 2048-byte buffers) and the high bits of both fields:
// the low 16 bits of the height are folded so that width x height stays small.
void tame_rows(fuzzing::Bytes& file) {
  if (file.size() < bmp::kHeaderSize) return;
  auto rec = bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(file.data(), bmp::kHeaderSize));
  constexpr uint32_t kMaxPixels = uint32_t{1} << 17;
  const uint32_t width = bmp::width16(rec);
  const uint32_t rows = bmp::height16(rec) % (kMaxPixels / std::max<uint32_t>(width, 1) + 1);
  rec.height = static_cast<int32_t>((static_cast<uint32_t>(rec.height) & 0xffff0000u) | rows);
  const auto raw = bmp::encode(rec);
  std::copy(raw.begin(), raw.end(), file.begin());
}

// What a run shows and leaves: its status, its text, both outputs (nothing
// where there is none) and the input.
struct Result {
  int status = 0;
  std::string shown;
  std::optional<fuzzing::Bytes> edge, smoothed, input;
  friend bool operator==(const Result&, const Result&) = default;
};

Result in_memory(const std::string& mode, const fuzzing::Bytes& in, const char* threads) {
  testing_support::MemorySystem sys;
  sys.env[bmp::kThreadsVariable] = threads;
  sys.put("IN.BMP", in);
  const char* argv[] = {"korvane", mode.c_str(), "in.bmp"};
  const int status = korvane::run(argv, sys);
  return {status, sys.out, sys.get("IN.RLE"), sys.get("IN.DIB"), sys.get("IN.BMP")};
}

Result on_real_files(const std::string& mode, const fuzzing::Bytes& in) {
  fuzzing::clear_scratch();
  fuzzing::put_file("IN.BMP", in);
  const char* argv[] = {"korvane", mode.c_str(), "in.bmp"};
  const auto [status, shown] = fuzzing::on_real_files(korvane::run, argv);
  return {status, shown, fuzzing::get_file("IN.RLE"), fuzzing::get_file("IN.DIB"),
          fuzzing::get_file("IN.BMP")};
}

// The invariants of one run on input in.
void check(const fuzzing::Bytes& in, const Result& result) {
  const int status = result.status;
  if (result.input != in) fuzzing::fail("input changed");
  if (status != 0) {
    if (status != 1) fuzzing::fail("status other than 0 or 1");
    if (result.edge || result.smoothed) fuzzing::fail("output of a failed run");
    return;
  }
  if (!result.edge || !result.smoothed) fuzzing::fail("output missing after a complete run");
  const fuzzing::Bytes& edge = *result.edge;
  const fuzzing::Bytes& smoothed = *result.smoothed;
  if (in.size() < bmp::kMinInputLength) fuzzing::fail("a file that is too short was processed");
  const auto h = bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(in.data(), bmp::kHeaderSize));
  if (h.data_offset != 1078 || h.bits_per_pixel != 8)
    fuzzing::fail("a file failing the checks was processed");
  const std::size_t pixels = std::size_t{bmp::width16(h)} * bmp::height16(h);
  for (const auto* out : {&edge, &smoothed}) {
    if (out->size() != bmp::kHeaderSize + pixels) fuzzing::fail("output length");
    if (!std::equal(in.begin(), in.begin() + bmp::kHeaderSize, out->begin()))
      fuzzing::fail("header not carried");
  }
  if (std::any_of(edge.begin() + bmp::kHeaderSize, edge.end(), [](uint8_t v) { return v > 45; }))
    fuzzing::fail("edge value above 45");
}

// An output under the layout switch: a standard BMP of the input's size;
// an edge map's values no higher than 45.
void check_standard_output(const fuzzing::Bytes& out, const bmp::standard::Header& in, bool edge) {
  bmp::standard::Header o;
  if (bmp::standard::parse_header(out, static_cast<int64_t>(out.size()), o) != bmp::standard::Refusal::ok ||
      o.kind != bmp::standard::HeaderKind::info_40 || o.depth != 8 ||
      o.compression != bmp::standard::Compression::none || o.width != in.width || o.height != in.height ||
      o.data_offset + o.stride * o.height != static_cast<int64_t>(out.size()))
    fuzzing::fail("standard: not a standard BMP of the input's size");
  if (!edge) return;
  for (int64_t r = 0; r < o.height; ++r) {
    const auto row = std::span(out).subspan(static_cast<std::size_t>(o.data_offset + r * o.stride),
                                            static_cast<std::size_t>(o.width));
    if (std::any_of(row.begin(), row.end(), [](uint8_t v) { return v > 45; }))
      fuzzing::fail("standard: edge value above 45");
  }
}

// The run under the layout switch, when the reader takes the file and its
// picture is small: its outputs are standard BMPs of the input's size.
void check_standard(const std::string& mode, const fuzzing::Bytes& in) {
  bmp::standard::Header h;
  const bool taken =
      bmp::standard::parse_header(std::span(in).first(std::min(in.size(), bmp::standard::kHeadSize)),
                                  static_cast<int64_t>(in.size()), h) == bmp::standard::Refusal::ok;
  if (taken && h.width * h.height > (int64_t{1} << 17)) return;
  testing_support::MemorySystem sys;
  sys.put("IN.BMP", in);
  const char* argv[] = {"korvane", "--layout=standard", mode.c_str(), "in.bmp"};
  const int status = korvane::run(argv, sys);
  const auto edge = sys.get("IN.RLE");
  const auto smoothed = sys.get("IN.DIB");
  if (sys.get("IN.BMP") != in) fuzzing::fail("standard: input changed");
  // A mode that is not one of 1 to 6 is a usage error, 2; a file the reader
  // refuses, or too wide to count, a failure, 1.
  const bool mode_ok = mode != "0" && mode != "7";
  if (status != (!mode_ok ? 2 : taken && h.width < 65536 && h.height < 65536 ? 0 : 1))
    fuzzing::fail("standard: status");
  if (status != 0) {
    if (edge || smoothed) fuzzing::fail("standard: output of a failed run");
    return;
  }
  if (!edge || !smoothed) fuzzing::fail("standard: output missing");
  check_standard_output(*smoothed, h, false);
  check_standard_output(*edge, h, true);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string mode = std::to_string(data[0] % 8);
  fuzzing::Bytes in(data + 1, data + size);
  tame_rows(in);
  const Result result = in_memory(mode, in, testing_support::kThreadSettings[0]);
  if (fuzzing::in_share({data, size})) {
    for (const char* threads : std::span(testing_support::kThreadSettings).subspan(1))
      if (in_memory(mode, in, threads) != result) fuzzing::fail("threads changed the run");
    if (on_real_files(mode, in) != result) fuzzing::fail("real files and memory disagree");
  }

  check(in, result);
  check_standard(mode, fuzzing::Bytes(data + 1, data + size));
  return 0;
}
