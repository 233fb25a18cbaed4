// Console and progress line as the real platform writes them.
#include "support.hpp"
#include "system/conventions.hpp"

#include "faults.hpp"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>

#if defined(_WIN32)
#include <windows.h>
#else
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>
#endif

namespace {

// Counts the texts shown, as the real implementation receives them.
class ShowCount : public testing_support::TestSystem {
public:
  void show(std::string_view text) override {
    ++shows;
    TestSystem::show(text);
  }
  int shows = 0;
};

TEST(Progress, ReturnsToColumnOneThenValueAndPercentInOneShowForMany) {
  ShowCount sys;
  conventions::Progress progress;
  for (const int32_t percent : {42, 100, -3}) progress.add(percent);
  progress.show(sys);
  EXPECT_EQ(sys.out, "\r42% \r100% \r-3% ");
  EXPECT_EQ(sys.shows, 1);
  progress.add(7); // what was shown is not shown again
  progress.show(sys);
  EXPECT_EQ(sys.out, "\r42% \r100% \r-3% \r7% ");
  EXPECT_EQ(testing_support::progress_values(sys.out), (std::vector<std::string>{"42", "100", "-3", "7"}));
}

#if !defined(_WIN32)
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
#endif

TEST(Console, ATerminalGetsEveryByteInOrderByThePauseAndTheEnd) {
  if (const auto why = testing_support::lacking(testing_support::Needs::terminal); !why.empty())
    GTEST_SKIP() << why;
#if !defined(_WIN32)
  std::vector<std::string> pieces;
  std::string all;
  for (int i = 0; i < 300; ++i) {
    pieces.push_back("\r" + std::to_string(i / 3) + "% ");
    all += pieces.back();
  }
  const std::string got = through_a_terminal(pieces, "\n Done");
  if (got == "no terminal") GTEST_SKIP() << "no pseudo-terminal here";
  EXPECT_EQ(got, all + "|\n Done");
#endif
}

// Standard output and standard error into two files while body runs on the
// real platform; body reports what they held at its moments with contents.
// "no temporary file" when they cannot be had.
template <class Body> std::string with_streams_in_files(Body body) {
  const auto contents = [](std::FILE* f) {
    (void)std::fflush(f);
    std::string text;
    std::rewind(f);
    for (int c; (c = std::fgetc(f)) != EOF;) text.push_back(static_cast<char>(c));
    return text;
  };
#if defined(_WIN32)
  // No child needed: the platform writes through the handles the process
  // has at each write, which a test may change and give back.
  std::FILE* out = std::tmpfile();
  std::FILE* err = std::tmpfile();
  if (out == nullptr || err == nullptr) return "no temporary file";
  const HANDLE old_out = ::GetStdHandle(STD_OUTPUT_HANDLE), old_err = ::GetStdHandle(STD_ERROR_HANDLE);
  ::SetStdHandle(STD_OUTPUT_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(out))));
  ::SetStdHandle(STD_ERROR_HANDLE, reinterpret_cast<HANDLE>(::_get_osfhandle(::_fileno(err))));
  std::string report;
  body(
      report, [&] { return contents(out); }, [&] { return contents(err); });
  ::SetStdHandle(STD_OUTPUT_HANDLE, old_out);
  ::SetStdHandle(STD_ERROR_HANDLE, old_err);
  std::fclose(out);
  std::fclose(err);
  return report;
#else
  const auto o = faults::in_child([&](std::string& report) {
    std::FILE* out = std::tmpfile();
    std::FILE* err = std::tmpfile();
    if (out == nullptr || err == nullptr) return faults::kCannotSetUp;
    ::dup2(::fileno(out), STDOUT_FILENO);
    ::dup2(::fileno(err), STDERR_FILENO);
    body(
        report, [&] { return contents(out); }, [&] { return contents(err); });
    return 0;
  });
  if (o.status == faults::kCannotSetUp) return "no temporary file";
  return o.report;
#endif
}

// A note goes to standard error at once and unchanged but for its line end,
// and what was shown before it has reached standard output by then, so that
// on one terminal the two stand in order.
TEST(Console, NoteGoesToStandardErrorAfterWhatWasShown) {
  const std::string got = with_streams_in_files([](std::string& report, auto out, auto err) {
    {
      platform::HostSystem sys;
      sys.show("\r5% ");
      sys.note("a note\n");
      report = out() + "|" + err() + "|";
      sys.show("\r9% ");
    }
    report += out();
  });
  if (got == "no temporary file") GTEST_SKIP() << got;
  EXPECT_EQ(got, testing_support::on_console("\r5% |a note\n|\r5% \r9% "));
}

TEST(Environment, AVariableIsItsValueAndAnUnsetOneNothing) {
  const char* names[] = {"BMPTOOLS_TEST_SET", "BMPTOOLS_TEST_EMPTY", "BMPTOOLS_TEST_UNSET"};
  testing_support::set_environment(names[0], "a b");
  testing_support::set_environment(names[1], "");
  testing_support::set_environment(names[2], std::nullopt);
  std::string report;
  {
    platform::HostSystem sys;
    for (const char* name : names) report += sys.environment(name).value_or("(none)") + "|";
  }
  for (const char* name : names) testing_support::set_environment(name, std::nullopt);
  EXPECT_EQ(report, "a b||(none)|");
}

TEST(ReportAndStop, ShowsTextsInOrderAndPausesOnlyWhenAsked) {
  testing_support::TestSystem sys;
  EXPECT_EQ(conventions::report_and_stop(sys, {"a", "\nb\n"}, conventions::Pause::none, 0), 0);
  EXPECT_EQ(sys.paused_seconds, 0);
  EXPECT_EQ(conventions::report_and_stop(sys, {"c"}, conventions::Pause::two_seconds, 1), 1);
  EXPECT_EQ(sys.paused_seconds, 2);
  EXPECT_EQ(sys.out, "a\nb\nc");
}

} // namespace
