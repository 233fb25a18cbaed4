// The batch engine on threads: every file finished once, in order, after
// its own first step; and a second step that has the later first steps made
// again finishes each later file with what a first step made after it asked.
#include "batch.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace {

struct Made final : mirtok::batch::Prepared {
  std::size_t number = 0;
  int generation = 0; // of the first steps: 1 once file kAgainAt had them made again
};

constexpr std::size_t kFiles = 60;
constexpr std::size_t kAgainAt = 10;

struct Record {
  std::mutex lock;
  std::vector<std::size_t> finished;
  std::vector<int> generations; // of what each finish was given, by finish
  std::vector<int> prepares = std::vector<int>(kFiles, 0);
};

// Tells whether a file after kAgainAt has had its first step made.
bool later_prepared(Record& rec) {
  const std::lock_guard hold(rec.lock);
  return std::any_of(rec.prepares.begin() + kAgainAt + 1, rec.prepares.end(), [](int n) { return n > 0; });
}

// Runs kFiles files on threads; with again, the finish of kAgainAt has the
// later first steps made again.
void run_batch(unsigned threads, bool again, Record& rec) {
  testing_support::TestSystem sys;
  std::atomic<int> generation = 0;
  const mirtok::batch::Steps steps{[&](std::size_t number, platform::System&, mirtok::batch::Room& room) {
                                     auto made = std::make_unique<Made>();
                                     made->number = number;
                                     made->generation = generation.load();
                                     if (!room.ask(1000)) return std::unique_ptr<mirtok::batch::Prepared>();
                                     const std::lock_guard hold(rec.lock);
                                     ++rec.prepares[number];
                                     return std::unique_ptr<mirtok::batch::Prepared>(std::move(made));
                                   },
                                   [&](std::size_t number, platform::System&,
                                       mirtok::batch::Prepared* prepared, mirtok::batch::Later& later) {
                                     const auto* made = static_cast<const Made*>(prepared);
                                     {
                                       const std::lock_guard hold(rec.lock);
                                       rec.finished.push_back(number);
                                       rec.generations.push_back(made == nullptr ? -1 : made->generation);
                                       EXPECT_TRUE(made == nullptr || made->number == number);
                                     }
                                     if (again && number == kAgainAt) {
                                       // Once a later file's first step is made, so that there is one
                                       // to drop (on one thread none is made before this finish; a later
                                       // one may wait for memory until this file is finished, and is then
                                       // told to drop its file).
                                       for (int wait = 0; threads > 1 && wait < 1000 && !later_prepared(rec);
                                            ++wait)
                                         std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                       EXPECT_TRUE(threads == 1 || later_prepared(rec)) << threads;
                                       generation = 1;
                                       later.prepare_again();
                                     }
                                   }};
  mirtok::batch::run(sys, kFiles, threads, 4000, steps);
}

TEST(MirtokBatch, EveryFileIsFinishedOnceInOrderAfterItsFirstStep) {
  for (const unsigned threads : {1u, 2u, 4u, 9u}) {
    Record rec;
    run_batch(threads, false, rec);
    ASSERT_EQ(rec.finished.size(), kFiles) << threads;
    for (std::size_t n = 0; n < kFiles; ++n) {
      EXPECT_EQ(rec.finished[n], n) << threads;
      EXPECT_EQ(rec.generations[n], 0) << threads << " file " << n; // never dropped
      EXPECT_EQ(rec.prepares[n], 1) << threads << " file " << n;
    }
  }
}

TEST(MirtokBatch, FilesAfterOneThatAsksArePreparedAgain) {
  for (const unsigned threads : {1u, 2u, 4u, 9u}) {
    for (int round = 0; round < 20; ++round) {
      Record rec;
      run_batch(threads, true, rec);
      ASSERT_EQ(rec.finished.size(), kFiles) << threads;
      for (std::size_t n = 0; n < kFiles; ++n) {
        EXPECT_EQ(rec.finished[n], n) << threads;
        // Up to it, what the first steps made before; after it, only what
        // one made once it had asked.
        EXPECT_EQ(rec.generations[n], n <= kAgainAt ? 0 : 1) << threads << " file " << n;
        if (n <= kAgainAt) {
          EXPECT_EQ(rec.prepares[n], 1) << threads << " file " << n;
        }
      }
    }
  }
}

} // namespace
