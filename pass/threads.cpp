// Where the tools start their threads: the one place that does.
#include "pass/threads.hpp"

#include <system_error>
#include <thread>
#include <vector>

namespace bmp {

void on_threads(unsigned threads, const std::function<void(unsigned)>& work) {
  std::vector<std::thread> others;
  others.reserve(threads > 0 ? threads - 1 : 0);
  for (unsigned t = 1; t < threads; ++t) {
    try {
      others.emplace_back(work, t);
    } catch (const std::system_error&) {
      break; // the system gives no more: those there, and this one, take the rest
    }
  }
  work(0);
  for (auto& t : others) t.join();
}

} // namespace bmp
