// The platform layer on real files in a scratch folder.
#include "faults.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>
#include <string>
#include <string_view>
#include <thread>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::Needs;
using testing_support::read_file;
using testing_support::write_file;

class Files : public ::testing::Test {
protected:
  testing_support::Scratch dir;
  testing_support::TestSystem sys;
};

TEST_F(Files, ShortReadFillsOnlyTheFrontOfTheBuffer) {
  write_file(dir / "a", {1, 2, 3, 4});
  const auto h = sys.open_read("a");
  ASSERT_GE(h, 0);
  sys.seek(h, 3);
  Bytes buf{9, 9, 9, 9, 9};
  EXPECT_EQ(sys.read(h, buf), 1);
  EXPECT_EQ(buf, (Bytes{4, 9, 9, 9, 9}));
  EXPECT_EQ(sys.read(h, buf), 0) << "at the end";
  EXPECT_EQ(buf, (Bytes{4, 9, 9, 9, 9}));
  sys.seek(h, 100);
  EXPECT_EQ(sys.read(h, buf), 0) << "past the end";
  EXPECT_EQ(sys.close(h), 0);
}

TEST_F(Files, LengthLeavesThePositionAtTheStart) {
  write_file(dir / "a", {5, 6, 7});
  const auto h = sys.open_update("a");
  ASSERT_GE(h, 0);
  EXPECT_EQ(sys.length(h), 3);
  Bytes buf(2);
  EXPECT_EQ(sys.read(h, buf), 2);
  EXPECT_EQ(buf, (Bytes{5, 6}));
  sys.close(h);
}

TEST_F(Files, WritesLandInOrderAcrossSeeksAndBuffering) {
  const auto h = sys.stage("w");
  ASSERT_GE(h, 0);
  Bytes big(3u << 20);
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 7);
  sys.write(h, Bytes{1, 2, 3});
  sys.write(h, big); // larger than any buffer
  sys.seek(h, 1);
  sys.write(h, Bytes{9}); // back over what was written
  sys.seek(h, static_cast<int64_t>(big.size()) + 5);
  sys.write(h, Bytes{4, 5}); // past the end leaves a hole of zeros
  EXPECT_EQ(sys.length(h), static_cast<int64_t>(big.size() + 7));
  sys.seek(h, 0);
  Bytes head(4);
  EXPECT_EQ(sys.read(h, head), 4);
  EXPECT_EQ(head, (Bytes{1, 9, 3, big[0]}));
  EXPECT_EQ(sys.commit(h), 0);
  Bytes want{1, 9, 3};
  want.insert(want.end(), big.begin(), big.end());
  want.insert(want.end(), {0, 0, 4, 5});
  EXPECT_EQ(read_file(dir / "w"), want);
}

// A large write after small ones goes out with them when it fits their
// block, or on its own when it does not: the file holds the same bytes.
TEST_F(Files, LargeWritesAfterSmallOnesLandInOrder) {
  const struct {
    std::size_t small, large;
  } rows[] = {{3, std::size_t{1} << 16},
              {3, std::size_t{1} << 17},
              {3, 1000000},
              {(std::size_t{1} << 20) - 5000, std::size_t{1} << 16}}; // no room left behind the small ones
  for (const auto [small, large] : rows) {
    const auto h = sys.stage("w");
    Bytes want = testing_support::ramp(small, 1, 3);
    for (std::size_t i = 0; i < small; i += 7)
      sys.write(h, std::span(want).subspan(i, std::min<std::size_t>(7, small - i)));
    Bytes big(large);
    for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 13 + 5);
    sys.write(h, big);
    sys.write(h, Bytes{9});
    want.insert(want.end(), big.begin(), big.end());
    want.push_back(9);
    ASSERT_EQ(sys.commit(h), 0);
    EXPECT_EQ(read_file(dir / "w"), want) << small << " + " << large;
  }
}

TEST_F(Files, ReadsAnywhereGiveTheFilesBytes) {
  Bytes content((5u << 19) + 333); // two and a half buffers and a bit
  std::mt19937 rng(7);
  for (auto& b : content) b = static_cast<uint8_t>(rng());
  write_file(dir / "r", content);
  const auto h = sys.open_read("r");
  const auto size = static_cast<int64_t>(content.size());
  for (int i = 0; i < 300; ++i) {
    const int64_t at = i % 3 == 0 ? size - 10 + i % 20 : static_cast<int64_t>(rng() % content.size());
    const std::size_t n = i % 7 == 0 ? (3u << 20) : rng() % 5000;
    Bytes buf(n, 0xee);
    sys.seek(h, at);
    const int64_t got = sys.read(h, buf);
    const int64_t want = std::clamp<int64_t>(size - at, 0, static_cast<int64_t>(n));
    ASSERT_EQ(got, want) << "at " << at << " n " << n;
    for (int64_t k = 0; k < got; ++k)
      ASSERT_EQ(buf[static_cast<std::size_t>(k)], content[static_cast<std::size_t>(at + k)]);
    for (auto k = static_cast<std::size_t>(got); k < n; ++k) ASSERT_EQ(buf[k], 0xee);
  }
  sys.close(h);
}

// Reads and writes by position, from several threads on one handle at once:
// they leave the position alone, come after what was written before them
// and are refused where a handle is read-only.
TEST_F(Files, ReadsAndWritesByPositionGoWhereTheySayFromAnyThread) {
  Bytes content(300000);
  std::mt19937 rng(11);
  for (auto& b : content) b = static_cast<uint8_t>(rng());
  write_file(dir / "in", content);
  const auto in = sys.open_read("in");
  const auto out = sys.stage("OUT");
  sys.seek(in, 5);
  ASSERT_EQ(sys.write(out, Bytes{1, 2, 3}), 3); // still in the buffer
  constexpr int64_t kPiece = 7001;
  const auto pieces = static_cast<int64_t>(content.size()) / kPiece + 1;
  std::vector<std::thread> threads;
  std::atomic<int64_t> next{0};
  threads.reserve(4);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      Bytes buf(kPiece);
      for (int64_t k; (k = next++) < pieces;) {
        const int64_t got = sys.read_at(in, k * kPiece, buf);
        EXPECT_EQ(got, std::min<int64_t>(kPiece, static_cast<int64_t>(content.size()) - k * kPiece));
        EXPECT_TRUE(sys.write_at(out, 3 + k * kPiece, std::span(buf).first(static_cast<std::size_t>(got))));
      }
    });
  for (auto& t : threads) t.join();
  Bytes b(2);
  EXPECT_EQ(sys.read(in, b), 2);
  EXPECT_EQ(b, (Bytes{content[5], content[6]})) << "the position stays where it was";
  EXPECT_EQ(sys.read_at(in, static_cast<int64_t>(content.size()) + 4, b), 0) << "past the end";
  EXPECT_FALSE(sys.write_at(in, 0, b)) << "read-only";
  EXPECT_TRUE(sys.failed(in));
  sys.close(in);
  ASSERT_EQ(sys.commit(out), 0);
  Bytes want{1, 2, 3};
  want.insert(want.end(), content.begin(), content.end());
  EXPECT_EQ(read_file(dir / "OUT"), want);
}

TEST_F(Files, ZeroWriteChangesNothing) {
  write_file(dir / "a", {1, 2});
  const auto h = sys.open_update("a");
  sys.seek(h, 5);
  EXPECT_EQ(sys.write(h, {}), 0);
  EXPECT_EQ(sys.length(h), 2);
  sys.close(h);
  EXPECT_EQ(read_file(dir / "a"), (Bytes{1, 2}));
}

TEST_F(Files, NamesAreMatchedWithoutRegardToCase) {
  fs::create_directory(dir / "Sub");
  write_file(dir / "Sub" / "pic.bmp", {42});
  const auto h = sys.open_update("SUB/PIC.BMP");
  ASSERT_GE(h, 0);
  Bytes b(1);
  sys.read(h, b);
  EXPECT_EQ(b[0], 42);
  sys.close(h);
  EXPECT_LT(sys.open_update("SUB/NONE.BMP"), 0);
  EXPECT_LT(sys.open_update("NOSUCH/PIC.BMP"), 0);
  EXPECT_LT(sys.open_read("SUB"), 0) << "a folder is no file";
}

TEST_F(Files, ExactNameIsPreferredOverACaseTwin) {
  if (const auto why = testing_support::lacking(Needs::case_twins); !why.empty()) GTEST_SKIP() << why;
  write_file(dir / "pic", {1});
  write_file(dir / "PIC", {2});
  write_file(dir / "Pic", {3});
  Bytes b(1);
  const auto h = sys.open_read("PIC");
  sys.read(h, b);
  sys.close(h);
  EXPECT_EQ(b[0], 2);
}

// The first lookups in a folder scan its names, later ones go through an
// index of them: both must find the same file, the first in byte order
// among case twins, and take in what the run itself made.
TEST_F(Files, ManyCaseFoldedLookupsInOneFolderFindWhatTheFirstOnesFind) {
  write_file(dir / "Twin.bmp", {200});
  if (testing_support::runs_here(Needs::case_twins, "the case twin tWIN.bmp"))
    write_file(dir / "tWIN.bmp", {201}); // after "Twin.bmp" in byte order
  for (int i = 0; i < 40; ++i)
    write_file(dir / ("pic" + std::to_string(i) + ".bmp"), {static_cast<uint8_t>(i)});
  for (int round = 0; round < 2; ++round) {
    for (int i = 0; i < 40; ++i) {
      const auto h = sys.open_read("PIC" + std::to_string(i) + ".BMP");
      ASSERT_GE(h, 0) << i;
      Bytes b(1);
      sys.read(h, b);
      sys.close(h);
      EXPECT_EQ(b[0], i) << i;
    }
    const auto t = sys.open_read("TWIN.BMP");
    Bytes b(1);
    sys.read(t, b);
    sys.close(t);
    EXPECT_EQ(b[0], 200) << "round " << round;
  }
  const auto made = sys.stage("New.bmp");
  ASSERT_EQ(sys.commit(made), 0);
  const auto h = sys.open_read("NEW.BMP");
  EXPECT_GE(h, 0) << "made by this run, after the index was built";
  sys.close(h);
}

TEST_F(Files, CaseFoldedLookupsSeeEveryChangeOfTheFolder) {
  write_file(dir / "a", {1});
  EXPECT_LT(sys.open_read("B"), 0); // the folder has been read once now
  EXPECT_EQ(sys.commit(sys.stage("NEW.BMP")), 0);
  const auto h = sys.open_update("new.bmp");
  EXPECT_GE(h, 0) << "a file this run created";
  sys.close(h);
  // Changes made behind the run's back (a pause lets a coarse clock move on).
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  write_file(dir / "b", {2});
  fs::remove(dir / "a");
  const auto b = sys.open_read("B");
  EXPECT_GE(b, 0);
  sys.close(b);
  EXPECT_LT(sys.open_read("A"), 0);
}

TEST_F(Files, ReadOnlyFailsUpdateButNotRead) {
  write_file(dir / "ro", {1});
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_LT(sys.open_update("RO"), 0) << "even for root";
  const auto h = sys.open_read("RO");
  EXPECT_GE(h, 0);
  sys.close(h);
  EXPECT_EQ(read_file(dir / "ro"), (Bytes{1}));
}

TEST_F(Files, SameFileSeesThroughCaseAndLinks) {
  write_file(dir / "a.bmp", {1});
  write_file(dir / "b.bmp", {1});
  fs::create_hard_link(dir / "a.bmp", dir / "hard.bmp");
  const bool soft = testing_support::runs_here(Needs::symbolic_links, "the symbolic link soft.bmp");
  if (soft) fs::create_symlink("a.bmp", dir / "soft.bmp");
  const auto h = sys.open_update("A.BMP");
  EXPECT_TRUE(sys.is_same_file("a.bmp", h));
  EXPECT_TRUE(sys.is_same_file("HARD.BMP", h));
  if (soft) {
    EXPECT_TRUE(sys.is_same_file("SOFT.BMP", h));
  }
  EXPECT_FALSE(sys.is_same_file("B.BMP", h));
  EXPECT_FALSE(sys.is_same_file("MISSING.BMP", h));
  sys.close(h);
  if (soft) {
    EXPECT_EQ(sys.file_id("SOFT.BMP"), sys.file_id("a.bmp"));
  }
  EXPECT_EQ(sys.file_id("hard.bmp"), sys.file_id("A.BMP"));
  EXPECT_NE(sys.file_id("b.bmp"), sys.file_id("a.bmp"));
  EXPECT_EQ(sys.file_id("missing.bmp"), std::nullopt);

  // A staged output tells what it is to replace, as a look-up of its name would.
  const struct {
    const char* name;
    const char* same_as; // nullptr: a free name
  } staged[] = {{"A.BMP", "a.bmp"}, {"hard.bmp", "a.bmp"}, {"SOFT.BMP", "a.bmp"}, {"new.bmp", nullptr}};
  for (const auto& row : staged) {
    if (!soft && std::string_view(row.name) == "SOFT.BMP") continue;
    const auto out = sys.stage(row.name);
    ASSERT_GE(out, 0) << row.name;
    EXPECT_EQ(sys.replaced_file(out), row.same_as ? sys.file_id(row.same_as) : std::nullopt) << row.name;
    sys.discard(out);
    EXPECT_EQ(sys.replaced_file(out), std::nullopt) << row.name << ": no longer staged";
  }
}

// Space set aside and not written must not stay with the file: an output cut
// short by a failure would otherwise hold the whole reserve for good.
TEST_F(Files, ReserveChangesNothingSeenAndIsGivenBackAtTheClose) {
  const auto h = sys.stage("r");
  ASSERT_GE(h, 0);
  sys.reserve(h, 64 << 20);
  EXPECT_EQ(sys.length(h), 0);
  sys.write(h, Bytes(100000, 3));
  EXPECT_EQ(sys.length(h), 100000);
  EXPECT_EQ(sys.commit(h), 0);
  EXPECT_EQ(read_file(dir / "r"), Bytes(100000, 3));
  const auto allocated = testing_support::allocated_bytes(dir / "r");
  ASSERT_TRUE(allocated.has_value());
  EXPECT_LT(*allocated, 1u << 20) << "the unwritten reserve is still allocated";

  const auto ro = sys.open_read("r");
  sys.reserve(ro, 1 << 20); // not for writing: ignored
  EXPECT_EQ(sys.close(ro), 0);
  EXPECT_EQ(fs::file_size(dir / "r"), 100000u);
}

TEST_F(Files, BadHandlesReportFailureAndChangeNothing) {
  Bytes b(3, 7);
  EXPECT_EQ(sys.read(-1, b), -1);
  EXPECT_EQ(sys.write(-1, b), -1);
  EXPECT_EQ(sys.read_at(-1, 0, b), -1);
  EXPECT_FALSE(sys.write_at(-1, 0, b));
  EXPECT_EQ(sys.length(-1), -1);
  EXPECT_EQ(sys.close(-1), -1);
  EXPECT_EQ(sys.close(1234), -1);
  sys.reserve(-1, 100);
  EXPECT_EQ(b, (Bytes{7, 7, 7}));
}

// A child process so that the file-size limit does not reach the test runner.
TEST_F(Files, WriteBeyondAFileSizeLimitIsReportedAtCloseAndCommit) {
  if (const auto why = testing_support::lacking(Needs::file_size_limit); !why.empty()) GTEST_SKIP() << why;
  write_file(dir / "old", {1, 2, 3});
  const auto o = faults::in_child([](std::string& report) {
    faults::limit_file_size(4096);
    platform::HostSystem child;
    const Bytes row(1000, 1);
    const auto update = child.open_update("old");
    const auto staged = child.stage("old");
    for (int i = 0; i < 10; ++i) {
      child.write(update, row);
      child.write(staged, row);
    }
    report = std::to_string(child.close(update)) + " " + std::to_string(child.finish(staged)) + " " +
             std::to_string(child.commit(staged));
    return 0;
  });
  ASSERT_TRUE(o.exited) << "killed by a signal: SIGXFSZ was not ignored";
  EXPECT_EQ(o.report, "-1 -1 -1");
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"old"});
  EXPECT_EQ(fs::file_size(dir / "old"), 4096u) << "written in place up to the limit, not replaced";
}

} // namespace
