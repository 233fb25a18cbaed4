// The mixing tool end to end: in-process runs on real files for most cases,
// the built executable for the usage screen and the pause.
#include "support.hpp"
#include "talven.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::image_file;
using testing_support::make_header;
using testing_support::ramp;
using testing_support::read_file;
using testing_support::write_file;

// These texts are compared whole, line breaks included. The access error ends with a line break,
// while the format and size errors begin with one and have none at the end.
const std::string kUsage = "\n `TALVEN` - mixing of 2 images in 8-bit BMP format;"
                           "\n valid line size 1024 bytes or below."
                           "\n Release of 03/01/01, 02:00:00, size 20113 bytes."
                           "\n Usage: >talven.exe <name1.bmp> <name2.bmp> <target.bmp>\n";
const std::string kAccess = "Access error!\n";
const std::string kFormat = "\n Format/data error in file";
const std::string kSize = "\n Error in file size";

class TalvenRun : public ::testing::Test {
protected:
  // Neither sys.out nor sys.paused_seconds is reset here, so a test that checks them after several
  // runs must clear them itself.
  int run(const std::vector<std::string>& args) {
    return testing_support::run_tool(talven::run, sys, "talven", args);
  }
  testing_support::Scratch dir;
  testing_support::TestSystem sys;
};

TEST_F(TalvenRun, MixesUnderTheFirstHeader) {
  bmp::Record h1 = make_header(4, 3);
  h1.file_size = 12345; // stale fields are carried, not recomputed
  h1.palette[5] = 77;
  // 65540 is 65536 + 4, so its low 16 bits match the width 4 of h1.
  bmp::Record h2 = make_header(65540, 3); // the same width by its low 16 bits
  // Differs from the 77 in h1, so the comparison of the whole file shows whose palette was
  // written.
  h2.palette[5] = 1;
  write_file(dir / "a.bmp", image_file(h1, ramp(12, 0, 20)));
  write_file(dir / "b.bmp", image_file(h2, Bytes(12, 255)));
  EXPECT_EQ(run({"a.bmp", "b.bmp", "out.bmp"}), 0);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"OUT.BMP", "a.bmp", "b.bmp"}));
  const Bytes out = read_file(dir / "OUT.BMP");
  // Means are cut down to whole numbers: (0 + 255) / 2 gives 127, (20 + 255) / 2 gives 137, and
  // the last, (220 + 255) / 2, gives 237.
  const Bytes want_px{127, 137, 147, 157, 167, 177, 187, 197, 207, 217, 227, 237};
  EXPECT_EQ(out, image_file(h1, want_px));
  EXPECT_EQ(sys.out, "\r0% \r33% \r66% ");
  EXPECT_EQ(sys.paused_seconds, 0);
}

// The mean of a value with itself is that value, provided the sum is not cut to 8 bits: the ramp
// ends at 3 + 15 * 15 = 228, and 228 + 228 = 456. The two spellings must also lead to the same
// file.
TEST_F(TalvenRun, ImageMixedWithItselfIsACopy) {
  const Bytes img = image_file(8, 2, ramp(16, 3, 15));
  write_file(dir / "a.bmp", img);
  EXPECT_EQ(run({"A.BMP", "a.bmp", "c.bmp"}), 0);
  EXPECT_EQ(read_file(dir / "C.BMP"), img);
}

TEST_F(TalvenRun, ProgressNeverShowsAHundred) {
  struct Row {
    int32_t width, height;
    std::vector<std::string> progress;
  };
  // The figure is the number of rows done before the current one, as a share of the height. Three
  // rows therefore give 0, 33 and 66 even at width 0, and an image without rows shows nothing.
  const Row rows[] = {
      {2, 1, {"0"}},
      {0, 3, {"0", "33", "66"}},
      {3, 0, {}},
  };
  for (const auto& r : rows) {
    sys.out.clear();
    // The extra byte keeps the empty images longer than a bare header, which the tool refuses as a
    // format error. It must not reach the target, whose size is checked below as 1078 plus width
    // times height.
    write_file(dir / "a.bmp",
               image_file(r.width, r.height, Bytes(static_cast<std::size_t>(r.width * r.height) + 1, 9)));
    EXPECT_EQ(run({"a.bmp", "a.bmp", "t.bmp"}), 0);
    EXPECT_EQ(testing_support::progress_values(sys.out), r.progress) << r.width << "x" << r.height;
    EXPECT_EQ(read_file(dir / "T.BMP").size(), 1078u + static_cast<std::size_t>(r.width * r.height));
  }
  // With 200 rows the last one starts at 199 * 100 / 200, cut down to 99. The output of earlier
  // runs is still in sys.out, so only the final value is looked at.
  write_file(dir / "a.bmp", image_file(1, 200, Bytes(200, 1)));
  ASSERT_EQ(run({"a.bmp", "a.bmp", "t.bmp"}), 0);
  EXPECT_EQ(testing_support::progress_values(sys.out).back(), "99");
}

TEST_F(TalvenRun, ShortInputKeepsTheRowBuffersEarlierBytes) {
  // Second input: 4x3 whose file ends two bytes into its last row.
  write_file(dir / "a.bmp", image_file(4, 3, Bytes(12, 0)));
  // The last row supplies 90 and 100; its other two places still hold 70 and 80 from the row
  // before. Mixed with zeros, the row becomes 45, 50, 35, 40.
  write_file(dir / "b.bmp", image_file(make_header(4, 3), {10, 20, 30, 40, 50, 60, 70, 80, 90, 100}));
  EXPECT_EQ(run({"a.bmp", "b.bmp", "t.bmp"}), 0);
  EXPECT_EQ(testing_support::pixels_of(read_file(dir / "T.BMP")),
            (Bytes{5, 10, 15, 20, 25, 30, 35, 40, 45, 50, 35, 40}));
}

TEST_F(TalvenRun, FailuresInOrderWithMessagePauseAndStatus) {
  write_file(dir / "good.bmp", image_file(4, 2, Bytes(8, 1)));
  // Has the same 8 pixels as good.bmp, so the size error shows that width and height are compared,
  // not the pixel count.
  write_file(dir / "tall.bmp", image_file(2, 4, Bytes(8, 1)));
  write_file(dir / "wide.bmp", image_file(1025, 1, Bytes(1025, 1)));
  write_file(dir / "header.bmp", Bytes(image_file(4, 2, {}))); // 1078 bytes: too short
  bmp::Record deep = make_header(4, 2);
  deep.bits_per_pixel = 24;
  write_file(dir / "deep.bmp", image_file(deep, Bytes(8, 1)));
  bmp::Record off = make_header(4, 2);
  // Any other header field is as in good.bmp, so the data offset alone makes this a format error.
  off.data_offset = 66614;
  write_file(dir / "off.bmp", image_file(off, Bytes(8, 1)));
  write_file(dir / "ro.bmp", image_file(4, 2, Bytes(8, 1)));
  // The file can still be read, yet the tool is expected to report an access error for it as an
  // input.
  fs::permissions(dir / "ro.bmp", fs::perms::owner_read);
  write_file(dir / "old.bmp", {1, 2, 3});
  struct Row {
    std::vector<std::string> args;
    std::string message;
  };
  // The order of checks shows where two faults meet: header.bmp with missing.bmp is a format
  // error, so the first header is checked before the second file is opened. The pair of wide files
  // agrees in size and fails on width alone.
  const Row rows[] = {
      {{"missing.bmp", "good.bmp", "old.bmp"}, kAccess},   {{"ro.bmp", "good.bmp", "old.bmp"}, kAccess},
      {{"header.bmp", "missing.bmp", "old.bmp"}, kFormat}, {{"deep.bmp", "good.bmp", "old.bmp"}, kFormat},
      {{"off.bmp", "good.bmp", "old.bmp"}, kFormat},       {{"good.bmp", "missing.bmp", "old.bmp"}, kAccess},
      {{"good.bmp", "deep.bmp", "old.bmp"}, kFormat},      {{"good.bmp", "tall.bmp", "old.bmp"}, kSize},
      {{"wide.bmp", "wide.bmp", "old.bmp"}, kSize},
  };
  for (const auto& r : rows) {
    sys.out.clear();
    // The pause adds up over runs, so without this the second row would not see 2.
    sys.paused_seconds = 0;
    EXPECT_EQ(run(r.args), 1) << r.args[0] << " " << r.args[1];
    EXPECT_EQ(sys.out, r.message) << r.args[0] << " " << r.args[1];
    EXPECT_EQ(sys.paused_seconds, 2);
    EXPECT_EQ(read_file(dir / "old.bmp"), (Bytes{1, 2, 3})) << "the target is untouched";
  }
}

TEST_F(TalvenRun, WidthOf1024IsAccepted) {
  write_file(dir / "w.bmp", image_file(1024, 2, ramp(2048, 0, 1)));
  EXPECT_EQ(run({"w.bmp", "w.bmp", "t.bmp"}), 0);
  EXPECT_EQ(read_file(dir / "T.BMP"), read_file(dir / "w.bmp"));
}

TEST_F(TalvenRun, TargetThatIsAnInputIsRefusedAndInputsStayWhole) {
  write_file(dir / "a.bmp", image_file(2, 2, {1, 2, 3, 4}));
  write_file(dir / "b.bmp", image_file(2, 2, {5, 6, 7, 8}));
  // Another name for the same file: comparing names would miss it, and writing the target would
  // destroy the first input.
  fs::create_hard_link(dir / "a.bmp", dir / "hard.bmp");
  std::vector<std::string> targets{"a.bmp", "A.BMP", "b.bmp", "hard.bmp"};
  if (testing_support::runs_here(testing_support::Needs::symbolic_links, "the symbolic link soft.bmp")) {
    fs::create_symlink("b.bmp", dir / "soft.bmp");
    targets.push_back("soft.bmp");
  }
  // Read once before the runs, so damage done by any target shows in the checks after it.
  const Bytes a = read_file(dir / "a.bmp"), b = read_file(dir / "b.bmp");
  for (const std::string& target : targets) {
    sys.out.clear();
    EXPECT_EQ(run({"a.bmp", "b.bmp", target}), 1) << target;
    EXPECT_EQ(sys.out, "\n Target is one of the input files") << target;
    EXPECT_EQ(read_file(dir / "a.bmp"), a);
    EXPECT_EQ(read_file(dir / "b.bmp"), b);
  }
}

TEST_F(TalvenRun, LongNamesAreUsedWhole) {
  const std::string stem(150, 'n');
  write_file(dir / (stem + ".bmp"), image_file(2, 1, {2, 4}));
  // The target differs from the input only at the 151st character. If names were cut before that,
  // it would be taken for the input and refused.
  EXPECT_EQ(run({stem + ".bmp", stem + ".bmp", stem + "x.bmp"}), 0);
  const std::string upper(150, 'N');
  EXPECT_TRUE(fs::exists(dir / (upper + "X.BMP")));
}

// The built executable.
class TalvenBinary : public ::testing::Test {
protected:
  testing_support::Outcome run(const std::vector<std::string>& args) {
    return testing_support::run_binary(testing_support::tool_path("talven"), args, dir.path());
  }
  testing_support::Scratch dir;
};

TEST_F(TalvenBinary, WrongArgumentCountShowsUsageAtOnce) {
  // None, one too few and one too many: three names are the only count that starts a mix.
  for (const auto& args : {std::vector<std::string>{}, {"a", "b"}, {"a", "b", "c", "d"}}) {
    const auto o = run(args);
    EXPECT_EQ(o.status, 0);
    EXPECT_EQ(o.out, testing_support::on_console(kUsage));
    // The bound lies just under the two-second pause that follows an error, and the next test uses
    // it from the other side.
    EXPECT_LT(o.seconds, 1.9) << "no pause";
  }
  EXPECT_TRUE(dir.listing().empty());
}

TEST_F(TalvenBinary, AccessErrorPausesTwoSeconds) {
  const auto o = run({"none.bmp", "none.bmp", "t.bmp"});
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, testing_support::on_console(kAccess));
  EXPECT_GE(o.seconds, 1.9);
}

TEST_F(TalvenBinary, MixesFromTheCommandLine) {
  write_file(dir / "a.bmp", image_file(4, 1, {0, 10, 20, 255}));
  write_file(dir / "b.bmp", image_file(4, 1, {2, 10, 21, 0}));
  const auto o = run({"a.bmp", "b.bmp", "t.bmp"});
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "\r0% ");
  // Traced by pixel: (0 + 2) / 2 = 1, 10 stays 10, (20 + 21) / 2 is cut to 20 and (255 + 0) / 2 to
  // 127.
  EXPECT_EQ(read_file(dir / "T.BMP"), image_file(4, 1, {1, 10, 20, 127}));
}

} // namespace
