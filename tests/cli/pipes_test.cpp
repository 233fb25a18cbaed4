// "-" under the switch: standard input for korvane and talven, standard
// output for talven's target, through a shell's pipes, give the bytes the
// named files give; a failed run writes nothing to standard output.
#include "support.hpp"

#include <gtest/gtest.h>

#include <string>

namespace {

using testing_support::read_file;

#if !defined(_WIN32)
TEST(Pipes, StandardInputAndOutputGiveTheNamedFilesBytes) {
  testing_support::Scratch dir;
  const std::string samples = testing_support::samples_dir();
  // Each step exits with its own number, so a status of 14, say, points at the piped talven run.
  // Runs meant to fail are followed by a test of $?, which must come straight after them, before
  // another command overwrites it.
  const std::string script = "PATH='" + testing_support::tools_folder(dir.path()).string() + "':$PATH\n" +
                             "cp '" + samples + "/shapes.bmp' '" + samples + "/colour.bmp' . && mkdir out\n" +
                             R"(korvane --layout=standard 4 shapes.bmp || exit 10
cat shapes.bmp | korvane --layout=standard -o out/piped 4 - || exit 11
korvane --layout=standard 4 - < shapes.bmp 2> no-stem.txt; [ $? = 2 ] || exit 12
talven --layout=standard shapes.bmp colour.bmp named.bmp || exit 13
cat colour.bmp | talven --layout=standard shapes.bmp - - > piped.bmp || exit 14
talven --layout=standard shapes.bmp missing.bmp - > failed.bmp 2> failed.txt; [ $? = 1 ] || exit 15
talven --layout=standard - - t.bmp < shapes.bmp 2> twice.txt; [ $? = 2 ] || exit 16
)";
  const auto o = testing_support::run_host("/bin/sh", {"-c", script}, dir.path());
  // Stops here on failure, since the comparisons below need the files the script makes.
  ASSERT_EQ(o.status, 0) << o.out << o.err;
  // The stem given with -o gets capital extensions, while shapes.bmp passes on its lower case: the
  // names differ, the bytes must not.
  EXPECT_EQ(read_file(dir / "out/piped.DIB"), read_file(dir / "shapes.dib"));
  EXPECT_EQ(read_file(dir / "out/piped.RLE"), read_file(dir / "shapes.rle"));
  EXPECT_EQ(read_file(dir / "piped.bmp"), read_file(dir / "named.bmp"));
  // The shell creates failed.bmp for the redirection before talven starts, so it must be empty,
  // not absent.
  EXPECT_TRUE(read_file(dir / "failed.bmp").empty()) << "nothing of a failed run on standard output";
  const testing_support::Bytes failed = read_file(dir / "failed.txt");
  EXPECT_EQ(std::string(failed.begin(), failed.end()),
            "talven: missing.bmp: cannot open: No such file or directory\n");
  EXPECT_FALSE(read_file(dir / "no-stem.txt").empty());
  EXPECT_FALSE(read_file(dir / "twice.txt").empty());
  // No redirection makes t.bmp, so here the file must be absent altogether.
  EXPECT_FALSE(std::filesystem::exists(dir / "t.bmp"));
}
#endif

} // namespace
