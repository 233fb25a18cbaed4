// A whole mixing run on two arbitrary inputs. The input is split at a point
// its first two bytes choose; the target must be the first input's header and
// exactly width x height mixed pixels whenever the run succeeds, and no input
// may change. Each input runs on one thread and on several, which must agree
// byte for byte.
#include "fuzz_support.hpp"
#include "kernels/mix.hpp"
#include "talven.hpp"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  const std::size_t cut = std::min<std::size_t>(size - 2, std::size_t{data[0]} << 8 | data[1]);
  fuzzing::Bytes a(data + 2, data + 2 + cut), b(data + 2 + cut, data + size);
  fuzzing::tame_header(a, 300);
  fuzzing::tame_header(b, 300);
  fuzzing::clear_scratch();
  fuzzing::put_file("A.BMP", a);
  fuzzing::put_file("B.BMP", b);

  // The same run on one thread and on several: status, text and target agree.
  int status = 0;
  std::string shown;
  fuzzing::Bytes t;
  for (std::size_t run = 0; run < std::size(fuzzing::kThreadSettings); ++run) {
    fuzzing::InScratch here;
    fuzzing::QuietSystem sys(fuzzing::kThreadSettings[run]);
    const char* argv[] = {"talven", "a.bmp", "b.bmp", "t.bmp"};
    fuzzing::remove_file("T.BMP");
    const int s = talven::run(argv, sys);
    const fuzzing::Bytes target = fuzzing::get_file("T.BMP");
    if (run > 0 && (s != status || sys.shown != shown || target != t))
      fuzzing::fail("threads changed the run");
    status = s;
    shown = sys.shown;
    t = target;
  }

  if (fuzzing::get_file("A.BMP") != a || fuzzing::get_file("B.BMP") != b) fuzzing::fail("an input changed");
  if (status != 0) {
    if (status != 1) fuzzing::fail("status other than 0 or 1");
    return 0;
  }
  const auto h = bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(a.data(), bmp::kHeaderSize));
  const std::size_t w = bmp::width16(h), rows = bmp::height16(h);
  if (t.size() != bmp::kHeaderSize + w * rows) fuzzing::fail("target length");
  if (!std::equal(a.begin(), a.begin() + bmp::kHeaderSize, t.begin())) fuzzing::fail("header not carried");
  // Where both inputs hold the pixel, the target holds their mean.
  for (std::size_t i = bmp::kHeaderSize; i < t.size() && i < a.size() && i < b.size(); ++i)
    if (t[i] != (a[i] + b[i]) / 2) fuzzing::fail("pixel is not the mean");
  return 0;
}
