// Staged outputs on real files, both ways the platform keeps them: the
// system's own way (no name until the commit on Linux, a file removed at its
// close on Windows), and under a hidden name. The final name holds its old
// file, or nothing, until the commit, and then the new file whole.
#include "faults.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;
using platform::Staging;
using testing_support::Bytes;
using testing_support::Needs;
using testing_support::read_file;
using testing_support::runs_here;
using testing_support::write_file;

// Each test runs once for each way of staging. Members are destroyed in reverse order, so sys,
// with anything it still has staged, goes before the folder it works in.
class Staged : public ::testing::TestWithParam<Staging> {
protected:
  // Hidden files a staged output makes in the scratch folder while it waits.
  std::size_t hidden_while_staged() const {
    // Asking for a nameless file is not enough, the scratch folder must support it too. Where it
    // does not, the first way also leaves one hidden file, and the expected count is 1 for both.
    const bool nameless =
        GetParam() == Staging::unnamed_where_possible && testing_support::staging_in(dir.path()).nameless;
    return nameless ? 0 : 1;
  }
  testing_support::Scratch dir;
  testing_support::TestSystem sys{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Ways, Staged,
                         ::testing::Values(Staging::unnamed_where_possible, Staging::hidden_name),
                         [](const ::testing::TestParamInfo<Staging>& way) {
                           // The text becomes part of the test's name, where the framework takes
                           // only letters, digits and underscores, and it must differ between the
                           // two ways.
                           return way.param == Staging::hidden_name ? "HiddenName" : "Unnamed";
                         });

// Walks one output through stage, write, finish and commit, looking at the folder before and after
// the last step. The old file is asked for in capitals, so the match without regard to case is
// tested along the way.
TEST_P(Staged, OldFileUntilTheCommitThenTheNewOneWholeUnderTheOldName) {
  write_file(dir / "pic.dib", {1, 2, 3});
  // These are the bits 0640, where a file newly made under the common umask of 022 would have
  // 0644, so bits that were not carried over show up.
  const auto perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(dir / "pic.dib", perms);
  const auto h = sys.stage("PIC.DIB");
  ASSERT_GE(h, 0);
  sys.write(h, Bytes{7, 8});
  // The finish closes the output to writes but does not place it: the old bytes must still be
  // under the name afterwards.
  EXPECT_EQ(sys.finish(h), 0);
  EXPECT_LT(sys.write(h, Bytes{9}), 0) << "no writes after the finish";
  EXPECT_EQ(read_file(dir / "pic.dib"), (Bytes{1, 2, 3})) << "untouched until the commit";
  EXPECT_EQ(dir.hidden().size(), hidden_while_staged());
  platform::SearchState st;
  ASSERT_EQ(sys.first_match("*", st), 0);
  EXPECT_EQ(st.name, "pic.dib");
  // The first match was pic.dib, so a second one could only be the staged file showing through.
  EXPECT_EQ(sys.next_match(st), -1) << "a search never finds a staged file";

  EXPECT_EQ(sys.commit(h), 0);
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"pic.dib"}) << "the name keeps its case";
  EXPECT_EQ(read_file(dir / "pic.dib"), (Bytes{7, 8}));
  if (runs_here(Needs::permission_bits, "the permission bits taken over")) {
    EXPECT_EQ(fs::status(dir / "pic.dib").permissions(), perms);
  }

  // Nothing is written and finish is not called, yet the commit must succeed and leave an empty
  // file. With no earlier file to take the case from, the name stays NEW as asked for.
  EXPECT_EQ(sys.commit(sys.stage("NEW")), 0);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"NEW", "pic.dib"}));
  EXPECT_EQ(read_file(dir / "NEW"), Bytes{});
}

// Runs each way out twice, over an old file and over no file, and expects the folder to be as it
// was before the stage.
TEST_P(Staged, EveryWayOutBeforeTheCommitLeavesTheNameAsItWas) {
  const struct {
    const char* way;
    // Gets the system and the staged handle, and is to end the output without a commit. The last
    // row does nothing, which leaves the work to the destructor of the system.
    std::function<void(platform::System&, platform::Handle)> out;
  } ways[] = {
      {"discard", [](platform::System& s, platform::Handle h) { s.discard(h); }},
      {"close", [](platform::System& s, platform::Handle h) { s.close(h); }},
      {"the end of the run", [](platform::System&, platform::Handle) {}},
  };
  for (const auto& w : ways) {
    for (const bool existed : {true, false}) {
      // Clears what the previous round left, so the round without an old file really starts with
      // none. Removing a missing file is no error here.
      fs::remove(dir / "out");
      if (existed) write_file(dir / "out", {1, 2, 3});
      {
        // The inner block ends the life of this system before the folder is looked at. The
        // fixture's own sys would live on past the checks, and the row for the end of the run
        // would test nothing.
        testing_support::TestSystem own(GetParam());
        const auto h = own.stage("OUT");
        ASSERT_GE(h, 0);
        own.write(h, Bytes(100000, 9));
        w.out(own, h);
      }
      EXPECT_EQ(dir.listing(), existed ? std::vector<std::string>{"out"} : std::vector<std::string>{})
          << w.way;
      if (existed) {
        EXPECT_EQ(read_file(dir / "out"), (Bytes{1, 2, 3})) << w.way;
      }
    }
  }
}

constexpr int kThreads = 8;
constexpr int kFilesEach = 24;

// The name of thread t's output i, in either letter case; every fourth is
// discarded.
std::string output_name(int t, int i) {
  return (i % 3 == 0 ? "out" : "OUT") + std::to_string(t) + "_" + std::to_string(i);
}
bool discarded(int i) { return i % 4 == 3; }

// Reads thread t's input, stages, writes and commits or discards its
// outputs, and fails calls of its own; what went wrong, or nothing.
std::string stage_and_commit(platform::System& sys, int t) {
  const std::string id = std::to_string(t);
  for (int i = 0; i < kFilesEach; ++i) {
    const platform::Handle in = sys.open_read("IN" + id);
    Bytes bytes(3);
    if (in < 0 || sys.read(in, bytes) != 3 || sys.close(in) != 0) return "the input";
    const platform::Handle h = sys.stage(output_name(t, i));
    if (h < 0 || sys.write(h, bytes) != 3) return "the stage";
    if (discarded(i))
      sys.discard(h);
    else if (sys.commit(h) != 0)
      return "the commit";
    if (sys.open_read("missing/x") >= 0 || sys.failure_reason() != "No such file or directory")
      return "the open's reason";
    if (sys.stage("missing/x") >= 0 || sys.failure_reason() != "No such file or directory")
      return "the stage's reason";
  }
  return {};
}

// Threads open, stage, write, commit and discard their own files at once,
// each looked up in any letter case, and each is told why its own calls
// failed.
TEST_P(Staged, ThreadsStageAndCommitTheirOwnFilesAtOnce) {
  std::vector<std::string> expected;
  for (int t = 0; t < kThreads; ++t) {
    expected.push_back("in" + std::to_string(t));
    write_file(dir / expected.back(), Bytes(3, static_cast<uint8_t>(t)));
    for (int i = 0; i < kFilesEach; ++i)
      if (!discarded(i)) expected.push_back(output_name(t, i));
  }
  std::vector<std::string> problems(kThreads);
  {
    std::vector<std::jthread> threads;
    threads.reserve(kThreads);
    for (int t = 0; t < kThreads; ++t)
      threads.emplace_back([&, t] { problems[static_cast<std::size_t>(t)] = stage_and_commit(sys, t); });
  }
  EXPECT_EQ(problems, std::vector<std::string>(kThreads));
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(dir.listing(), expected) << "every output committed and nothing else left";
  for (const std::string& name : expected) { // "inT" or "outT_I" (either case): thread T's bytes
    const auto t = static_cast<uint8_t>(name[name[0] == 'i' ? 2 : 3] - '0');
    EXPECT_EQ(read_file(dir / name), Bytes(3, t)) << name;
  }
}

// Each row builds a folder, stages OUT.DIB with the bytes 5 and 6, commits, and then checks
// contents and links separately.
TEST_P(Staged, LinksStayAndTheFileTheyLeadToIsReplaced) {
  const struct {
    const char* name;
    std::function<void(const fs::path&)> make;
    std::vector<std::pair<std::string, Bytes>> after; // contents afterwards
    std::vector<std::string> links;                   // still symbolic links afterwards
  } cases[] = {
      {"link into another folder",
       [](const fs::path& d) {
         fs::create_directory(d / "real");
         write_file(d / "real" / "target.dib", {1});
         fs::create_symlink("real/target.dib", d / "OUT.DIB");
       },
       {{"real/target.dib", {5, 6}}},
       {"OUT.DIB"}},
      {"chain of links, one in another case",
       [](const fs::path& d) {
         // The request for OUT.DIB must first find out.dib, then follow it through b to c. Only c
         // gets new bytes, and both links stay links.
         write_file(d / "c", {1});
         fs::create_symlink("c", d / "b");
         fs::create_symlink("b", d / "out.dib");
       },
       {{"c", {5, 6}}},
       {"out.dib", "b"}},
      {"link to a file not there yet",
       [](const fs::path& d) { fs::create_symlink("made.dib", d / "OUT.DIB"); },
       {{"made.dib", {5, 6}}},
       {"OUT.DIB"}},
      {"hard link: the other name keeps the old contents",
       [](const fs::path& d) {
         // Both names lead to one file. The commit puts a new file under OUT.DIB, so twin.dib
         // keeps its 1, while writing into the old file would have changed both.
         write_file(d / "OUT.DIB", {1});
         fs::create_hard_link(d / "OUT.DIB", d / "twin.dib");
       },
       {{"OUT.DIB", {5, 6}}, {"twin.dib", {1}}},
       {}},
  };
  for (const auto& c : cases) {
    // A row with links afterwards is one with symbolic links.
    if (!c.links.empty() && !runs_here(Needs::symbolic_links, c.name)) continue;
    // The rows use the same names, so each gets a folder and a system of its own.
    testing_support::Scratch here;
    testing_support::TestSystem own(GetParam());
    c.make(here.path());
    const auto h = own.stage("OUT.DIB");
    ASSERT_GE(h, 0) << c.name;
    own.write(h, Bytes{5, 6});
    EXPECT_EQ(own.commit(h), 0) << c.name;
    for (const auto& [name, bytes] : c.after)
      EXPECT_EQ(read_file(here / name), bytes) << c.name << ": " << name;
    // Reading follows links, so the contents alone would look right even if the link had been
    // replaced by a plain file.
    for (const auto& name : c.links) EXPECT_TRUE(fs::is_symlink(here / name)) << c.name << ": " << name;
    EXPECT_TRUE(here.hidden().empty()) << c.name;
  }
}

// The refusal has to come from stage itself, before any data is written, and must leave nothing
// behind in the folder.
TEST_P(Staged, RefusedWhereTheOldFileMayNotBeWritten) {
  write_file(dir / "ro", {1});
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  fs::create_directory(dir / "folder");
  // In turn a read-only file asked for in another case, a folder, a file in a folder that does not
  // exist, and an empty name.
  std::vector<std::string> names{"RO", "folder", "nosuch/out", ""};
  if (runs_here(Needs::symbolic_links, "a link to a read-only file, a link to itself")) {
    fs::create_symlink("ro", dir / "to_ro");
    fs::create_symlink("loop", dir / "loop");
    // The first link leads to the read-only file, so its target decides. The second leads to
    // itself and never reaches a file.
    names.insert(names.end(), {"TO_RO", "loop"});
  }
  const auto before = dir.listing();
  for (const std::string& name : names) {
    EXPECT_LT(sys.stage(name), 0) << "even for root: " << name;
    EXPECT_EQ(dir.listing(), before) << name;
  }
  EXPECT_EQ(read_file(dir / "ro"), (Bytes{1}));
}

// In a child, which the signal ends: what it had staged is gone, the name is
// as it was, and the child ended as killed by that very signal, unless it was
// started with the signal ignored (nohup), which then leaves the run alone.
TEST_P(Staged, InterruptRemovesWhatIsStagedAndEndsAsTheSignalWould) {
  if (const auto why = testing_support::lacking(Needs::signals); !why.empty()) GTEST_SKIP() << why;
#if !defined(_WIN32)
  const struct {
    int sig;
    bool ignored_at_start;
  } rows[] = {{SIGINT, false}, {SIGTERM, false}, {SIGHUP, false}, {SIGHUP, true}};
  for (const auto& row : rows) {
    // Puts the old three bytes back, so each row starts from the same file.
    write_file(dir / "out", {1, 2, 3});
    const auto o = faults::in_child([&](std::string&) {
      // This must come before prepare_process, so that the signal is already ignored when that
      // runs, as it would be under nohup. Done in the child, it leaves the test program's own
      // handling alone.
      if (row.ignored_at_start) std::signal(row.sig, SIG_IGN);
      platform::prepare_process();
      testing_support::TestSystem child(GetParam());
      const auto h = child.stage("OUT");
      child.write(h, Bytes(100000, 9));
      (void)std::raise(row.sig);
      // Reached only if the signal did not end the child, as in the last row. There the commit
      // goes through and the 100000 bytes replace the old three.
      return child.commit(h) == 0 ? 0 : 1;
    });
    // A signal of 0 stands for a child that ended by itself. For the other rows the exact signal
    // counts, so a child that cleaned up and then exited normally would fail here.
    EXPECT_EQ(o.signal, row.ignored_at_start ? 0 : row.sig) << row.sig;
    EXPECT_TRUE(dir.hidden().empty()) << row.sig;
    EXPECT_EQ(read_file(dir / "out"), row.ignored_at_start ? Bytes(100000, 9) : (Bytes{1, 2, 3})) << row.sig;
  }
#endif
}

} // namespace
