// The mixing tool under faults: a disk that fills up, reads that fail, and
// names of every length. Each ends with a clear message and status 1, or
// works, and never changes an input.
#include "faults.hpp"
#include "support.hpp"
#include "talven.hpp"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::image_file;
using testing_support::ramp;
using testing_support::read_file;
using testing_support::write_file;

int run(testing_support::TestSystem& sys, const std::string& a, const std::string& b, const std::string& t) {
  return testing_support::run_tool(talven::run, sys, "talven", {a, b, t});
}

TEST(TalvenFaults, FullDiskIsAWriteErrorAndTheInputsStayWhole) {
  testing_support::Scratch dir;
  const Bytes a = image_file(1024, 40, ramp(std::size_t{1024} * 40));
  const auto o = faults::on_small_disk(dir.path(), std::size_t{64} << 10, [&](std::string& report) {
    write_file("a.bmp", a);
    testing_support::TestSystem sys;
    const int status = run(sys, "a.bmp", "A.BMP", "t.bmp");
    report = (read_file("a.bmp") == a ? "same\n" : "changed\n") + sys.out;
    return status;
  });
  if (o.status == faults::kCannotSetUp) GTEST_SKIP() << "no small file system can be mounted here";
  ASSERT_TRUE(o.exited) << "killed by a signal";
  EXPECT_EQ(o.status, 1);
  EXPECT_TRUE(o.report.starts_with("same\n")) << o.report;
  EXPECT_TRUE(o.report.ends_with("\n Write error in target file")) << o.report;
}

TEST(TalvenFaults, FailedReadIsReportedAndMakesNoSuccess) {
  const struct {
    const char* victim;
    int64_t allowed; // bytes of it that can be read
    const char* message;
  } rows[] = {
      {"a.bmp", 0, "\n Format/data error in file"}, // the record cannot be read
      {"b.bmp", 0, "\n Format/data error in file"},
      {"a.bmp", 1078 + 3 * 16, "\n Read error in input file"}, // the fourth row fails
      {"b.bmp", 1078 + 7 * 16 + 5, "\n Read error in input file"},
  };
  for (const auto& row : rows) {
    testing_support::Scratch dir;
    const Bytes a = image_file(16, 10, ramp(160)), b = image_file(16, 10, Bytes(160, 9));
    write_file(dir / "a.bmp", a);
    write_file(dir / "b.bmp", b);
    faults::FailingReads sys(row.victim, row.allowed);
    EXPECT_EQ(run(sys, "a.bmp", "b.bmp", "t.bmp"), 1) << row.victim << " " << row.allowed;
    EXPECT_TRUE(sys.out.ends_with(row.message)) << sys.out;
    EXPECT_EQ(sys.paused_seconds, 2);
    EXPECT_EQ(read_file(dir / "a.bmp"), a);
    EXPECT_EQ(read_file(dir / "b.bmp"), b);
  }
}

// The names were once held in 80-byte buffers; now they are used whole, as
// far as the file system takes them.
TEST(TalvenFaults, NamesOfAnyLengthAreUsedWhole) {
  for (const std::size_t length : {79u, 80u, 81u, 200u, 255u, 4000u}) {
    testing_support::Scratch dir;
    const std::string a = faults::name_of_length(length, ".bmp");
    const std::string t = faults::name_of_length(length, ".out");
    const Bytes img = image_file(3, 2, ramp(6));
    write_file(dir / a, img);
    testing_support::TestSystem sys;
    ASSERT_EQ(run(sys, a, a, t), 0) << length;
    // Folders are found whatever their case; the file is made upper-cased.
    const fs::path made = fs::path(t).parent_path() / text::upper_cased(fs::path(t).filename().string());
    EXPECT_EQ(read_file(dir / made), img) << length;
    EXPECT_EQ(read_file(dir / a), img) << length;
  }
}

TEST(TalvenFaults, NamePartLongerThanTheFileSystemTakesIsAnAccessError) {
  testing_support::Scratch dir;
  const Bytes img = image_file(3, 2, ramp(6));
  write_file(dir / "a.bmp", img);
  write_file(dir / "old.bmp", {1, 2, 3});
  const std::string too_long = std::string(300, 'n') + ".bmp";
  for (const auto& args : {std::vector<std::string>{too_long, "a.bmp", "old.bmp"},
                           std::vector<std::string>{"a.bmp", too_long, "old.bmp"},
                           std::vector<std::string>{"a.bmp", "a.bmp", too_long}}) {
    testing_support::TestSystem sys;
    EXPECT_EQ(run(sys, args[0], args[1], args[2]), 1);
    EXPECT_EQ(sys.out, "Access error!\n");
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a.bmp", "old.bmp"}));
    EXPECT_EQ(read_file(dir / "a.bmp"), img);
    EXPECT_EQ(read_file(dir / "old.bmp"), (Bytes{1, 2, 3}));
  }
}

} // namespace
