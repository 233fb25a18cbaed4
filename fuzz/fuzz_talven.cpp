// A whole mixing run on two arbitrary inputs. The input is split at a point
// its first two bytes choose; the target must be the first input's header and
// exactly width x height mixed pixels whenever the run succeeds, and no input
// may change. Each input runs in memory on one thread; a share of them also
// on several and on real files, which must agree byte for byte.
#include "fuzz_support.hpp"
#include "kernels/mix.hpp"
#include "memory_system.hpp"
#include "talven.hpp"

#include <optional>
#include <string>

namespace {

// What a run shows and leaves: its status, its text, the target (nothing
// where there is none) and both inputs.
struct Result {
  int status = 0;
  std::string shown;
  std::optional<fuzzing::Bytes> target, a, b;
  friend bool operator==(const Result&, const Result&) = default;
};

constexpr const char* kArgs[] = {"talven", "a.bmp", "b.bmp", "t.bmp"};

Result in_memory(const fuzzing::Bytes& a, const fuzzing::Bytes& b, const char* threads) {
  testing_support::MemorySystem sys;
  sys.env[bmp::kThreadsVariable] = threads;
  sys.put("A.BMP", a);
  sys.put("B.BMP", b);
  const int status = talven::run(kArgs, sys);
  return {status, sys.out, sys.get("T.BMP"), sys.get("A.BMP"), sys.get("B.BMP")};
}

Result on_real_files(const fuzzing::Bytes& a, const fuzzing::Bytes& b) {
  fuzzing::clear_scratch();
  fuzzing::put_file("A.BMP", a);
  fuzzing::put_file("B.BMP", b);
  const auto [status, shown] = fuzzing::on_real_files(talven::run, kArgs);
  return {status, shown, fuzzing::get_file("T.BMP"), fuzzing::get_file("A.BMP"), fuzzing::get_file("B.BMP")};
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cut = std::min<std::size_t>(size - 2, std::size_t{data[0]} << 8 | data[1]);
  fuzzing::Bytes a(data + 2, data + 2 + cut), b(data + 2 + cut, data + size);
  fuzzing::tame_header(a, 300);
  fuzzing::tame_header(b, 300);

  const Result result = in_memory(a, b, testing_support::kThreadSettings[0]);
  if (fuzzing::in_share({data, size})) {
    for (const char* threads : std::span(testing_support::kThreadSettings).subspan(1))
      if (in_memory(a, b, threads) != result) fuzzing::fail("threads changed the run");
    if (on_real_files(a, b) != result) fuzzing::fail("real files and memory disagree");
  }

  if (result.a != a || result.b != b) fuzzing::fail("an input changed");
  if (result.status != 0) {
    if (result.status != 1) fuzzing::fail("status other than 0 or 1");
    return 0;
  }
  if (!result.target) fuzzing::fail("no target after a complete run");
  const fuzzing::Bytes& t = *result.target;
  const auto h = bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(a.data(), bmp::kHeaderSize));
  const std::size_t w = bmp::width16(h), rows = bmp::height16(h);
  if (t.size() != bmp::kHeaderSize + w * rows) fuzzing::fail("target length");
  if (!std::equal(a.begin(), a.begin() + bmp::kHeaderSize, t.begin())) fuzzing::fail("header not carried");
  // Where both inputs hold the pixel, the target holds their mean.
  for (std::size_t i = bmp::kHeaderSize; i < t.size() && i < a.size() && i < b.size(); ++i)
    if (t[i] != (a[i] + b[i]) / 2) fuzzing::fail("pixel is not the mean");
  return 0;
}
