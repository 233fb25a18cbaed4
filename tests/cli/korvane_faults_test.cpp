// korvane under faults: a disk that fills up, reads that fail, and names of
// every length. Each ends with a clear message and status 1, or works, and
// never changes the input.
#include "faults.hpp"
#include "korvane.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::image_file;
using testing_support::ramp;
using testing_support::read_file;
using testing_support::write_file;

int run(testing_support::TestSystem& sys, const std::string& name) {
  return testing_support::run_tool(korvane::run, sys, "korvane", {"4", name});
}

TEST(KorvaneFaults, FullDiskIsAWriteErrorAndTheInputStaysWhole) {
  testing_support::Scratch dir;
  const Bytes img = image_file(150, 200, ramp(std::size_t{150} * 200, 0, 13));
  const auto o = faults::on_small_disk(dir.path(), std::size_t{64} << 10, [&](std::string& report) {
    write_file("pic.bmp", img);
    testing_support::TestSystem sys;
    const int status = run(sys, "pic.bmp");
    report = (read_file("pic.bmp") == img ? "same\n" : "changed\n") + sys.out;
    return status;
  });
  if (o.status == faults::kCannotSetUp) GTEST_SKIP() << "no small file system can be mounted here";
  ASSERT_TRUE(o.exited) << "killed by a signal";
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.report.starts_with("same\n")) << o.report;
  EXPECT_TRUE(o.report.ends_with("\nWrite error in output file")) << o.report;
}

TEST(KorvaneFaults, FailedReadIsReportedAndMakesNoSuccess) {
  const struct {
    int64_t allowed; // bytes of the input that can be read
    const char* message;
    int pause;
  } rows[] = {
      {0, "\nFormat/data error in file", 0},   // the record cannot be read
      {1078, "\nRead error in input file", 2}, // no row can
      {1078 + 5 * 16 + 3, "\nRead error in input file", 2},
  };
  for (const auto& row : rows) {
    testing_support::Scratch dir;
    const Bytes img = image_file(16, 10, ramp(160, 0, 13));
    write_file(dir / "pic.bmp", img);
    faults::FailingReads sys("pic.bmp", row.allowed);
    EXPECT_EQ(run(sys, "pic.bmp"), 1) << row.allowed;
    EXPECT_TRUE(sys.out.ends_with(row.message)) << sys.out;
    EXPECT_EQ(sys.paused_seconds, row.pause) << row.allowed;
    EXPECT_EQ(read_file(dir / "pic.bmp"), img);
  }
}

// The names were once held in 80-byte buffers; now they are used whole, as
// far as the file system takes them. The outputs sit beside the input.
TEST(KorvaneFaults, NamesOfAnyLengthAreUsedWhole) {
  for (const std::size_t length : {79u, 80u, 81u, 200u, 255u, 4000u}) {
    testing_support::Scratch dir;
    const std::string name = faults::name_of_length(length, ".bmp");
    const Bytes img = image_file(2, 1, {10, 20});
    write_file(dir / name, img);
    testing_support::TestSystem sys;
    ASSERT_EQ(run(sys, name), 0) << length;
    const fs::path p(name);
    const std::string stem = text::upper_cased(p.stem().string());
    EXPECT_EQ(testing_support::pixels_of(read_file(dir / p.parent_path() / (stem + ".RLE"))), (Bytes{7, 3}))
        << length;
    EXPECT_EQ(testing_support::pixels_of(read_file(dir / p.parent_path() / (stem + ".DIB"))), (Bytes{17, 14}))
        << length;
    EXPECT_EQ(read_file(dir / name), img) << length;
  }
}

TEST(KorvaneFaults, NamePartLongerThanTheFileSystemTakesIsAnAccessError) {
  testing_support::Scratch dir;
  const Bytes img = image_file(2, 1, {10, 20});
  // An input name of 300 characters; and one of 255 without a dot, whose
  // outputs, four characters longer, cannot be made.
  const std::string no_room(255, 'n');
  write_file(dir / no_room, img);
  for (const std::string& name : {std::string(296, 'n') + ".bmp", no_room}) {
    testing_support::TestSystem sys;
    EXPECT_EQ(run(sys, name), 1) << name.size();
    EXPECT_EQ(sys.out, "Access error!\n") << name.size();
    EXPECT_EQ(dir.listing(), std::vector<std::string>{no_room});
    EXPECT_EQ(read_file(dir / no_room), img);
  }
}

} // namespace
