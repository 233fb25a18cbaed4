// The run's own thread (platform::run_on_own_stack) and the threads started
// after prepare_process: their stacks have the platform's size, not the
// small one that a small stack limit (ulimit -s 16) has the C library give.
#include "faults.hpp"
#include "system/system.hpp"

#include <gtest/gtest.h>

#include <cstddef>
#include <sstream>
#include <string>
#include <thread>

#if defined(__GLIBC__)
#include <climits>
#include <pthread.h>
#endif

namespace {

#if defined(__GLIBC__)
// The size of the calling thread's stack.
std::size_t own_stack_size() {
  pthread_attr_t attr;
  if (::pthread_getattr_np(::pthread_self(), &attr) != 0) return 0;
  std::size_t size = 0;
  (void)::pthread_attr_getstacksize(&attr, &size);
  ::pthread_attr_destroy(&attr);
  return size;
}
#endif

// In a child whose threads would get the smallest stack the C library
// allows: the run's thread and a thread it starts, as a pass's worker, get
// one large size, and the run's status comes back.
TEST(OwnStack, TheRunAndTheThreadsItStartsGetALargeStack) {
#if !defined(__GLIBC__)
  GTEST_SKIP() << "a thread's stack is measured here with glibc's pthread_getattr_np";
#else
  const auto o = faults::in_child([](std::string& report) {
    pthread_attr_t smallest;
    ::pthread_attr_init(&smallest);
    (void)::pthread_attr_setstacksize(&smallest, static_cast<std::size_t>(PTHREAD_STACK_MIN));
    (void)::pthread_setattr_default_np(&smallest);
    ::pthread_attr_destroy(&smallest);
    platform::prepare_process();
    return platform::run_on_own_stack([&report] {
      std::size_t worker = 0;
      std::thread([&worker] { worker = own_stack_size(); }).join();
      report = std::to_string(own_stack_size()) + " " + std::to_string(worker);
      return 7;
    });
  });
  EXPECT_EQ(o.status, 7) << o.report;
  std::size_t run = 0;
  std::size_t worker = 0;
  std::istringstream(o.report) >> run >> worker;
  EXPECT_GE(run, std::size_t{512} << 10) << o.report;
  EXPECT_EQ(worker, run) << o.report;
#endif
}

} // namespace
