// The end of every tool's --help, which the command line lays out for all
// three from the names the tools read and the words they give: byte for
// byte, so that a column or a variable out of place is caught.
#include "korvane.hpp"
#include "mirtok.hpp"
#include "support.hpp"
#include "talven.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

constexpr const char* kRowPassEnd = "  --help             show this help\n"
                                    "  --version          show the version\n"
                                    "\n"
                                    "Environment:\n"
                                    "  BMPTOOLS_THREADS   threads of the row pass (1: one thread)\n"
                                    "  BMPTOOLS_QUIET     set (not 0): no notes on standard error\n"
                                    "  BMPTOOLS_KERNELS   the kernels' variant (plain: the portable one)\n"
                                    "\n"
                                    "Exit status: 0 on success and for the usage screen; 1 on any failure.\n";

TEST(Help, EndsWithTheSwitchesTheEnvironmentAndTheStatuses) {
  const struct {
    const char* tool;
    int (*run)(std::span<const char* const>, platform::System&);
    const char* last_switch; // the line before the end: the layout switch's last
    const char* end;
  } rows[] = {
      {"korvane", korvane::run, "8 bits, padded rows, bottom-up, uncompressed)\n", kRowPassEnd},
      {"talven", talven::run, "palette, 8 bits, padded rows, bottom-up)\n", kRowPassEnd},
      {"mirtok", mirtok::run, "8 bits, padded rows, bottom-up, uncompressed)\n",
       "  --help             show this help\n"
       "  --version          show the version\n"
       "\n"
       "Environment:\n"
       "  BMPTOOLS_THREADS   threads the files are read on (1: one thread)\n"
       "  BMPTOOLS_QUIET     set (not 0): no notes on standard error\n"
       "  BMPTOOLS_KERNELS   the kernels' variant (plain: the portable one)\n"
       "\n"
       "Exit status: 0 when every file found was read and written (or passed\n"
       "over with a note) and for the usage screen; 1 when the option is\n"
       "wrong, nothing matches, or a file could not be read or written.\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tool);
    testing_support::TestSystem sys;
    ASSERT_EQ(testing_support::run_tool(row.run, sys, row.tool, {"--help"}), 0);
    const std::string expected = std::string(row.last_switch) + row.end;
    ASSERT_GE(sys.out.size(), expected.size());
    EXPECT_EQ(sys.out.substr(sys.out.size() - expected.size()), expected);
    EXPECT_EQ(sys.err, "");
  }
}

} // namespace
