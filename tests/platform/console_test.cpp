// Console and progress line as the real platform writes them.
#include "patterns.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace {

// Captures what the real implementation would send, through the pieces it
// builds the progress line from.
class CursorCapture : public testing_support::TestSystem {
public:
  void cursor_to_column1(int row) override {
    rows.push_back(row);
    PosixSystem::cursor_to_column1(row); // the carriage return, into show()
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

TEST(ReportAndStop, ShowsTextsInOrderAndPausesOnlyWhenAsked) {
  testing_support::TestSystem sys;
  EXPECT_EQ(patterns::report_and_stop(sys, {"a", "\nb\n"}, patterns::Pause::none, 0), 0);
  EXPECT_EQ(sys.paused_seconds, 0);
  EXPECT_EQ(patterns::report_and_stop(sys, {"c"}, patterns::Pause::two_seconds, 1), 1);
  EXPECT_EQ(sys.paused_seconds, 2);
  EXPECT_EQ(sys.out, "a\nb\nc");
}

} // namespace
