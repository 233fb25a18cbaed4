// The built tools in hostile surroundings: closed standard streams, names
// that collide, links and files of other users, outputs that cannot be
// replaced, names that differ only in case, limits on memory and threads, a
// closed pipe and a terminal. In each, no file is lost or overwritten that
// the run must leave alone, and a failure is reported.
#include "support.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::image_file;
using testing_support::on_console;
using testing_support::Outcome;
using testing_support::ramp;
using testing_support::read_file;
using testing_support::Surroundings;
using testing_support::write_file;

using Files = std::map<std::string, Bytes>;

// Every ordinary file under dir by its name from dir, with its bytes; links
// are listed by what they lead to.
Files snapshot(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).generic_string();
    if (e.is_symlink())
      files[name] = Bytes{'-', '>'};
    else if (e.is_regular_file())
      files[name] = read_file(e.path());
  }
  return files;
}

void put(const fs::path& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    fs::create_directories((dir / name).parent_path());
    write_file(dir / name, bytes);
  }
}

Outcome run(const Surroundings& where, const std::string& tool, const std::vector<std::string>& args,
            const fs::path& cwd) {
  return testing_support::run_in(where, testing_support::tool_path(tool), args, cwd);
}

// The files of a run of tool in a fresh folder holding only files: the
// reference the hostile runs are held against.
Files reference(const std::string& tool, const std::vector<std::string>& args, const Files& files) {
  testing_support::Scratch dir;
  put(dir.path(), files);
  run({}, tool, args, dir.path());
  return snapshot(dir.path());
}

Surroundings with_closed(std::vector<int> streams) {
  Surroundings s;
  s.closed = std::move(streams);
  return s;
}
bool skip_for(const Surroundings& where, std::string_view row) {
  const std::string why = testing_support::surroundings_lacking(where);
  if (why.empty()) return false;
  std::cout << "[ SKIPPED  ] " << row << ": " << why << '\n';
  return true;
}

const Bytes kTall = image_file(64, 20000, ramp(std::size_t{64} * 20000, 0, 13));
// Rows padded to 32 bytes, as other programs write them: korvane gives a note.
const Bytes kOdd = image_file(testing_support::make_header(30, 7), ramp(std::size_t{32} * 7, 1, 5));
const Bytes kSmallA = image_file(16, 8, ramp(128, 0, 3));
const Bytes kSmallB = image_file(16, 8, ramp(128, 9, 11));
const Bytes kOther = image_file(8, 8, ramp(64, 5, 7)); // a size that differs from kSmallA

// A closed standard stream loses its text and nothing else: every file
// ends as with the streams open, and the status is the same.
TEST(Hostile, ClosedStandardStreamsLoseOnlyTheirText) {
  const struct {
    const char* row;
    const char* tool;
    std::vector<std::string> args;
    Files files;
    std::vector<int> closed;
  } rows[] = {
      {"progress with stdout closed", "korvane", {"1", "pic.bmp"}, {{"pic.bmp", kTall}}, {1}},
      {"message with stdout closed",
       "talven",
       {"a.bmp", "b.bmp", "t.bmp"},
       {{"a.bmp", kSmallA}, {"b.bmp", kOther}},
       {1}},
      {"note with stderr closed", "korvane", {"1", "p.bmp"}, {{"p.bmp", kOdd}}, {2}},
      {"all three closed", "korvane", {"5", "big.bmp"}, {{"big.bmp", kTall}}, {0, 1, 2}},
      {"mirtok batch, stdout and stderr closed",
       "mirtok",
       {"h", "*.bmp", "dib"},
       {{"p.bmp", kOdd}, {"q.bmp", kSmallA}},
       {1, 2}},
  };
  for (const auto& row : rows) {
    const Surroundings where = with_closed(row.closed);
    if (skip_for(where, row.row)) continue;
    testing_support::Scratch open_dir;
    put(open_dir.path(), row.files);
    const Outcome open = run({}, row.tool, row.args, open_dir.path());
    testing_support::Scratch closed_dir;
    put(closed_dir.path(), row.files);
    const Outcome closed = run(where, row.tool, row.args, closed_dir.path());
    EXPECT_EQ(closed.status, open.status) << row.row;
    EXPECT_TRUE(snapshot(closed_dir.path()) == snapshot(open_dir.path())) << row.row;
  }
}

// mirtok never writes an output over another found file, whatever the batch
// did before, nor over an output it already wrote: it reports the name, goes
// on, and ends with status 1.
TEST(Hostile, MirtokRefusesOutputsOntoOtherInputsAndEarlierOutputs) {
  const struct {
    const char* row;
    std::vector<std::string> args;
    Files files;
    std::vector<std::string> links; // name, target pairs made before the run
    const char* message;
    std::vector<std::string> kept;  // files that end as they began
    std::vector<std::string> alone; // args of a run on the first file alone that gives its output
  } rows[] = {
      {"a turn in place, then another stem's output onto it",
       {"h", "*.BMP", "BMP"},
       {{"P.BMP", kSmallA}, {"P.X.BMP", kSmallB}},
       {},
       "\nOutput would replace another input: P.BMP\n",
       {"P.X.BMP"},
       {"h", "P.BMP", "BMP"}},
      {"two inputs, one output name",
       {"r", "a.*.bmp", "dib"},
       {{"a.1.bmp", kSmallA}, {"a.2.bmp", kSmallB}},
       {},
       "\nOutput would replace another output: A.dib\n",
       {"a.1.bmp", "a.2.bmp"},
       {"r", "a.1.bmp", "dib"}},
      {"through a link into the mask's folder",
       {"h", "sub/*.bmp", "bmp"},
       {{"sub/pic.bmp", kSmallA}},
       {"PIC.bmp", "sub/pic.bmp"},
       "\nOutput would replace another input: PIC.bmp\n",
       {"sub/pic.bmp"},
       {}},
      // Outputs to free names before the first taken one: the batch's
      // identities are known from then on all the same.
      {"a link to an input turned before",
       {"h", "*.bmp", "out"},
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}},
       {"B.out", "a.bmp"},
       "\nOutput would replace another input: B.out\n",
       {"a.bmp", "b.bmp"},
       {"h", "a.bmp", "out"}},
      {"a link that an earlier output of the batch fills",
       {"h", "*.bmp", "out"},
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}},
       {"B.out", "A.out"},
       "\nOutput would replace another output: B.out\n",
       {"b.bmp"},
       {"h", "a.bmp", "out"}},
  };
  for (const auto& row : rows) {
    if (!row.links.empty() && !testing_support::runs_here(testing_support::Needs::symbolic_links, row.row))
      continue;
    testing_support::Scratch dir;
    put(dir.path(), row.files);
    for (std::size_t i = 0; i + 1 < row.links.size(); i += 2)
      fs::create_symlink(row.links[i + 1], dir / row.links[i]);
    const Outcome o = run({}, "mirtok", row.args, dir.path());
    EXPECT_EQ(o.status, 1) << row.row;
    EXPECT_NE(o.out.find(on_console(row.message)), std::string::npos) << row.row << ": " << o.out;
    for (const std::string& name : row.kept)
      EXPECT_EQ(read_file(dir / name), row.files.at(name)) << row.row << ": " << name;
    if (!row.alone.empty()) {
      const Files first{*row.files.begin()};
      const Files expected = reference("mirtok", row.alone, first);
      for (const auto& [name, bytes] : expected)
        EXPECT_EQ(read_file(dir / name), bytes) << row.row << ": " << name;
    }
  }
}

#if !defined(_WIN32)

Surroundings with_memory(uint64_t bytes) {
  Surroundings s;
  s.memory_bytes = bytes;
  return s;
}
Surroundings as_other_user(std::optional<uint64_t> processes = std::nullopt) {
  Surroundings s;
  s.other_user = true;
  s.processes = processes;
  return s;
}

// The first character of /proc/sys/fs/protected_symlinks; '0' where there is none.
char protected_symlinks() {
  std::ifstream in("/proc/sys/fs/protected_symlinks");
  char c = '0';
  in >> c;
  return c;
}

// An output of each tool that the tool may be refused, and what it then says.
struct RefusedOutput {
  const char* tool;
  std::vector<std::string> args;
  Files files;
  const char* output;
  const char* message;
};
std::vector<RefusedOutput> one_output_of_each_tool() {
  return {
      {"korvane", {"1", "pic.bmp"}, {{"pic.bmp", kSmallA}}, "PIC.DIB", "Access error!\n"},
      {"talven",
       {"a.bmp", "b.bmp", "t.bmp"},
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}},
       "T.BMP",
       "Access error!\n"},
      {"mirtok", {"h", "pic.bmp", "dib"}, {{"pic.bmp", kSmallA}}, "PIC.dib", "\nCannot write PIC.dib\n"},
  };
}

// Runs as the suite's user in a sticky folder that every user may write,
// where another user planted a link under the output's name to a file of
// the suite's user. The link is followed only where the system itself
// follows it: where a shell's redirection may open the name.
TEST(Hostile, PlantedLinksAreFollowedOnlyWhereTheSystemWould) {
  if (::geteuid() != 0) GTEST_SKIP() << "a link of another user needs the suite to run as root";
  if (protected_symlinks() == '0')
    GTEST_SKIP() << "fs.protected_symlinks is 0 here: the system follows every link, as the tools do";
  std::vector<RefusedOutput> rows = one_output_of_each_tool();
  rows.push_back({"korvane", {"1", "pic.bmp"}, {{"pic.bmp", kSmallA}}, "PIC.RLE", "Access error!\n"});
  for (const auto& row : rows) {
    testing_support::Scratch dir;
    const fs::path shared = dir / "shared";
    fs::create_directory(shared);
    ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
    const Bytes secret{'s', 'e', 'c', 'r', 'e', 't'};
    write_file(dir / "secret", secret);
    put(shared, row.files);
    fs::create_symlink(dir / "secret", shared / row.output);
    ASSERT_EQ(
        ::lchown((shared / row.output).c_str(), testing_support::kOtherUser, testing_support::kOtherUser), 0);
    const Outcome shell = testing_support::run_host("sh", {"-c", std::string(": >> ") + row.output}, shared);
    const Outcome o = run({}, row.tool, row.args, shared);
    if (shell.status == 0) {
      EXPECT_EQ(o.status, 0) << row.tool << " " << row.output;
      continue;
    }
    EXPECT_EQ(o.status, 1) << row.tool << " " << row.output;
    EXPECT_TRUE(o.out.ends_with(on_console(row.message))) << o.out;
    EXPECT_EQ(read_file(dir / "secret"), secret) << row.tool << " " << row.output;
    EXPECT_TRUE(fs::is_symlink(shared / row.output));
  }
}

// Runs as another user in a folder of that user's own, where an earlier
// output belongs to the suite's user and may not be written by another: it
// is not replaced, as the kernel would not let this user open it to write.
TEST(Hostile, AnotherUsersFileIsNotReplaced) {
  const Surroundings where = as_other_user();
  if (const std::string why = testing_support::surroundings_lacking(where); !why.empty()) GTEST_SKIP() << why;
  const std::vector<RefusedOutput> rows = one_output_of_each_tool();
  for (const auto& row : rows) {
    testing_support::Scratch dir(where);
    const fs::path own = dir / "own";
    fs::create_directory(own);
    put(own, row.files);
    for (const auto& [name, bytes] : row.files)
      ASSERT_EQ(::chown((own / name).c_str(), testing_support::kOtherUser, testing_support::kOtherUser), 0);
    ASSERT_EQ(::chown(own.c_str(), testing_support::kOtherUser, testing_support::kOtherUser), 0);
    ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
    const Bytes earlier{'e', 'a', 'r', 'l', 'i', 'e', 'r'};
    write_file(own / row.output, earlier);
    ASSERT_EQ(::chmod((own / row.output).c_str(), 0644), 0);
    const Outcome o = run(where, row.tool, row.args, own);
    EXPECT_EQ(o.status, 1) << row.tool;
    EXPECT_TRUE(o.out.ends_with(on_console(row.message))) << row.tool << ": " << o.out;
    EXPECT_EQ(read_file(own / row.output), earlier) << row.tool;
  }
}

// korvane's two outputs take their names together: when the smoothed image
// cannot be put in place, the edge map stays as it was too, and two names
// that are one file are refused.
TEST(Hostile, KorvaneCommitsBothOutputsOrNeither) {
  const Surroundings as_other = as_other_user();
  const Bytes old_rle{'o', 'l', 'd', 'r'};
  const Bytes old_dib{'o', 'l', 'd', 'd'};
  {
    // Another user's file in a sticky folder: this user may write it, but
    // not rename over it, which shows only at the second rename.
    SCOPED_TRACE("sticky folder");
    if (const std::string why = testing_support::surroundings_lacking(as_other); !why.empty()) {
      std::cout << "[ SKIPPED  ] sticky folder: " << why << '\n';
    } else {
      testing_support::Scratch dir(as_other);
      const fs::path shared = dir / "shared";
      fs::create_directory(shared);
      ASSERT_EQ(::chmod(shared.c_str(), 01777), 0);
      ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
      write_file(shared / "pic.bmp", kSmallA);
      write_file(shared / "PIC.RLE", old_rle);
      write_file(shared / "PIC.DIB", old_dib);
      for (const char* name : {"pic.bmp", "PIC.RLE"})
        ASSERT_EQ(::chown((shared / name).c_str(), testing_support::kOtherUser, testing_support::kOtherUser),
                  0);
      ASSERT_EQ(::chmod((shared / "PIC.DIB").c_str(), 0666), 0);
      const Outcome o = run(as_other, "korvane", {"1", "pic.bmp"}, shared);
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(o.out.ends_with(on_console("Access error!\n"))) << o.out;
      EXPECT_EQ(read_file(shared / "PIC.RLE"), old_rle);
      EXPECT_EQ(read_file(shared / "PIC.DIB"), old_dib);
      const auto left = snapshot(shared);
      EXPECT_EQ(left.size(), 3u) << "something left behind";
    }
  }
  {
    SCOPED_TRACE("one file under both names");
    if (testing_support::runs_here(testing_support::Needs::symbolic_links, "one file under both names")) {
      testing_support::Scratch dir;
      write_file(dir / "pic.bmp", kSmallA);
      write_file(dir / "PIC.RLE", old_rle);
      fs::create_symlink("PIC.RLE", dir / "PIC.DIB");
      const Outcome o = run({}, "korvane", {"1", "pic.bmp"}, dir.path());
      EXPECT_EQ(o.status, 1);
      EXPECT_TRUE(o.out.ends_with(on_console("Access error!\n"))) << o.out;
      EXPECT_EQ(read_file(dir / "PIC.RLE"), old_rle);
      EXPECT_TRUE(fs::is_symlink(dir / "PIC.DIB"));
    }
  }
}

#endif

// A name that exists exactly as typed wins over one that differs only in
// case, for the file and for each folder on the way; the any-case lookup is
// the fallback.
TEST(Hostile, ANameAsTypedWinsOverItsCaseVariants) {
  if (!testing_support::lacking(testing_support::Needs::case_twins).empty())
    GTEST_SKIP() << testing_support::lacking(testing_support::Needs::case_twins);
  const struct {
    const char* row;
    const char* tool;
    std::vector<std::string> args;
    Files files;       // the files typed
    Files twins;       // their case variants beside them
    const char* where; // the folder the outputs go to
  } rows[] = {
      {"korvane, file", "korvane", {"1", "pic.bmp"}, {{"pic.bmp", kSmallA}}, {{"PIC.BMP", kSmallB}}, ""},
      {"korvane, folder",
       "korvane",
       {"1", "sub/pic.bmp"},
       {{"sub/pic.bmp", kSmallA}},
       {{"SUB/pic.bmp", kSmallB}},
       "sub/"},
      {"talven, files",
       "talven",
       {"a.bmp", "b.bmp", "t.bmp"},
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}},
       {{"A.BMP", kSmallB}, {"B.BMP", kSmallA}},
       ""},
      {"talven, folder",
       "talven",
       {"sub/a.bmp", "sub/b.bmp", "sub/t.bmp"},
       {{"sub/a.bmp", kSmallA}, {"sub/b.bmp", kSmallB}},
       {{"SUB/a.bmp", kSmallB}, {"SUB/b.bmp", kSmallA}},
       "sub/"},
  };
  for (const auto& row : rows) {
    const Files expected = reference(row.tool, row.args, row.files);
    testing_support::Scratch dir;
    put(dir.path(), row.files);
    put(dir.path(), row.twins);
    const Outcome o = run({}, row.tool, row.args, dir.path());
    EXPECT_EQ(o.status, 0) << row.row;
    Files got = snapshot(dir.path());
    for (const auto& [name, bytes] : row.twins) {
      EXPECT_EQ(got[name], bytes) << row.row << ": " << name;
      got.erase(name);
    }
    EXPECT_TRUE(got == expected) << row.row;
    (void)row.where;
  }
}

// A small stack limit (ulimit -s 16) crashes no run: each tool, its pass
// on threads, gives the bytes it gives without the limit. The environment
// takes its part of that stack before the run begins, and the rest starts
// at a random depth in the limit, hence many runs. The environment is of
// one size, as a larger one leaves too little for the system's loader,
// before any of the tool's own code.
TEST(Hostile, ATinyStackLimitCrashesNoRun) {
#if defined(BMPTOOLS_SANITIZED)
  GTEST_SKIP() << "a sanitizer's runtime needs more stack at start than the limit leaves";
#endif
  if (!testing_support::emulator().empty())
    GTEST_SKIP() << "under an emulator the limit bounds the emulator's stack, not the tool's";
  Surroundings where;
  where.stack_bytes = uint64_t{16} << 10;
  where.bare_environment = true;
  where.environment["FILLER"] = std::string(1024, 'x');
  if (const std::string why = testing_support::surroundings_lacking(where); !why.empty()) GTEST_SKIP() << why;
  constexpr int kRuns = 40;
  // Large enough for the pass to run on threads.
  const Bytes big_a = image_file(64, 36000, ramp(std::size_t{64} * 36000, 0, 13));
  const Bytes big_b = image_file(64, 36000, ramp(std::size_t{64} * 36000, 9, 11));
  const struct {
    const char* tool;
    std::vector<std::string> args;
    Files files;
  } rows[] = {
      {"korvane", {"4", "pic.bmp"}, {{"pic.bmp", big_a}}},
      {"talven", {"a.bmp", "b.bmp", "t.bmp"}, {{"a.bmp", big_a}, {"b.bmp", big_b}}},
      {"mirtok", {"h", "pic.bmp", "dib"}, {{"pic.bmp", kSmallA}}}, // the default layout's largest is small
  };
  for (const auto& row : rows) {
    const Files expected = reference(row.tool, row.args, row.files);
    testing_support::Scratch dir;
    put(dir.path(), row.files);
    int failed = 0;
    Outcome first_failure;
    for (int i = 0; i < kRuns; ++i) {
      const Outcome o = run(where, row.tool, row.args, dir.path());
      if (o.status == 0 && snapshot(dir.path()) == expected) continue;
      if (failed++ == 0) first_failure = o;
    }
    EXPECT_EQ(failed, 0) << row.tool << ": " << failed << " of " << kRuns
                         << " runs failed, the first with status " << first_failure.status;
  }
}

#if !defined(_WIN32)

// Memory that cannot be had ends the run with status 1 and a message of the
// tool's kind, never an abort; threads that cannot be started leave the job
// to one thread, with the same bytes.
TEST(Hostile, LimitsGiveStatusOneOrTheSameBytes) {
  const struct {
    const char* row;
    Surroundings where;
    const char* tool;
    std::vector<std::string> args;
    Files files;
    int status;          // 1: may fail for want of memory; -1: as without the limit, with the same files
    const char* message; // the end of standard output, for status 1
  } rows[] = {
      {"korvane, little memory",
       with_memory(uint64_t{9000} << 10),
       "korvane",
       {"1", "pic.bmp"},
       {{"pic.bmp", kTall}},
       1,
       "\nNot enough memory"},
      {"talven, little memory",
       with_memory(uint64_t{9000} << 10),
       "talven",
       {"a.bmp", "b.bmp", "t.bmp"},
       {{"a.bmp", kTall}, {"b.bmp", kTall}},
       1,
       "\n Not enough memory"},
      {"korvane, no threads", as_other_user(1), "korvane", {"4", "pic.bmp"}, {{"pic.bmp", kTall}}, -1, ""},
  };
  for (const auto& row : rows) {
    if (skip_for(row.where, row.row)) continue;
#if defined(BMPTOOLS_SANITIZED)
    if (row.where.memory_bytes) {
      std::cout << "[ SKIPPED  ] " << row.row
                << ": a sanitizer reserves more address space than any such limit\n";
      continue;
    }
#endif
    testing_support::Scratch dir(row.where);
    put(dir.path(), row.files);
    if (row.where.other_user) {
      ASSERT_EQ(::chmod(dir.path().c_str(), 0777), 0);
      for (const auto& [name, bytes] : row.files)
        ASSERT_EQ(::chown((dir / name).c_str(), testing_support::kOtherUser, testing_support::kOtherUser), 0);
    }
    const Outcome o = run(row.where, row.tool, row.args, dir.path());
    if (o.err.find("Sanitizer") != std::string::npos) {
      std::cout << "[ SKIPPED  ] " << row.row << ": a sanitizer needs more memory than the limit\n";
      continue;
    }
    // The exec failed, which a limit on processes does while other
    // processes of the user run (other tests as that user, side by side).
    if (o.status == 127) {
      std::cout << "[ SKIPPED  ] " << row.row << ": "
                << (row.where.processes ? "other processes of the user run, and the limit refuses the exec"
                                        : "the limit is below what the loader needs here")
                << '\n';
      continue;
    }
    if (o.err.find("qemu: qemu_thread_create") != std::string::npos) {
      std::cout << "[ SKIPPED  ] " << row.row << ": the emulator itself needs the threads the limit takes\n";
      continue;
    }
    // How much a run needs differs between builds: within the limit it
    // works, beyond it it fails cleanly, and it never aborts.
    if (row.status == 1 && o.status != 0) {
      EXPECT_EQ(o.status, 1) << row.row << ": " << o.err;
      EXPECT_TRUE(o.out.ends_with(on_console(row.message))) << row.row << ": " << o.out;
      Files files = snapshot(dir.path());
      EXPECT_TRUE(files == row.files) << row.row;
    } else {
      EXPECT_EQ(o.status, 0) << row.row << ": " << o.err;
      EXPECT_TRUE(snapshot(dir.path()) == reference(row.tool, row.args, row.files)) << row.row;
    }
  }
}

// A reader that goes away (korvane 4 big.bmp | head -c1) costs the run its
// text, not its outputs: the job is finished, as with standard output closed.
TEST(Hostile, AClosedPipeOnStandardOutputFinishesTheJob) {
  Surroundings where;
  where.out_to_closed_pipe = true;
  testing_support::Scratch dir;
  const Files files{{"big.bmp", kTall}};
  put(dir.path(), files);
  const Outcome o = run(where, "korvane", {"4", "big.bmp"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_TRUE(snapshot(dir.path()) == reference("korvane", {"4", "big.bmp"}, files));
}

// On a terminal a found name's control characters are shown escaped, as ls
// shows them; to a pipe the bytes stay as they are.
TEST(Hostile, FoundNamesOnATerminalShowTheirControlCharactersEscaped) {
  const struct {
    bool terminal;
    const char* shown;
  } rows[] = {
      {true, "\nCannot write A\\033[2JB.dib\n"},
      {false, "\nCannot write A\x1b[2JB.dib\n"},
  };
  for (const auto& row : rows) {
    testing_support::Scratch dir;
    // An escape sequence that would clear the screen, in a name whose
    // output cannot be made (a folder stands under its name).
    write_file(dir / "a\x1b[2Jb.bmp", kSmallA);
    fs::create_directory(dir / "A\x1b[2JB.dib");
    Surroundings where;
    where.out_to_terminal = row.terminal;
    const Outcome o = run(where, "mirtok", {"h", "*.bmp", "dib"}, dir.path());
    EXPECT_EQ(o.status, 1);
    EXPECT_NE(o.out.find(row.shown), std::string::npos) << row.terminal << ": " << o.out;
  }
}

#endif

} // namespace
