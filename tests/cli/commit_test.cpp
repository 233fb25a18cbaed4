// The built tools at the moment an output replaces a file: two runs that
// write one pair at once, a run killed between the two steps of its commit
// and the run after it, and the permissions the replaced file had (an
// access list; a file system that keeps none; an append-only file).
#include "support.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#if !defined(_WIN32)
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

// Windows has no preloaded hooks, no flock and no access lists to test here:
// what it does is in docs/behaviour.md.
#if !defined(_WIN32)

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::image_file;
using testing_support::on_console;
using testing_support::Outcome;
using testing_support::ramp;
using testing_support::read_file;
using testing_support::write_file;

const Bytes kPicture = image_file(16, 8, ramp(128, 0, 3));
const Bytes kOtherPicture = image_file(16, 8, ramp(128, 9, 11));
const Bytes kEarlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};

Outcome run(const std::string& tool, const std::vector<std::string>& args, const fs::path& cwd,
            const testing_support::Environment& env = {}) {
  return testing_support::run_binary(testing_support::tool_path(tool), args, cwd, env);
}

// One output of each tool, the file it is made from, and what the tool says
// when the output cannot take its name.
struct OneOutput {
  const char* tool;
  std::vector<std::string> args;
  std::vector<std::string> inputs; // each holds kPicture
  const char* output;
  const char* refusal;
};
const std::vector<OneOutput> kOneOutputOfEach = {
    {"korvane", {"1", "pic.bmp"}, {"pic.bmp"}, "PIC.DIB", "Access error!\n"},
    {"talven", {"a.bmp", "b.bmp", "t.bmp"}, {"a.bmp", "b.bmp"}, "T.BMP", "Access error!\n"},
    {"mirtok", {"h", "pic.bmp", "dib"}, {"pic.bmp"}, "PIC.dib", "\nCannot write PIC.dib\n"},
};

// Puts the row's inputs and an earlier file under its output's name in dir.
void lay_out(const OneOutput& row, const fs::path& dir) {
  for (const std::string& name : row.inputs) write_file(dir / name, kPicture);
  write_file(dir / row.output, kEarlier);
}

// The output's bytes from a run of the row in a folder of its own.
Bytes reference_output(const OneOutput& row) {
  testing_support::Scratch dir;
  for (const std::string& name : row.inputs) write_file(dir / name, kPicture);
  run(row.tool, row.args, dir.path());
  return read_file(dir / row.output);
}

// Names in dir that begin with the prefix.
std::vector<std::string> named_like(const testing_support::Scratch& dir, const std::string& prefix) {
  std::vector<std::string> names = dir.listing();
  std::erase_if(names, [&](const std::string& n) { return !n.starts_with(prefix); });
  return names;
}

// korvane pic.bmp and korvane pic.v2.bmp both write PIC.DIB and PIC.RLE.
// The first is held between its two names; the second, started then, must
// not slip its pair in between, or the names would end up holding one
// run's smoothed image and the other's edge map.
TEST(Commit, TwoRunsThatWriteOnePairLeaveOneRunsPair) {
  if (const std::string why = testing_support::hooks_lacking(); !why.empty()) GTEST_SKIP() << why;
  const auto pair_of = [](const Bytes& picture) {
    testing_support::Scratch dir;
    write_file(dir / "pic.bmp", picture);
    run("korvane", {"3", "pic.bmp"}, dir.path());
    return std::pair{read_file(dir / "PIC.DIB"), read_file(dir / "PIC.RLE")};
  };
  const auto first_pair = pair_of(kPicture);
  const auto second_pair = pair_of(kOtherPicture);
  ASSERT_NE(first_pair.first, second_pair.first);

  testing_support::Scratch dir;
  write_file(dir / "pic.bmp", kPicture);
  write_file(dir / "pic.v2.bmp", kOtherPicture);
  write_file(dir / "PIC.DIB", kEarlier); // so that both names are replaced, by renames
  write_file(dir / "PIC.RLE", kEarlier);
  const fs::path held = dir / "held";
  // The edge map is placed first; the hook holds the run before the smoothed image's rename.
  testing_support::set_environment("LD_PRELOAD", testing_support::with_hooks({})["LD_PRELOAD"]);
  testing_support::set_environment("ASAN_OPTIONS", "verify_asan_link_order=0");
  testing_support::set_environment("BMPTOOLS_HOOK_RENAME", "2:pause:1500:" + held.string());
  const testing_support::Child first =
      testing_support::start_binary(testing_support::tool_path("korvane"), {"3", "pic.bmp"}, dir.path());
  for (const char* name : {"LD_PRELOAD", "ASAN_OPTIONS", "BMPTOOLS_HOOK_RENAME"})
    testing_support::set_environment(name, std::nullopt);
  for (int waited = 0; !fs::exists(held) && waited < 1000; ++waited)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  ASSERT_TRUE(fs::exists(held)) << "the first run never reached its second rename";
  const Outcome second = run("korvane", {"3", "pic.v2.bmp"}, dir.path());
  EXPECT_EQ(testing_support::wait_for(first), 0);
  EXPECT_EQ(second.status, 0) << second.out;
  const std::pair now{read_file(dir / "PIC.DIB"), read_file(dir / "PIC.RLE")};
  EXPECT_TRUE(now == first_pair || now == second_pair) << "the pair is mixed";
  EXPECT_TRUE(now == second_pair) << "the second run waited, so its pair is the last";
}

// A kill between the link to a hidden name and the rename over the earlier
// file leaves the new output under its hidden name, which says for which
// output it is; the next run that stages that output removes it, with a
// note, and does its work.
TEST(Commit, AStrayOfAKilledRunIsRemovedByTheNext) {
  if (const std::string why = testing_support::hooks_lacking(); !why.empty()) GTEST_SKIP() << why;
  for (const OneOutput& row : kOneOutputOfEach) {
    SCOPED_TRACE(row.tool);
    testing_support::Scratch dir;
    lay_out(row, dir.path());
    const Outcome killed = run(row.tool, row.args, dir.path(),
                               testing_support::with_hooks({{"BMPTOOLS_HOOK_RENAME", "1:kill"}}));
    EXPECT_EQ(killed.status, testing_support::kKilled);
    EXPECT_EQ(read_file(dir / row.output), kEarlier);
    const std::string prefix = "." + std::string(row.output) + ".staged-";
    const std::vector<std::string> strays = named_like(dir, prefix);
    ASSERT_EQ(strays.size(), 1u) << "no stray to clear";
    EXPECT_EQ(strays[0].size(), prefix.size() + 6);

    const Outcome next = run(row.tool, row.args, dir.path());
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(read_file(dir / row.output), reference_output(row));
    EXPECT_TRUE(dir.hidden().empty());
    EXPECT_NE(next.err.find(std::string(row.tool) + ": " + row.output + ": removed " + strays[0] +
                            ", left behind by a run that was killed\n"),
              std::string::npos)
        << next.err;
  }
}

// A file under an output's hidden name is removed only when no process holds
// its lock: one that a living run holds is work in progress, and stays.
TEST(Commit, AStagedFileWhoseWriterLivesIsLeftAlone) {
  for (const bool held : {true, false}) {
    SCOPED_TRACE(held ? "held" : "free");
    testing_support::Scratch dir;
    write_file(dir / "pic.bmp", kPicture);
    const fs::path staged = dir / ".PIC.DIB.staged-Ab3xYz";
    write_file(staged, kEarlier);
    const int fd = ::open(staged.c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    if (held) {
      ASSERT_EQ(::flock(fd, LOCK_EX), 0);
    }
    const Outcome o = run("korvane", {"1", "pic.bmp"}, dir.path());
    ::close(fd);
    EXPECT_EQ(o.status, 0) << o.out;
    EXPECT_EQ(fs::exists(staged), held);
    EXPECT_EQ(o.err.find("removed") == std::string::npos, held) << o.err;
  }
}

// The permissions of a file an output replaces are kept: its access list
// with its named users and mask, as cp -p keeps them; where the file system
// keeps no permissions, the run goes on with a note, and its next run can
// still replace its own output.
TEST(Commit, ReplacingAFileKeepsItsPermissions) {
  const Outcome acl_tool = testing_support::run_host("setfacl", {"--version"}, fs::current_path());
  for (const OneOutput& row : kOneOutputOfEach) {
    SCOPED_TRACE(row.tool);
    {
      SCOPED_TRACE("an access list");
      testing_support::Scratch dir;
      lay_out(row, dir.path());
      const Outcome set =
          testing_support::run_host("setfacl", {"-m", "u:65534:rw-,g::r--,m::rw-", row.output}, dir.path());
      if (acl_tool.status != 0 || set.status != 0) {
        std::cout << "[ SKIPPED  ] an access list: setfacl is missing, or the file system keeps none here\n";
      } else {
        const Outcome before = testing_support::run_host("getfacl", {"-c", "-n", row.output}, dir.path());
        const Outcome o = run(row.tool, row.args, dir.path());
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_EQ(read_file(dir / row.output), reference_output(row));
        const Outcome after = testing_support::run_host("getfacl", {"-c", "-n", row.output}, dir.path());
        EXPECT_EQ(after.out, before.out);
        EXPECT_NE(before.out.find("user:65534:rw-"), std::string::npos) << before.out;
      }
    }
    {
      SCOPED_TRACE("no permissions kept");
      if (const std::string why = testing_support::hooks_lacking(); !why.empty()) {
        std::cout << "[ SKIPPED  ] no permissions kept: " << why << '\n';
        continue;
      }
      testing_support::Scratch dir;
      lay_out(row, dir.path());
      const auto env = testing_support::with_hooks({{"BMPTOOLS_HOOK_NO_PERMISSIONS", "1"}});
      for (int time = 0; time < 2; ++time) {
        const Outcome o = run(row.tool, row.args, dir.path(), env);
        EXPECT_EQ(o.status, 0) << o.out;
        EXPECT_NE(o.err.find(
                      std::string(row.tool) + ": " + row.output +
                      ": the file system keeps no permissions: those of the file it replaces are not kept\n"),
                  std::string::npos)
            << o.err;
      }
      EXPECT_EQ(read_file(dir / row.output), reference_output(row));
    }
  }
}

// An output that would take an input's place is refused by its name (the
// same folder, the same name in any letter case) where file numbers do not
// tell: on fusefat each letter case of one name has its own number, and
// talven a.bmp b.bmp A.BMP would otherwise replace its first input.
TEST(Commit, AnOutputNamingAnInputIsRefusedWhereFileNumbersDoNotTell) {
  if (const std::string why = testing_support::hooks_lacking(); !why.empty()) GTEST_SKIP() << why;
  const struct {
    const char* tool;
    std::vector<std::string> args;
    const char* input;
    const char* message;
  } rows[] = {
      {"talven", {"a.bmp", "b.bmp", "A.BMP"}, "a.bmp", "\n Target is one of the input files"},
      {"korvane", {"1", "pic.dib"}, "pic.dib", "\nInput file is one of the output files"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.tool);
    testing_support::Scratch dir;
    write_file(dir / "a.bmp", kPicture);
    write_file(dir / "b.bmp", kOtherPicture);
    write_file(dir / "pic.dib", kPicture);
    const Outcome o = run(row.tool, row.args, dir.path(),
                          testing_support::with_hooks({{"BMPTOOLS_HOOK_FILE_NUMBERS", "1"}}));
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.ends_with(on_console(row.message))) << o.out;
    EXPECT_EQ(read_file(dir / row.input), kPicture);
  }
}

// An append-only output (chattr +a) cannot take a new file's place: each
// tool says so as it says that it cannot make the output, and the file
// stays as it was.
TEST(Commit, AnAppendOnlyOutputIsRefusedAsOneThatCannotBeMade) {
  if (::geteuid() != 0) GTEST_SKIP() << "chattr +a needs the suite to run as root";
  for (const OneOutput& row : kOneOutputOfEach) {
    SCOPED_TRACE(row.tool);
    testing_support::Scratch dir;
    lay_out(row, dir.path());
    if (testing_support::run_host("chattr", {"+a", row.output}, dir.path()).status != 0)
      GTEST_SKIP() << "chattr +a does not work here";
    const Outcome o = run(row.tool, row.args, dir.path());
    testing_support::run_host("chattr", {"-a", row.output}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_TRUE(o.out.ends_with(on_console(row.refusal))) << o.out;
    EXPECT_EQ(read_file(dir / row.output), kEarlier);
    EXPECT_TRUE(dir.hidden().empty());
  }
}

#endif

} // namespace
