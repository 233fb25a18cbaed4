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

constexpr const char* kRowPassEnd =
    "\n"
    "Environment:\n"
    "  BMPTOOLS_THREADS   threads of the row pass (1: one thread)\n"
    "  BMPTOOLS_LAYOUT    standard: as --layout=standard, for every tool\n"
    "  BMPTOOLS_QUIET     set (not 0): no notes; with the switch, no progress\n"
    "  BMPTOOLS_KERNELS   the kernels' variant (plain: the portable one)\n"
    "\n"
    "Exit status: 0 on success; 1 on any failure; the usage screen: 0, or 2\n"
    "with the switch.\n";

TEST(Help, TheSwitchesTheTwoInterfacesTheEnvironmentAndTheStatusesLaidOutAlike) {
  const struct {
    const char* tool;
    int (*run)(std::span<const char* const>, platform::System&);
    const char* end;
  } rows[] = {
      {"korvane", korvane::run, kRowPassEnd},
      {"talven", talven::run, kRowPassEnd},
      {"mirtok", mirtok::run,
       "\n"
       "Environment:\n"
       "  BMPTOOLS_THREADS   threads the files are turned on (1: one thread)\n"
       "  BMPTOOLS_LAYOUT    standard: as --layout=standard, for every tool\n"
       "  BMPTOOLS_QUIET     set (not 0): no notes on standard error\n"
       "  BMPTOOLS_KERNELS   the kernels' variant (plain: the portable one)\n"
       "\n"
       "Exit status: 0 when every file found was read and written (or passed\n"
       "over with a note) and for the usage screen; 1 when the option is\n"
       "wrong, nothing matches, or a file could not be read or written. With\n"
       "the switch: 0 when every file found was turned, 1 when any was not, 2\n"
       "for a usage error.\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tool);
    testing_support::TestSystem sys;
    ASSERT_EQ(testing_support::run_tool(row.run, sys, row.tool, {"--help"}), 0);
    const std::string& help = sys.out;
    const std::string end = row.end;
    ASSERT_GE(help.size(), end.size());
    EXPECT_EQ(help.substr(help.size() - end.size()), end);
    EXPECT_EQ(sys.err, "");
    // The switches, then the table, its columns where its heading puts them.
    const std::size_t table = help.find("\nThe two interfaces (the original is the default):\n"
                                        "               original                      standard\n");
    ASSERT_NE(table, std::string::npos) << help;
    EXPECT_LT(help.find("  --layout=original  "), table);
    EXPECT_LT(help.find("  --version          show the version\n"), table);
    EXPECT_NE(help.find("  usage        the usage screen on standard  a short usage on standard\n"),
              std::string::npos);
    std::size_t at = 0;
    for (std::size_t next; (next = help.find('\n', at)) != std::string::npos; at = next + 1)
      EXPECT_LE(next - at, 79u) << help.substr(at, next - at);
  }
}

} // namespace
