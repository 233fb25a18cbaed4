// Each tool stopped at random moments, many times over: by each interrupt
// (POSIX signals; the console's Ctrl-Break on Windows), by a kill, by a
// file-size limit that cuts its writes, by a disk that fills up. After every
// run each output name holds its earlier bytes (or nothing) or exactly its
// complete new bytes, every input is as it was, and nothing else is left in
// the folder. Both ways of staging are tried: the built tools as they are
// (no names for staged files where the file system allows) and in-process
// runs, in a child, that stage under hidden names.
#include "faults.hpp"
#include "korvane.hpp"
#include "mirtok.hpp"
#include "support.hpp"
#include "talven.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <map>
#include <random>
#include <thread>
#include <tuple>

#if !defined(_WIN32)
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::Files;
using testing_support::files_in;
using testing_support::lay_out;
using Clock = std::chrono::steady_clock;

// Trials of one test: at least the first, as many as the second allows, at most the third.
constexpr int kMinTrials = 10;
constexpr auto kBudget = std::chrono::milliseconds(1000);
constexpr int kMaxTrials = 150;

Bytes image(int32_t width, int32_t height, uint32_t seed) {
  return testing_support::image_file(
      width, height,
      testing_support::random_pixels(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                                     seed));
}

// One tool's run on a small folder of its own.
struct Job {
  const char* name;
  const char* tool;
  int (*run)(std::span<const char* const>, platform::System&);
  std::vector<std::string> args;
  Files before;  // inputs and earlier outputs; pic.dib is an earlier PIC.DIB
  bool together; // a failed run leaves every output as it was (one output, or korvane's two)
};

const std::vector<Job>& jobs() {
  static const std::vector<Job> all = [] {
    Files batch, in_place;
    for (uint32_t i = 1; i <= 6; ++i) batch["p" + std::to_string(i) + ".bmp"] = image(256, 256, i);
    batch["P2.out"] = Bytes(66614, 2);
    batch["P5.out"] = Bytes(9, 5);
    for (uint32_t i = 1; i <= 4; ++i) in_place["q" + std::to_string(i) + ".bmp"] = image(256, 256, 10 + i);
    return std::vector<Job>{
        {"korvane",
         "korvane",
         korvane::run,
         {"6", "pic.bmp"},
         {{"pic.bmp", image(512, 256, 1)}, {"PIC.RLE", Bytes(5000, 1)}, {"pic.dib", Bytes(3, 2)}},
         true},
        {"talven",
         "talven",
         talven::run,
         {"a.bmp", "b.bmp", "mix.bmp"},
         {{"a.bmp", image(512, 256, 2)}, {"b.bmp", image(512, 256, 3)}, {"MIX.BMP", Bytes(7, 4)}},
         true},
        {"mirtok", "mirtok", mirtok::run, {"R", "p*.bmp", "out"}, batch, false},
        {"mirtok_in_place", "mirtok", mirtok::run, {"L", "q*.bmp", "bmp"}, in_place, false},
    };
  }();
  return all;
}

// How a job is run: the built tool; or its run function in a child of this
// process, which skips the two-second pause after a failed write's message,
// staging as the tools do or under hidden names.
enum class Runner { built_tool, in_process, hidden_names };

// Starts job in folder cwd; the child runs prepare first. Where there is no
// fork, only the built tools, without prepare.
testing_support::Child start(const Job& job, Runner runner, const fs::path& cwd,
                             const std::function<void()>& prepare = {}) {
  if (runner == Runner::built_tool)
    return testing_support::start_binary(testing_support::tool_path(job.tool), job.args, cwd, -1, prepare);
#if defined(_WIN32)
  throw std::runtime_error("no fork: " + testing_support::lacking(testing_support::Needs::fork));
#else
  const pid_t pid = ::fork();
  if (pid < 0) throw std::runtime_error("fork failed");
  if (pid != 0) return pid;
  if (::chdir(cwd.c_str()) != 0) ::_exit(127);
  if (prepare) prepare();
  platform::prepare_process();
  int status = 0;
  {
    testing_support::TestSystem sys(runner == Runner::hidden_names
                                        ? platform::Staging::hidden_name
                                        : platform::Staging::unnamed_where_possible);
    status = testing_support::run_tool(job.run, sys, job.tool, job.args);
  }
  ::_exit(status);
#endif
}

// The folder after a complete run.
Files after_complete_run(const Job& job) {
  testing_support::Scratch dir;
  lay_out(dir.path(), job.before);
  testing_support::TestSystem sys;
  if (testing_support::run_tool(job.run, sys, job.tool, job.args) != 0) throw std::runtime_error(sys.out);
  return files_in(dir.path());
}

// Hidden files a stopped run may leave: none; only the complete new bytes of
// an output (a kill between the link and the rename of a commit), or the old
// bytes of outputs committed together (a kill within their commit); any.
enum class Strays { none, whole_outputs, any };

// What is wrong with the folder after a run that ended with status; empty
// when nothing is. One walk over the folder, so that every fault is named.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
std::string damage(const Job& job, const Files& after, const fs::path& dir, int status, Strays strays) {
  std::string d;
  const Files now = files_in(dir);
  for (const auto& entry : now) {
    const auto& [name, bytes] = entry;
    const auto b = job.before.find(name);
    const auto a = after.find(name);
    if (a == after.end()) {
      // Outputs committed together keep what they replace under a hidden
      // name until both are in place, which a kill in that instant leaves.
      const auto same_bytes = [&](const auto& f) { return f.second == entry.second; };
      const bool whole = std::any_of(after.begin(), after.end(), same_bytes) ||
                         (std::string_view(job.tool) == "korvane" &&
                          std::any_of(job.before.begin(), job.before.end(), same_bytes));
      const bool allowed =
          name.starts_with('.') && (strays == Strays::any || (strays == Strays::whole_outputs && whole));
      if (!allowed) d += "stray " + name + " of " + std::to_string(bytes.size()) + " bytes\n";
      continue;
    }
    const bool old = b != job.before.end() && b->second == bytes;
    const bool fresh = a->second == bytes;
    if (!old && !fresh)
      d += name + ": neither as it was nor new, " + std::to_string(bytes.size()) + " bytes\n";
    if (status == 0 && !fresh) d += name + ": not new after a complete run\n";
    if (status == 1 && job.together && !old) d += name + ": changed by a failed run\n";
  }
  for (const auto& [name, bytes] : after) {
    if (now.contains(name)) continue;
    if (job.before.contains(name)) d += name + ": gone\n";
    if (status == 0) d += name + ": missing after a complete run\n";
  }
  return d;
}

enum class Stop {
  signal,          // a POSIX signal, as a shell's kill sends it
  kill,            // at once: SIGKILL; TerminateProcess on Windows
  console_break,   // the console's Ctrl-Break, sent to the tool's process group (Windows)
  file_size_limit, // cut writes
  full_disk,
};
struct Fault {
  const char* name;
  Stop how;
  int sig = 0; // for a signal
};
#if defined(_WIN32)
// The rows of the signals stay, to say why they skip.
const Fault kFaults[] = {{"SIGINT", Stop::signal},           {"SIGTERM", Stop::signal},
                         {"SIGHUP", Stop::signal},           {"TerminateProcess", Stop::kill},
                         {"CtrlBreak", Stop::console_break}, {"FileSizeLimit", Stop::file_size_limit},
                         {"FullDisk", Stop::full_disk}};
#else
const Fault kFaults[] = {{"SIGINT", Stop::signal, SIGINT},         {"SIGTERM", Stop::signal, SIGTERM},
                         {"SIGHUP", Stop::signal, SIGHUP},         {"SIGKILL", Stop::kill},
                         {"FileSizeLimit", Stop::file_size_limit}, {"FullDisk", Stop::full_disk}};
#endif
constexpr std::size_t kFaultCount = std::size(kFaults);

// Stops a started run: the status it then ends with, unless it ended first.
int stop(testing_support::Child child, const Fault& fault) {
  switch (fault.how) {
  case Stop::kill: testing_support::kill(child); return testing_support::kKilled;
  case Stop::console_break:
    testing_support::console_break(child);
    return testing_support::kConsoleEventStatus;
  default:
#if !defined(_WIN32)
    ::kill(static_cast<pid_t>(child), fault.sig);
#endif
    return 128 + fault.sig;
  }
}

// Why this system cannot stop a run that way, or nothing.
std::string cannot(const Fault& fault) {
  using testing_support::Needs;
  switch (fault.how) {
  case Stop::signal: return testing_support::lacking(Needs::signals);
  case Stop::console_break: return testing_support::console_break_lacking();
  case Stop::file_size_limit: return testing_support::lacking(Needs::file_size_limit);
  default: return {};
  }
}

// Parameters: the job, the fault, and whether outputs are staged under
// hidden names. Interrupts stop the built tools, which stage as they always
// do; cut writes stop in-process runs, which do not pause after the message.
class Stopped : public ::testing::TestWithParam<std::tuple<std::size_t, std::size_t, bool>> {
protected:
  const Job& job = jobs()[std::get<0>(GetParam())];
  const Fault& fault = kFaults[std::get<1>(GetParam())];
  const bool cuts_writes = fault.how == Stop::file_size_limit || fault.how == Stop::full_disk;
  const Runner runner = std::get<2>(GetParam()) ? Runner::hidden_names
                        : !cuts_writes          ? Runner::built_tool
                                                : Runner::in_process;
  // What a system cannot do is skipped before the complete run is made.
  void SetUp() override {
    if (const std::string why = cannot(fault); !why.empty()) GTEST_SKIP() << why;
    if (runner != Runner::built_tool)
      if (const auto why = testing_support::lacking(testing_support::Needs::fork); !why.empty())
        GTEST_SKIP() << why;
    after = after_complete_run(job);
  }
  Files after;
  testing_support::Scratch dir;
  std::mt19937 rng{static_cast<uint32_t>(std::get<0>(GetParam()) * 16 + std::get<1>(GetParam()))};

  static bool time_left(const Clock::time_point start, int trials) {
    return trials < kMinTrials || (trials < kMaxTrials && Clock::now() - start < kBudget);
  }
  // The sizes of the new outputs.
  std::vector<std::size_t> output_sizes() const {
    std::vector<std::size_t> sizes;
    for (const auto& [name, bytes] : after)
      if (!job.before.contains(name) || job.before.at(name) != bytes) sizes.push_back(bytes.size());
    return sizes;
  }
};

std::string name_of(const ::testing::TestParamInfo<Stopped::ParamType>& info) {
  const auto [j, f, hidden] = info.param;
  return std::string(jobs()[j].name) + "_" + kFaults[f].name + (hidden ? "_HiddenNames" : "");
}

INSTANTIATE_TEST_SUITE_P(Runs, Stopped,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 4),
                                            ::testing::Range<std::size_t>(0, kFaultCount), ::testing::Bool()),
                         name_of);

// One body for every way to stop a run, so that each keeps the same checks.
// NOLINTNEXTLINE(readability-function-cognitive-complexity)
TEST_P(Stopped, EveryOutputWholeOrAsItWasAndNothingLeftBehind) {
  const fs::path here = dir.path();
  const bool vanishing = runner != Runner::hidden_names && testing_support::staging_in(here).gone_after_kill;
  int trials = 0, stopped = 0;
  const auto start_of_trials = Clock::now();

  if (!cuts_writes) {
    const Strays strays = fault.how != Stop::kill ? Strays::none
                          : vanishing             ? Strays::whole_outputs
                                                  : Strays::any;
    // The moments to stop at span a whole run, as long as the quickest of
    // three takes (the first may wait for the disk), and half again.
    auto whole_run = std::chrono::microseconds::max();
    for (int i = 0; i < 3; ++i) {
      lay_out(here, job.before);
      const auto t0 = Clock::now();
      ASSERT_EQ(testing_support::wait_for(start(job, runner, here)), 0);
      whole_run =
          std::min(whole_run, std::chrono::duration_cast<std::chrono::microseconds>(Clock::now() - t0));
    }
    std::uniform_int_distribution<int64_t> delay(0, whole_run.count() * 3 / 2);
    // Every fourth trial stops early in the run, so that some are stopped
    // even where a loaded machine sleeps longer than asked.
    std::uniform_int_distribution<int64_t> early(0, whole_run.count() / 4);
    for (; time_left(start_of_trials, trials); ++trials) {
      lay_out(here, job.before);
      const testing_support::Child child = start(job, runner, here);
      const auto wait = std::chrono::microseconds(trials % 4 == 0 ? early(rng) : delay(rng));
      std::this_thread::sleep_for(wait);
      const int stopped_status = stop(child, fault);
      const int status = testing_support::wait_for(child);
      ASSERT_TRUE(status == 0 || status == stopped_status) << "status " << status;
      if (status != 0) ++stopped;
      ASSERT_EQ(damage(job, after, here, status, strays), "")
          << "trial " << trials << ", stopped after " << wait.count() << " us";
    }
  } else if (fault.how == Stop::file_size_limit) {
#if !defined(_WIN32)
    const auto sizes = output_sizes();
    const std::size_t largest = *std::max_element(sizes.begin(), sizes.end());
    std::uniform_int_distribution<rlim_t> bytes(0, largest + largest / 4);
    for (; time_left(start_of_trials, trials); ++trials) {
      lay_out(here, job.before);
      const rlim_t limit = bytes(rng);
      const int status = testing_support::wait_for(start(job, runner, here, [limit] {
        const rlimit lim{limit, limit};
        ::setrlimit(RLIMIT_FSIZE, &lim);
      }));
      ASSERT_TRUE(status == 0 || status == 1) << "status " << status << ", limit " << limit;
      if (status != 0) ++stopped;
      ASSERT_EQ(damage(job, after, here, status, Strays::none), "")
          << "trial " << trials << ", limit " << limit;
    }
#endif
  } else {
    // From no room for any output to room for all of them (whole pages each).
    std::size_t before_bytes = 0, output_bytes = 0;
    for (const auto& [name, bytes] : job.before) before_bytes += bytes.size() + 4096;
    for (const std::size_t n : output_sizes()) output_bytes += n + 4096;
    std::uniform_int_distribution<std::size_t> room(0, output_bytes + 8192);
    for (; time_left(start_of_trials, trials); ++trials) {
      const std::size_t size = before_bytes + room(rng);
      const auto o = faults::on_small_disk(here, size, [&](std::string& report) {
        const fs::path disk = fs::current_path();
        lay_out(disk, job.before);
        const int status = testing_support::wait_for(start(job, runner, disk));
        report = std::to_string(status) + "\n" + damage(job, after, disk, status, Strays::none);
        return 0;
      });
      if (o.status == faults::kCannotSetUp) GTEST_SKIP() << "no small file system can be mounted here";
      const std::string status = o.report.substr(0, o.report.find('\n'));
      ASSERT_TRUE(status == "0" || status == "1") << "status " << status << ", disk of " << size << " bytes";
      if (status != "0") ++stopped;
      ASSERT_EQ(o.report.substr(status.size() + 1), "")
          << "trial " << trials << ", disk of " << size << " bytes";
    }
  }
  EXPECT_GT(stopped, 0) << "no trial stopped a run, in " << trials;
  std::printf("%d trials, %d runs stopped\n", trials, stopped);
}

// Two korvane runs make the same outputs at once, in other modes, while
// mirtok turns what it finds of them: each output is one run's whole result
// and mirtok reads whole files only, never a mix or a file half written.
TEST(SideBySide, RunsOnTheSameOutputsLeaveOneWholeResult) {
  const Files pic = {{"pic.bmp", image(256, 255, 9)}};
  const Job mode1{"", "korvane", korvane::run, {"1", "pic.bmp"}, pic, true};
  const Job mode6{"", "korvane", korvane::run, {"6", "pic.bmp"}, pic, true};
  Files before = after_complete_run(mode1);
  const Files six = after_complete_run(mode6);
  const Job turn{"", "mirtok", mirtok::run, {"H", "*.DIB", "out"}, before, false};
  const Bytes turned1 = after_complete_run(turn).at("PIC.out");
  const Bytes turned6 = after_complete_run({"", "mirtok", mirtok::run, turn.args, six, false}).at("PIC.out");
  ASSERT_EQ(before.at("PIC.RLE"), six.at("PIC.RLE")) << "the edge map does not depend on the mode";

  testing_support::Scratch dir;
  int rounds = 0;
  for (const auto t0 = Clock::now(); rounds < 60 && Clock::now() - t0 < kBudget; ++rounds) {
    lay_out(dir.path(), before);
    const testing_support::Child a = start(mode6, Runner::built_tool, dir.path());
    const testing_support::Child b = start(mode1, Runner::built_tool, dir.path());
    const testing_support::Child c = start(turn, Runner::built_tool, dir.path());
    ASSERT_EQ(testing_support::wait_for(a), 0);
    ASSERT_EQ(testing_support::wait_for(b), 0);
    const int turned = testing_support::wait_for(c);
    const Files now = files_in(dir.path());
#if defined(_WIN32)
    // Windows refuses to open a file for the instant in which another
    // process replaces it: mirtok then reports PIC.DIB as unreadable, ends
    // with 1 and makes no output, and the rest is as in any round.
    if (turned == 1 && !now.contains("PIC.out")) {
      EXPECT_TRUE(now.at("PIC.DIB") == before.at("PIC.DIB") || now.at("PIC.DIB") == six.at("PIC.DIB"));
      EXPECT_EQ(now.at("PIC.RLE"), before.at("PIC.RLE"));
      continue;
    }
#endif
    ASSERT_EQ(turned, 0);
    ASSERT_EQ(dir.listing(), (std::vector<std::string>{"PIC.DIB", "PIC.RLE", "PIC.out", "pic.bmp"}));
    EXPECT_TRUE(now.at("PIC.DIB") == before.at("PIC.DIB") || now.at("PIC.DIB") == six.at("PIC.DIB"));
    EXPECT_EQ(now.at("PIC.RLE"), before.at("PIC.RLE"));
    EXPECT_TRUE(now.at("PIC.out") == turned1 || now.at("PIC.out") == turned6) << "round " << rounds;
  }
}

} // namespace
