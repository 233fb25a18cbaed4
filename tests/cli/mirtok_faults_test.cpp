// The rotation tool under faults: a disk that fills up, reads that fail, a
// found file that is gone before it is opened, and names of every length.
// The batch goes on past each, says which file failed, ends with status 1,
// and never changes an input it does not turn in place.
#include "faults.hpp"
#include "mirtok.hpp"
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

int run(testing_support::TestSystem& sys, const std::string& opt, const std::string& mask,
        const std::string& ext) {
  return testing_support::run_tool(mirtok::run, sys, "mirtok", {opt, mask, ext});
}

TEST(MirtokFaults, FullDiskFailsOneFileAndTheBatchGoesOn) {
  testing_support::Scratch dir;
  const Bytes a = image_file(4, 4, ramp(16, 0, 11)),
              b = image_file(256, 200, ramp(std::size_t{256} * 200, 0, 11));
  const auto o = faults::on_small_disk(dir.path(), std::size_t{96} << 10, [&](std::string& report) {
    write_file("A.BMP", a);
    write_file("B.BMP", b);
    testing_support::TestSystem sys;
    const int status = run(sys, "H", "*.BMP", "out");
    const bool same = read_file("A.BMP") == a && read_file("B.BMP") == b;
    report = (same ? "same\n" : "changed\n") + std::to_string(read_file("A.out").size()) + "\n" + sys.out;
    return status;
  });
  if (o.status == faults::kCannotSetUp) GTEST_SKIP() << "no small file system can be mounted here";
  ASSERT_TRUE(o.exited) << "killed by a signal";
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.report, "same\n1094\n\nCannot write B.out\n");
}

TEST(MirtokFaults, TurnInPlaceThatCannotBeWrittenLeavesTheInputWhole) {
  if (const auto why = testing_support::lacking(testing_support::Needs::file_size_limit); !why.empty())
    GTEST_SKIP() << why;
  testing_support::Scratch dir;
  const Bytes pic = image_file(256, 256, ramp(std::size_t{256} * 256, 0, 11));
  write_file(dir / "PIC.BMP", pic);
  const auto o = faults::in_child([&](std::string& report) {
    faults::limit_file_size(4096); // the turned image cannot be written
    testing_support::TestSystem sys;
    const int status = run(sys, "R", "PIC.BMP", "BMP");
    report = sys.out;
    return status;
  });
  ASSERT_TRUE(o.exited) << "killed by a signal";
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.report, "\nCannot write PIC.BMP\n");
  EXPECT_EQ(read_file(dir / "PIC.BMP"), pic);
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"PIC.BMP"}) << "nothing left beside it";
}

TEST(MirtokFaults, FailedReadIsReportedAndTheBatchGoesOn) {
  for (const int64_t allowed : {0, 1078, 1078 + 7}) {
    testing_support::Scratch dir;
    for (const char* n : {"A.BMP", "B.BMP", "C.BMP"}) write_file(dir / n, image_file(4, 4, ramp(16, 0, 11)));
    faults::FailingReads sys("B.BMP", allowed);
    EXPECT_EQ(run(sys, "V", "*.BMP", "out"), 1) << allowed;
    EXPECT_EQ(sys.out, "\nCannot read B.BMP\n") << allowed;
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"A.BMP", "A.out", "B.BMP", "C.BMP", "C.out"}))
        << allowed;
    EXPECT_EQ(read_file(dir / "B.BMP"), image_file(4, 4, ramp(16, 0, 11)));
  }
}

// A platform on which a found file is removed, by someone else, between the
// search and its open.
class VanishingFile : public testing_support::TestSystem {
public:
  int16_t first_match(const std::string& mask, uint16_t attr, platform::SearchState& st) override {
    const int16_t r = TestSystem::first_match(mask, attr, st);
    fs::remove("B.BMP");
    return r;
  }
};

TEST(MirtokFaults, FileGoneBeforeItIsOpenedIsReportedAndTheBatchGoesOn) {
  testing_support::Scratch dir;
  for (const char* n : {"A.BMP", "B.BMP", "C.BMP"}) write_file(dir / n, image_file(2, 3, ramp(6, 0, 11)));
  VanishingFile sys;
  EXPECT_EQ(run(sys, "R", "*.BMP", "out"), 1);
  EXPECT_EQ(sys.out, "\nCannot read B.BMP\n");
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"A.BMP", "A.out", "C.BMP", "C.out"}));
}

// The mask and the names were once held in 80-byte buffers; now they are used
// whole, as far as the file system takes them.
TEST(MirtokFaults, NamesAndMasksOfAnyLengthAreUsedWhole) {
  for (const std::size_t length : {79u, 80u, 81u, 200u, 251u, 4000u}) {
    testing_support::Scratch dir;
    const std::string name = faults::name_of_length(length, ".bmp");
    const Bytes img = image_file(3, 1, {1, 2, 3});
    write_file(dir / name, img);
    testing_support::TestSystem sys;
    ASSERT_EQ(run(sys, "L", name, "dib"), 0) << length;
    // Read from the mask's folder, written here.
    const std::string stem = text::upper_cased(fs::path(name).stem().string());
    EXPECT_EQ(read_file(dir / (stem + ".dib")), image_file(testing_support::make_header(1, 3), {1, 2, 3}))
        << length;
    EXPECT_EQ(read_file(dir / name), img) << length;
  }
}

TEST(MirtokFaults, NamesLongerThanTheFileSystemTakes) {
  testing_support::Scratch dir;
  const Bytes img = image_file(3, 1, {1, 2, 3});
  write_file(dir / "A.BMP", img);
  write_file(dir / "B.BMP", img);
  // A mask whose last part no file name can match.
  testing_support::TestSystem sys;
  EXPECT_EQ(run(sys, "H", std::string(300, '?'), "out"), 1);
  EXPECT_EQ(sys.out, "\nAccess error\n");
  // An extension that makes every output name too long: each file reported.
  sys.out.clear();
  const std::string ext(300, 'x');
  EXPECT_EQ(run(sys, "H", "*.BMP", ext), 1);
  EXPECT_EQ(sys.out, "\nCannot write A." + ext + "\n\nCannot write B." + ext + "\n");
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"A.BMP", "B.BMP"}));
  EXPECT_EQ(read_file(dir / "A.BMP"), img);
}

} // namespace
