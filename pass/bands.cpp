#include "pass/bands.hpp"

#include "engines.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <thread>

namespace bmp {
namespace {

// A job reading less than this is done on one thread: starting and feeding
// the other threads costs more than they give on a smaller image (the
// benchmarks in bench/ show where they start to pay).
constexpr uint64_t kThreadedFrom = uint64_t{2} << 20;

// Reads a whole number of decimal digits only, up to limit; nothing otherwise.
std::optional<unsigned> whole_number(const std::string& s, unsigned limit) {
  if (s.empty()) return std::nullopt;
  unsigned n = 0;
  for (const char c : s) {
    if (c < '0' || c > '9') return std::nullopt;
    n = std::min(limit + 1, n * 10 + static_cast<unsigned>(c - '0'));
  }
  return std::min(n, limit);
}

} // namespace

unsigned pass_threads(platform::System& sys, uint64_t input_bytes, unsigned most_threads) {
  if (const auto value = sys.environment(kThreadsVariable)) {
    const auto n = whole_number(*value, kMostThreads);
    if (n && *n >= 1) return *n;
  }
  if (input_bytes < kThreadedFrom) return 1;
  const unsigned machine = std::max(1u, std::thread::hardware_concurrency());
  return std::max(1u, std::min(machine, most_threads));
}

void run_pass(platform::System& sys, const RowPass& pass, const BandKernel& kernel,
              const AfterRows& after_rows) {
  if (pass.rows <= 0) return;
  if (pass.width == 0) { // no bytes to move or make
    after_rows(0, pass.rows);
    return;
  }
  const uint64_t input_bytes = uint64_t{pass.width} * static_cast<uint64_t>(pass.rows) * pass.inputs.size();
  const unsigned threads = pass_threads(sys, input_bytes, pass.default_threads);
  if (threads > 1)
    engines::run_by_runs(sys, pass, kernel, after_rows, threads);
  else
    engines::run_on_one_thread(sys, pass, kernel, after_rows);
}

} // namespace bmp
