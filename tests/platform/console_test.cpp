// Console and progress line as the real platform writes them.
#include "patterns.hpp"
#include "support.hpp"

#include "faults.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Captures what the real implementation would send, through the pieces it
// builds the progress line from.
class CursorCapture : public testing_support::TestSystem {
public:
  void cursor_to_column1(int row) override {
    rows.push_back(row);
    HostSystem::cursor_to_column1(row); // the carriage return, into show()
  }
  std::vector<int> rows;
};

TEST(Progress, ReturnsToColumnOneThenValueAndPercent) {
  CursorCapture sys;
  patterns::show_progress(sys, 42);
  patterns::show_progress(sys, 100);
  patterns::show_progress(sys, -3);
  EXPECT_EQ(sys.out, "\r42% \r100% \r-3% ");
  EXPECT_EQ(sys.rows, (std::vector<int>{1, 1, 1}));
  EXPECT_EQ(testing_support::progress_values(sys.out), (std::vector<std::string>{"42", "100", "-3"}));
}

// In a child whose standard output is a terminal: shows pieces through the
// real platform, and reports what the terminal received after the pause and
// after the platform is gone, each as far as it had arrived.
std::string through_a_terminal(const std::vector<std::string>& before_pause, const std::string& after) {
  const auto o = faults::in_child([&](std::string& report) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY);
    if (master < 0 || ::grantpt(master) != 0 || ::unlockpt(master) != 0) return faults::kCannotSetUp;
    const int slave = ::open(::ptsname(master), O_RDWR | O_NOCTTY);
    if (slave < 0) return faults::kCannotSetUp;
    termios raw{};
    ::tcgetattr(slave, &raw);
    ::cfmakeraw(&raw); // bytes pass unchanged: no added carriage returns
    ::tcsetattr(slave, TCSANOW, &raw);
    ::dup2(slave, STDOUT_FILENO);
    const auto arrived = [&](std::size_t want) {
      std::string got;
      char buf[4096];
      pollfd p{master, POLLIN, 0};
      while (got.size() < want && ::poll(&p, 1, 2000) == 1) {
        const ssize_t r = ::read(master, buf, sizeof buf);
        if (r <= 0) break;
        got.append(buf, static_cast<std::size_t>(r));
      }
      return got;
    };
    std::size_t want = 0;
    {
      platform::HostSystem sys;
      for (const auto& t : before_pause) {
        sys.show(t);
        want += t.size();
      }
      sys.pause(0);
      report = arrived(want) + "|";
      sys.show(after);
    }
    report += arrived(after.size());
    return 0;
  });
  if (o.status == faults::kCannotSetUp) return "no terminal";
  return o.report;
}

TEST(Console, ATerminalGetsEveryByteInOrderByThePauseAndTheEnd) {
  std::vector<std::string> pieces;
  std::string all;
  for (int i = 0; i < 300; ++i) {
    pieces.push_back("\r" + std::to_string(i / 3) + "% ");
    all += pieces.back();
  }
  const std::string got = through_a_terminal(pieces, "\n Done");
  if (got == "no terminal") GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(got, all + "|\n Done");
}

// A note goes to standard error at once and unchanged, and what was shown
// before it has reached standard output by then, so that on one terminal the
// two stand in order.
TEST(Console, NoteGoesToStandardErrorAfterWhatWasShown) {
  const auto o = faults::in_child([](std::string& report) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) return faults::kCannotSetUp;
    ::dup2(::fileno(out), STDOUT_FILENO);
    ::dup2(::fileno(err), STDERR_FILENO);
    const auto contents = [](std::FILE* f) {
      std::string text;
      std::rewind(f);
      for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
      return text;
    };
    {
      platform::HostSystem sys;
      sys.show("\r5% ");
      sys.note("a note\n");
      report = contents(out) + "|" + contents(err) + "|";
      sys.show("\r9% ");
    }
    report += contents(out);
    return 0;
  });
  if (o.status == faults::kCannotSetUp) GTEST_SKIP() << "no temporary file";
  EXPECT_EQ(o.report, "\r5% |a note\n|\r5% \r9% ");
}

TEST(Environment, AVariableIsItsValueAndAnUnsetOneNothing) {
  const auto o = faults::in_child([](std::string& report) {
    ::setenv("BMPTOOLS_TEST_SET", "a b", 1);
    ::setenv("BMPTOOLS_TEST_EMPTY", "", 1);
    ::unsetenv("BMPTOOLS_TEST_UNSET");
    platform::HostSystem sys;
    for (const char* name : {"BMPTOOLS_TEST_SET", "BMPTOOLS_TEST_EMPTY", "BMPTOOLS_TEST_UNSET"})
      report += sys.environment(name).value_or("(none)") + "|";
    return 0;
  });
  EXPECT_EQ(o.report, "a b||(none)|");
}

TEST(ReportAndStop, ShowsTextsInOrderAndPausesOnlyWhenAsked) {
  testing_support::TestSystem sys;
  EXPECT_EQ(patterns::report_and_stop(sys, {"a", "\nb\n"}, patterns::Pause::none, 0), 0);
  EXPECT_EQ(sys.paused_seconds, 0);
  EXPECT_EQ(patterns::report_and_stop(sys, {"c"}, patterns::Pause::two_seconds, 1), 1);
  EXPECT_EQ(sys.paused_seconds, 2);
  EXPECT_EQ(sys.out, "a\nb\nc");
}

} // namespace
