// Today's interface, which --layout=standard or BMPTOOLS_LAYOUT=standard
// gives: for each of its conventions one table of cases, run on every tool.
// The layout variable, statuses and messages, progress, limits, names as
// typed and as looked up, and read-only inputs. Runs are in-process where a
// captured platform shows enough, and of the built tools where a real
// terminal, another user or the environment of a process is the point.
#include "korvane.hpp"
#include "mirtok.hpp"
#include "support.hpp"
#include "talven.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::Files;
using testing_support::image_file;
using testing_support::ramp;
using testing_support::read_file;
using testing_support::write_file;

const Bytes kSmallA = image_file(16, 8, ramp(128, 0, 3));
const Bytes kSmallB = image_file(16, 8, ramp(128, 9, 11));
const Bytes kOther = image_file(8, 8, ramp(64, 5, 7)); // a size that differs from kSmallA
const Bytes kNotABmp(100, 'x');

using Run = int (*)(std::span<const char* const>, platform::System&);

// A tool, and one run of it that succeeds on its files: what each layout
// names its outputs.
struct Tool {
  const char* name;
  Run run;
  std::vector<std::string> words;            // after the layout switch, where there is one
  Files files;                               // its inputs
  std::vector<std::string> standard_outputs; // today's names, in the order the run makes them
  std::vector<std::string> original_outputs; // the old layout's
  std::string no_memory{};                   // its line where a file's memory cannot be had
  bool shows_progress = true;                // a progress line, where it is shown
  const char* lists_outputs = nullptr;       // the option that lists the outputs on standard output
  bool opens_inputs_for_update = true;       // the old layout's, which read-only inputs refuse
};
const Tool kKorvane{
    .name = "korvane",
    .run = korvane::run,
    .words = {"4", "pic.bmp"},
    .files = {{"pic.bmp", kSmallA}},
    .standard_outputs = {"pic.rle", "pic.dib"},
    .original_outputs = {"PIC.RLE", "PIC.DIB"},
};
const Tool kTalven{
    .name = "talven",
    .run = talven::run,
    .words = {"a.bmp", "b.bmp", "t.bmp"},
    .files = {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}},
    .standard_outputs = {"t.bmp"},
    .original_outputs = {"T.BMP"},
};
const Tool kMirtok{
    .name = "mirtok",
    .run = mirtok::run,
    .words = {"h", "pic.bmp", "dib"},
    .files = {{"pic.bmp", kSmallA}},
    .standard_outputs = {"pic.dib"},
    .original_outputs = {"PIC.dib"},
    .no_memory = "mirtok: pic.bmp: not enough memory to turn it\n",
    .shows_progress = false,
    .lists_outputs = "-v",
    .opens_inputs_for_update = false,
};
const Tool* const kTools[] = {&kKorvane, &kTalven, &kMirtok};

std::vector<std::string> with_switch(std::vector<std::string> words) {
  words.insert(words.begin(), "--layout=standard");
  return words;
}

// Every ordinary file under dir, by its name from dir with '/' between
// folders, with its bytes.
Files snapshot(const fs::path& dir) {
  Files files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).generic_string()] = read_file(e.path());
  return files;
}

void put(const fs::path& dir, const Files& files) {
  for (const auto& [name, bytes] : files) {
    fs::create_directories((dir / name).parent_path());
    write_file(dir / name, bytes);
  }
}

// The names of files and of what a run added to them.
std::set<std::string> names_of(const Files& files, const std::vector<std::string>& added = {}) {
  std::set<std::string> names(added.begin(), added.end());
  for (const auto& [name, bytes] : files) names.insert(name);
  return names;
}
std::set<std::string> names_in(const fs::path& dir) { return names_of(snapshot(dir)); }

// An in-process run on a platform of its own, as a process has one: its
// environment, and whether its standard error is a terminal.
struct Ran {
  int status = -1;
  std::string out;
  std::string err;
  int paused_seconds = 0;
};
Ran run(const Tool& tool, const std::vector<std::string>& args,
        const std::map<std::string, std::string>& env = {}, bool err_is_terminal = false) {
  testing_support::TestSystem sys;
  sys.env = env;
  sys.err_is_terminal = err_is_terminal;
  Ran r;
  r.status = testing_support::run_tool(tool.run, sys, tool.name, args);
  r.out = sys.out;
  r.err = sys.err;
  r.paused_seconds = sys.paused_seconds;
  return r;
}

testing_support::Outcome run_built(const Tool& tool, const std::vector<std::string>& args,
                                   const fs::path& cwd, const testing_support::Environment& env = {}) {
  return testing_support::run_binary(testing_support::tool_path(tool.name), args, cwd, env);
}

// The variable gives today's interface to every tool, a first word
// --layout=original the old one whatever it says, and a value that is no
// layout is a usage error of one line.
TEST(StandardInterface, TheLayoutVariableChoosesForEveryToolAndTheFirstWordOverrulesIt) {
  enum class Gives { original, standard, refusal };
  const struct {
    std::optional<std::string> variable;
    const char* first_word; // nullptr: none
    Gives gives;
  } rows[] = {
      {std::nullopt, nullptr, Gives::original},
      {"", nullptr, Gives::original},
      {"original", nullptr, Gives::original},
      {"standard", nullptr, Gives::standard},
      {std::nullopt, "--layout=standard", Gives::standard},
      {"standard", "--layout=original", Gives::original},
      {"Standard", nullptr, Gives::refusal},
      {"standard ", nullptr, Gives::refusal},
      {"Standard", "--layout=original", Gives::original},
      {"Standard", "--layout=standard", Gives::standard},
  };
  for (const Tool* tool : kTools) {
    for (const auto& row : rows) {
      SCOPED_TRACE(std::string(tool->name) + ", BMPTOOLS_LAYOUT=" + row.variable.value_or("(unset)") + ", " +
                   (row.first_word != nullptr ? row.first_word : "no switch"));
      testing_support::Scratch dir;
      put(dir.path(), tool->files);
      std::vector<std::string> args = tool->words;
      if (row.first_word != nullptr) args.insert(args.begin(), row.first_word);
      const testing_support::Outcome o =
          run_built(*tool, args, dir.path(), {{"BMPTOOLS_LAYOUT", row.variable}});
      switch (row.gives) {
      case Gives::original:
        EXPECT_EQ(o.status, 0);
        EXPECT_EQ(names_in(dir.path()), names_of(tool->files, tool->original_outputs));
        break;
      case Gives::standard:
        EXPECT_EQ(o.status, 0) << o.err;
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err, "");
        EXPECT_EQ(names_in(dir.path()), names_of(tool->files, tool->standard_outputs));
        break;
      case Gives::refusal:
        EXPECT_EQ(o.status, 2);
        EXPECT_EQ(o.out, "");
        EXPECT_EQ(o.err,
                  testing_support::on_console(std::string(tool->name) + ": BMPTOOLS_LAYOUT=" + *row.variable +
                                              ": not a layout: standard or original\n"));
        EXPECT_EQ(names_in(dir.path()), names_of(tool->files));
        break;
      }
    }
  }
}

// Checks that err is the line of a failure. The system's reason for a
// missing file or folder is POSIX's text; Windows words it its own way (and
// Wine in yet another), so that there only the line up to the reason is
// compared, and that it is one line.
void expect_line(const std::string& err, const std::string& line) {
#if defined(_WIN32)
  constexpr std::string_view kMissing = "No such file or directory\n";
  if (line.ends_with(kMissing)) {
    const std::string before = line.substr(0, line.size() - kMissing.size());
    EXPECT_TRUE(err.starts_with(before) && err.size() > before.size() + 1) << err;
    EXPECT_TRUE(err.ends_with("\n") && std::count(err.begin(), err.end(), '\n') == 1) << err;
    return;
  }
#endif
  EXPECT_EQ(err, line);
}

// A failure is one line on standard error that names the file and the
// reason, status 1, nothing on standard output, no pause, and no file made
// or changed, but by a batch that goes on with its other files.
TEST(StandardInterface, EachFailureIsOneLineNamingTheFileAndTheReason) {
  const struct {
    const char* row;
    const Tool* tool;
    std::vector<std::string> args;
    Files files;
    std::string line;
    std::vector<std::string> made = {}; // by a batch that goes on
  } rows[] = {
      {"missing input",
       &kKorvane,
       {"4", "no.bmp"},
       {},
       "korvane: no.bmp: cannot open: No such file or directory\n"},
      {"missing folder of the input",
       &kKorvane,
       {"4", "scans/pic.bmp"},
       {},
       "korvane: scans/pic.bmp: cannot open: No such file or directory\n"},
      {"not a BMP", &kKorvane, {"4", "in.bmp"}, {{"in.bmp", kNotABmp}}, "korvane: in.bmp: not a BMP file\n"},
      {"output folder missing",
       &kKorvane,
       {"-o", "out/x", "4", "pic.bmp"},
       {{"pic.bmp", kSmallA}},
       "korvane: out/x.RLE: cannot write: No such file or directory\n"},
      {"output would replace the input",
       &kKorvane,
       {"4", "pic.DIB"},
       {{"pic.DIB", kSmallA}},
       "korvane: pic.DIB: would replace the input\n"},
      {"missing first input",
       &kTalven,
       {"a.bmp", "b.bmp", "t.bmp"},
       {{"b.bmp", kSmallB}},
       "talven: a.bmp: cannot open: No such file or directory\n"},
      {"missing second input",
       &kTalven,
       {"a.bmp", "b.bmp", "t.bmp"},
       {{"a.bmp", kSmallA}},
       "talven: b.bmp: cannot open: No such file or directory\n"},
      {"second not a BMP",
       &kTalven,
       {"a.bmp", "b.bmp", "t.bmp"},
       {{"a.bmp", kSmallA}, {"b.bmp", kNotABmp}},
       "talven: b.bmp: not a BMP file\n"},
      {"sizes differ",
       &kTalven,
       {"a.bmp", "b.bmp", "t.bmp"},
       {{"a.bmp", kSmallA}, {"b.bmp", kOther}},
       "talven: b.bmp: 8 x 8 is not the size of a.bmp (16 x 8)\n"},
      {"target folder missing",
       &kTalven,
       {"a.bmp", "b.bmp", "out/t.bmp"},
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}},
       "talven: out/t.bmp: cannot write: No such file or directory\n"},
      {"target would replace an input",
       &kTalven,
       {"a.bmp", "b.bmp", "./a.bmp"},
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}},
       "talven: ./a.bmp: would replace the input: a.bmp\n"},
      {"quiet keeps the failure's line",
       &kTalven,
       {"-q", "a.bmp", "b.bmp", "t.bmp"},
       {{"a.bmp", kSmallA}},
       "talven: b.bmp: cannot open: No such file or directory\n"},
      {"no file has the name",
       &kMirtok,
       {"h", "no.bmp", "dib"},
       {},
       "mirtok: no.bmp: cannot open: No such file or directory\n"},
      {"no file matches the mask",
       &kMirtok,
       {"h", "no*.bmp", "dib"},
       {},
       "mirtok: no*.bmp: no file matches\n"},
      {"no folder for the mask",
       &kMirtok,
       {"h", "scans/*.bmp", "dib"},
       {{"pic.bmp", kSmallA}},
       "mirtok: scans/*.bmp: no file matches\n"},
      {"not a BMP",
       &kMirtok,
       {"h", "in.bmp", "dib"},
       {{"in.bmp", kNotABmp}},
       "mirtok: in.bmp: not a BMP file\n"},
      {"a batch goes on past a file it cannot turn",
       &kMirtok,
       {"h", "*.bmp", "dib"},
       {{"in.bmp", kNotABmp}, {"pic.bmp", kSmallA}},
       "mirtok: in.bmp: not a BMP file\n",
       {"pic.dib"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    testing_support::Scratch dir;
    put(dir.path(), row.files);
    const Ran r = run(*row.tool, with_switch(row.args));
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    expect_line(r.err, row.line);
    EXPECT_EQ(r.paused_seconds, 0);
    const Files after = snapshot(dir.path());
    EXPECT_EQ(names_of(after), names_of(row.files, row.made));
    for (const auto& [name, bytes] : row.files) {
      if (after.contains(name)) {
        EXPECT_EQ(after.at(name), bytes) << name;
      }
    }
  }
}

// Words that are wrong are a usage error: status 2, the short usage on
// standard error ending with a pointer to --help, nothing else done.
TEST(StandardInterface, WrongWordsAreAUsageErrorWithStatusTwo) {
  const struct {
    const Tool* tool;
    std::vector<std::string> args;
  } rows[] = {
      {&kKorvane, {}},
      {&kKorvane, {"4"}},
      {&kKorvane, {"4", "pic.bmp", "more.bmp"}},
      {&kKorvane, {"-x", "4", "pic.bmp"}},
      {&kKorvane, {"4", "pic.bmp", "-x"}},
      {&kKorvane, {"--quiet", "4", "pic.bmp"}},
      {&kKorvane, {"4", "pic.bmp", "-o"}},
      {&kTalven, {}},
      {&kTalven, {"a.bmp", "b.bmp"}},
      {&kTalven, {"a.bmp", "b.bmp", "t.bmp", "u.bmp"}},
      {&kTalven, {"-x", "a.bmp", "b.bmp", "t.bmp"}},
      {&kTalven, {"-o", "x", "a.bmp", "b.bmp", "t.bmp"}},
      {&kMirtok, {}},
      {&kMirtok, {"h", "pic.bmp"}},
      {&kMirtok, {"h", "pic.bmp", "dib", "more"}},
      {&kMirtok, {"-x", "h", "pic.bmp", "dib"}},
      {&kMirtok, {"-o", "x", "h", "pic.bmp", "dib"}},
      {&kMirtok, {"hh", "pic.bmp", "dib"}},
      {&kMirtok, {"x", "pic.bmp", "dib"}},
      {&kMirtok, {"", "pic.bmp", "dib"}},
  };
  for (const auto& row : rows) {
    std::string shown;
    for (const std::string& a : row.args) shown += " '" + a + "'";
    SCOPED_TRACE(row.tool->name + shown);
    testing_support::Scratch dir;
    put(dir.path(), row.tool->files);
    const Ran r = run(*row.tool, with_switch(row.args));
    const std::string name = row.tool->name;
    EXPECT_EQ(r.status, 2);
    EXPECT_EQ(r.out, "");
    EXPECT_TRUE(r.err.starts_with("Usage: " + name + " [-q] ")) << r.err;
    EXPECT_TRUE(r.err.ends_with("\nTry '" + name + " --help' for more.\n")) << r.err;
    EXPECT_EQ(r.paused_seconds, 0);
    EXPECT_TRUE(snapshot(dir.path()) == row.tool->files);
  }
}

// A mode is exactly one of 1 to 6 under the switch; the default layout
// reads its leading digits and keeps their low 16 bits, as it always has.
TEST(StandardInterface, KorvanesModeIsExactlyADigitFromOneToSixUnderTheSwitch) {
  const struct {
    const char* mode;
    int original_mode; // the mode the default layout takes it for; 0: "Invalid command line"
  } rows[] = {{"4x", 4}, {"+4", 4}, {"65540", 4}, {" 4", 4}, {"0", 0}, {"7", 0}, {"", 0}, {"-4", 0}};
  testing_support::Scratch dir;
  put(dir.path(), kKorvane.files);
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string("mode '") + row.mode + "'");
    const Ran standard = run(kKorvane, with_switch({row.mode, "pic.bmp"}));
    EXPECT_EQ(standard.status, 2);
    EXPECT_EQ(standard.out, "");
    EXPECT_TRUE(standard.err.starts_with("Usage: korvane ")) << standard.err;
    EXPECT_EQ(names_in(dir.path()), names_of(kKorvane.files));

    const Ran original = run(kKorvane, {row.mode, "pic.bmp"});
    if (row.original_mode == 0) {
      EXPECT_EQ(original.status, 1);
      EXPECT_EQ(original.out, "Invalid command line");
      EXPECT_EQ(names_in(dir.path()), names_of(kKorvane.files));
      continue;
    }
    EXPECT_EQ(original.status, 0);
    const Bytes smoothed = read_file(dir / "PIC.DIB");
    const Bytes edges = read_file(dir / "PIC.RLE");
    ASSERT_EQ(run(kKorvane, {std::to_string(row.original_mode), "pic.bmp"}).status, 0);
    EXPECT_EQ(smoothed, read_file(dir / "PIC.DIB"));
    EXPECT_EQ(edges, read_file(dir / "PIC.RLE"));
    fs::remove(dir / "PIC.DIB");
    fs::remove(dir / "PIC.RLE");
  }
}

std::string in_capitals(std::string name) {
  std::transform(name.begin(), name.end(), name.begin(),
                 [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; });
  return name;
}

// Checks that text is one progress line: displays rising to 100, each
// shown once, then the line's end.
void expect_one_progress_line(const std::string& text) {
  EXPECT_TRUE(text.starts_with("\r")) << text;
  EXPECT_TRUE(text.ends_with("\r100% \n")) << text;
  EXPECT_EQ(std::count(text.begin(), text.end(), '\n'), 1) << text;
  const std::vector<std::string> values = testing_support::progress_values(text);
  for (std::size_t i = 1; i < values.size(); ++i)
    EXPECT_LT(std::stoi(values[i - 1]), std::stoi(values[i])) << "each value once, rising";
}

std::string lines_of(const std::vector<std::string>& names) {
  std::string text;
  for (const std::string& name : names) text.append(name).append("\n");
  return text;
}

// The note on a file beside output whose name is output's in capitals.
std::string left_alone(const Tool& tool, const std::string& output) {
  return std::string(tool.name)
      .append(": ")
      .append(output)
      .append(": left alone beside it: ")
      .append(in_capitals(output))
      .append(", whose name differs only in letter case\n");
}

// A way a run is seen, and what it then shows.
struct Seen {
  const char* row;
  bool terminal;
  bool option_q;
  std::optional<std::string> quiet; // BMPTOOLS_QUIET
  bool progress;
  bool notes;
  bool listed = false; // the outputs listed, by the tools that can
};

void expect_seen(const Tool& tool, const Seen& seen) {
  const bool case_twins = testing_support::lacking(testing_support::Needs::case_twins).empty();
  testing_support::Scratch dir;
  put(dir.path(), tool.files);
  // The first output's name in capitals, where a folder can tell them
  // apart: it is left alone, with a note.
  const std::string& output = tool.standard_outputs.front();
  if (case_twins) write_file(dir / in_capitals(output), kOther);
  std::vector<std::string> args = tool.words;
  if (seen.option_q) args.insert(args.begin(), "-q");
  if (seen.listed) args.insert(args.begin(), tool.lists_outputs);
  std::map<std::string, std::string> env;
  if (seen.quiet) env["BMPTOOLS_QUIET"] = *seen.quiet;
  const Ran r = run(tool, with_switch(args), env, seen.terminal);
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, seen.listed ? lines_of(tool.standard_outputs) : "");
  const std::string notes = seen.notes && case_twins ? left_alone(tool, output) : "";
  EXPECT_TRUE(r.err.starts_with(notes)) << r.err;
  const std::string progress = r.err.substr(std::min(notes.size(), r.err.size()));
  if (seen.progress && tool.shows_progress) {
    expect_one_progress_line(progress);
  } else {
    EXPECT_EQ(progress, "");
  }
}

// Progress is one line on standard error, ended at 100, and only where
// that is a terminal and no quiet is asked for; -q and BMPTOOLS_QUIET
// silence the notes too. Nothing goes to standard output, but the outputs'
// names where a tool is asked to list them.
TEST(StandardInterface, ProgressOnlyOnATerminalAndQuietSilencesItAndTheNotes) {
  const Seen rows[] = {
      {"terminal", true, false, std::nullopt, true, true},
      {"pipe", false, false, std::nullopt, false, true},
      {"terminal, -q", true, true, std::nullopt, false, false},
      {"terminal, BMPTOOLS_QUIET=1", true, false, "1", false, false},
      {"pipe, BMPTOOLS_QUIET=1", false, false, "1", false, false},
      {"terminal, BMPTOOLS_QUIET=0", true, false, "0", true, true},
      {"terminal, BMPTOOLS_QUIET empty", true, false, "", true, true},
      {"terminal, outputs listed", true, false, std::nullopt, true, true, true},
      {"pipe, -q, outputs listed", false, true, std::nullopt, false, false, true},
  };
  for (const Tool* tool : kTools) {
    for (const Seen& row : rows) {
      if (row.listed && tool->lists_outputs == nullptr) continue;
      SCOPED_TRACE(std::string(tool->name) + ", " + row.row);
      expect_seen(*tool, row);
    }
  }
}

#if !defined(_WIN32)

// The same of the built tools, whose standard error is a pseudo-terminal
// or a pipe: the tool itself tells which.
TEST(StandardInterface, TheBuiltToolsShowProgressOnATerminalAndNotOnAPipe) {
  for (const Tool* tool : kTools) {
    for (const bool terminal : {true, false}) {
      SCOPED_TRACE(std::string(tool->name) + (terminal ? ", terminal" : ", pipe"));
      testing_support::Surroundings where;
      where.err_to_terminal = terminal;
      where.environment = {{"BMPTOOLS_QUIET", std::nullopt}, {"BMPTOOLS_LAYOUT", "standard"}};
      testing_support::Scratch dir;
      put(dir.path(), tool->files);
      const testing_support::Outcome o =
          testing_support::run_in(where, testing_support::tool_path(tool->name), tool->words, dir.path());
      EXPECT_EQ(o.status, 0);
      EXPECT_EQ(o.out, "");
      if (terminal && tool->shows_progress) {
        expect_one_progress_line(o.err);
      } else {
        EXPECT_EQ(o.err, "");
      }
    }
  }
}

#endif

// Under the switch no limit of the old machine: talven mixes rows wider
// than 1024, which the default layout still refuses with a pause, and
// mirtok turns more than 65536 pixels, where the default layout passes the
// file over; korvane never had a limit.
TEST(StandardInterface, NoSizeLimitUnderTheSwitch) {
  const struct {
    const Tool* tool;
    int32_t width;
    int32_t height;
    bool original_refuses;
    int original_status = 0;
    const char* original_out = "";
    int original_pause = 0;
  } rows[] = {
      {&kTalven, 1920, 1080, true, 1, "\n Error in file size", 2},
      {&kKorvane, 1920, 1080, false},
      {&kMirtok, 1920, 1080, true},
      {&kTalven, 65535, 2, true, 1, "\n Error in file size", 2},
      {&kKorvane, 65535, 2, false},
      {&kMirtok, 65535, 2, true},
      {&kMirtok, 2480, 3508, true}, // A4 at 300 dpi
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(std::string(row.tool->name) + ", " + std::to_string(row.width) + " x " +
                 std::to_string(row.height));
    testing_support::Scratch dir;
    // Rows padded to 4 bytes, as a BMP has them.
    bmp::Record header = testing_support::make_header(row.width, row.height);
    header.image_size = ((row.width + 3) & ~3) * row.height;
    header.file_size = static_cast<int32_t>(bmp::kHeaderSize) + header.image_size;
    Files files;
    for (const auto& [name, bytes] : row.tool->files)
      files[name] = image_file(header, ramp(static_cast<std::size_t>(header.image_size), name[0], 3));
    put(dir.path(), files);
    const Ran standard = run(*row.tool, with_switch(row.tool->words));
    EXPECT_EQ(standard.status, 0) << standard.err;
    EXPECT_EQ(standard.err, "");
    for (const std::string& output : row.tool->standard_outputs) {
      const Bytes made = read_file(dir / output);
      ASSERT_GE(made.size(), 26u);
      EXPECT_EQ(made[18] | made[19] << 8, row.width) << output;
      EXPECT_EQ(made[22] | made[23] << 8, row.height) << output;
      fs::remove(dir / output); // where case is not told apart, it would stand for the old layout's output
    }
    const Ran original = run(*row.tool, row.tool->words);
    if (!row.original_refuses) {
      EXPECT_EQ(original.status, 0);
      continue;
    }
    EXPECT_EQ(original.status, row.original_status);
    EXPECT_EQ(original.out, row.original_out);
    EXPECT_EQ(original.paused_seconds, row.original_pause);
    for (const std::string& output : row.tool->original_outputs) EXPECT_FALSE(fs::exists(dir / output));
  }
}

// Names as typed: korvane's stem is the input's name less its last
// extension, in its case and folder, the extension's case following the
// input's; -o gives the stem; talven's target is as typed; mirtok's stem is
// the found name less its last extension, in the case found, its extension
// as typed, its outputs in the current folder.
TEST(StandardInterface, OutputNamesAreFormedFromTheNamesAsTyped) {
  const struct {
    const char* row;
    const Tool* tool;
    const char* cwd; // the folder the runs start in, under the scratch folder
    Files files;
    std::vector<std::vector<std::string>> runs;
    std::vector<std::string> made; // under the scratch folder
  } rows[] = {
      {"./", &kKorvane, "", {{"pic.bmp", kSmallA}}, {{"4", "./pic.bmp"}}, {"pic.dib", "pic.rle"}},
      {"../ from a folder beside",
       &kKorvane,
       "sub",
       {{"scans/pic.bmp", kSmallA}, {"sub/keep", {}}},
       {{"4", "../scans/pic.bmp"}},
       {"scans/pic.dib", "scans/pic.rle"}},
      {"dots in the stem",
       &kKorvane,
       "",
       {{"trip/Holiday.2024-01.bmp", kSmallA}},
       {{"4", "./trip/Holiday.2024-01.bmp"}},
       {"trip/Holiday.2024-01.dib", "trip/Holiday.2024-01.rle"}},
      {"two names alike up to their last full stop",
       &kKorvane,
       "",
       {{"holiday.2024-01.bmp", kSmallA}, {"holiday.2024-02.bmp", kSmallB}},
       {{"4", "holiday.2024-01.bmp"}, {"4", "holiday.2024-02.bmp"}},
       {"holiday.2024-01.dib", "holiday.2024-01.rle", "holiday.2024-02.dib", "holiday.2024-02.rle"}},
      {"upper-case extension",
       &kKorvane,
       "",
       {{"PIC.BMP", kSmallA}},
       {{"4", "PIC.BMP"}},
       {"PIC.DIB", "PIC.RLE"}},
      {"mixed-case extension",
       &kKorvane,
       "",
       {{"pic.Bmp", kSmallA}},
       {{"4", "pic.Bmp"}},
       {"pic.DIB", "pic.RLE"}},
      {"no extension", &kKorvane, "", {{"pic", kSmallA}}, {{"4", "pic"}}, {"pic.DIB", "pic.RLE"}},
      {"-o",
       &kKorvane,
       "",
       {{"pic.bmp", kSmallA}, {"out/keep", {}}},
       {{"-o", "out/x", "4", "pic.bmp"}},
       {"out/x.DIB", "out/x.RLE"}},
      {"talven's target",
       &kTalven,
       "",
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}},
       {{"a.bmp", "b.bmp", "Mean.bmp"}},
       {"Mean.bmp"}},
      {"talven from a folder beside",
       &kTalven,
       "sub",
       {{"in/a.bmp", kSmallA}, {"in/b.bmp", kSmallB}, {"sub/keep", {}}},
       {{"../in/a.bmp", "../in/b.bmp", "./Mean.Bmp"}},
       {"sub/Mean.Bmp"}},
      {"mirtok, ./", &kMirtok, "", {{"pic.bmp", kSmallA}}, {{"h", "./pic.bmp", "dib"}}, {"pic.dib"}},
      {"mirtok, ../ from a folder beside",
       &kMirtok,
       "sub",
       {{"scans/pic.bmp", kSmallA}, {"sub/keep", {}}},
       {{"h", "../scans/*.bmp", "dib"}},
       {"sub/pic.dib"}},
      {"mirtok, dots in the stem, from a folder",
       &kMirtok,
       "",
       {{"trip/Holiday.2024-01.bmp", kSmallA}},
       {{"l", "trip/Holiday.2024-01.bmp", "dib"}},
       {"Holiday.2024-01.dib"}},
      {"mirtok, two names alike up to their last full stop",
       &kMirtok,
       "",
       {{"holiday.2024-01.bmp", kSmallA}, {"holiday.2024-02.bmp", kSmallB}},
       {{"r", "holiday.*.bmp", "dib"}},
       {"holiday.2024-01.dib", "holiday.2024-02.dib"}},
      {"mirtok, the case found and the extension typed",
       &kMirtok,
       "",
       {{"PIC.BMP", kSmallA}, {"Scan.BMP", kSmallB}},
       {{"v", "*.BMP", "Dib"}},
       {"PIC.Dib", "Scan.Dib"}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    testing_support::Scratch dir;
    put(dir.path(), row.files);
    fs::current_path(dir / row.cwd);
    for (const auto& words : row.runs) {
      const Ran r = run(*row.tool, with_switch(words));
      EXPECT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
    }
    EXPECT_EQ(names_in(dir.path()), names_of(row.files, row.made));
  }
}

// Names looked up: the name as typed is the file; a file found only in
// another case is read, with a note naming it; two or more are a refusal
// that names them. An output replaces only a file of exactly its name.
TEST(StandardInterface, NamesAreLookedUpExactlyAndOtherCasesAreToldOf) {
  if (const std::string why = testing_support::lacking(testing_support::Needs::case_twins); !why.empty())
    GTEST_SKIP() << why;
  const struct {
    const char* row;
    const Tool* tool;
    Files files;
    int status;
    std::string err;
    std::vector<std::string> made;
    Files same_as; // files named as typed that give the same outputs; none: not compared
  } rows[] = {
      {"input only in capitals",
       &kKorvane,
       {{"PIC.BMP", kSmallA}},
       0,
       "korvane: pic.bmp: not found; reading PIC.BMP, whose name differs only in letter case\n",
       {"pic.dib", "pic.rle"},
       {{"pic.bmp", kSmallA}}},
      {"first input only in capitals",
       &kTalven,
       {{"A.BMP", kSmallA}, {"b.bmp", kSmallB}},
       0,
       "talven: a.bmp: not found; reading A.BMP, whose name differs only in letter case\n",
       {"t.bmp"},
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}}},
      {"the name as typed wins",
       &kKorvane,
       {{"pic.bmp", kSmallA}, {"PIC.BMP", kSmallB}},
       0,
       "",
       {"pic.dib", "pic.rle"},
       {{"pic.bmp", kSmallA}}},
      {"two in other cases",
       &kKorvane,
       {{"Pic.bmp", kSmallA}, {"PIC.BMP", kSmallB}},
       1,
       "korvane: pic.bmp: cannot open: not found; PIC.BMP and Pic.bmp differ from it only in letter case: "
       "give "
       "one exactly\n",
       {},
       {}},
      {"second input in two other cases",
       &kTalven,
       {{"a.bmp", kSmallA}, {"B.BMP", kSmallB}, {"B.bmp", kSmallB}},
       1,
       "talven: b.bmp: cannot open: not found; B.BMP and B.bmp differ from it only in letter case: give one "
       "exactly\n",
       {},
       {}},
      {"an output's name in capitals",
       &kKorvane,
       {{"pic.bmp", kSmallA}, {"PIC.DIB", kSmallB}},
       0,
       "korvane: pic.dib: left alone beside it: PIC.DIB, whose name differs only in letter case\n",
       {"pic.dib", "pic.rle"},
       {{"pic.bmp", kSmallA}}},
      {"the target's name in capitals",
       &kTalven,
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}, {"T.BMP", kOther}},
       0,
       "talven: t.bmp: left alone beside it: T.BMP, whose name differs only in letter case\n",
       {"t.bmp"},
       {{"a.bmp", kSmallA}, {"b.bmp", kSmallB}}},
      {"mirtok's input only in capitals",
       &kMirtok,
       {{"PIC.BMP", kSmallA}},
       0,
       "mirtok: pic.bmp: not found; reading PIC.BMP, whose name differs only in letter case\n",
       {"PIC.dib"},
       {}},
      {"mirtok's input in two other cases",
       &kMirtok,
       {{"Pic.bmp", kSmallA}, {"PIC.BMP", kSmallB}},
       1,
       "mirtok: pic.bmp: cannot open: not found; PIC.BMP and Pic.bmp differ from it only in letter case: "
       "give one exactly\n",
       {},
       {}},
      {"mirtok's output's name in capitals",
       &kMirtok,
       {{"pic.bmp", kSmallA}, {"PIC.DIB", kSmallB}},
       0,
       "mirtok: pic.dib: left alone beside it: PIC.DIB, whose name differs only in letter case\n",
       {"pic.dib"},
       {{"pic.bmp", kSmallA}}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.row);
    Files expected;
    if (!row.same_as.empty()) {
      testing_support::Scratch reference;
      put(reference.path(), row.same_as);
      ASSERT_EQ(run(*row.tool, with_switch(row.tool->words)).status, 0);
      expected = snapshot(reference.path());
    }
    testing_support::Scratch dir;
    put(dir.path(), row.files);
    const Ran r = run(*row.tool, with_switch(row.tool->words));
    EXPECT_EQ(r.status, row.status);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, row.err);
    const Files after = snapshot(dir.path());
    EXPECT_EQ(names_of(after), names_of(row.files, row.made));
    for (const auto& [name, bytes] : row.files) {
      if (after.contains(name)) {
        EXPECT_EQ(after.at(name), bytes) << name << " left as it was";
      }
    }
    for (const std::string& name : row.made) {
      if (expected.contains(name) && after.contains(name)) {
        EXPECT_EQ(after.at(name), expected.at(name)) << name;
      }
    }
  }
}

#if !defined(_WIN32)

// Inputs are opened for reading only under the switch: a read-only input
// is read, where the default layout, which opens it for update, refuses it
// (but to root, who may write any file). An output the user may not write
// is refused with the system's reason, and for another user a folder not
// its own too.
void expect_refusal(const testing_support::Outcome& o, const std::string& line) {
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, line);
}

void read_only_inputs_are_read(bool other_user) {
  testing_support::Surroundings where;
  where.other_user = other_user;
  if (const std::string why = testing_support::surroundings_lacking(where); !why.empty()) GTEST_SKIP() << why;
  const bool writes_anything = !other_user && ::geteuid() == 0;
  for (const Tool* tool : kTools) {
    SCOPED_TRACE(tool->name);
    testing_support::Scratch dir(where);
    const fs::path own = dir / "own"; // the runner's own folder: it may make files there
    fs::create_directory(own);
    put(own, tool->files);
    for (const auto& [name, bytes] : tool->files) {
      ASSERT_EQ(::chmod((own / name).c_str(), 0444), 0);
    }
    if (other_user) {
      ASSERT_EQ(::chown(own.c_str(), testing_support::kOtherUser, testing_support::kOtherUser), 0);
    }
    const auto run_here = [&](const std::vector<std::string>& args, const fs::path& cwd) {
      return testing_support::run_in(where, testing_support::tool_path(tool->name), args, cwd);
    };

    const testing_support::Outcome standard = run_here(with_switch(tool->words), own);
    EXPECT_EQ(standard.status, 0) << standard.err;
    EXPECT_EQ(standard.out, "");
    EXPECT_EQ(standard.err, "");
    EXPECT_EQ(names_in(own), names_of(tool->files, tool->standard_outputs));
    for (const auto& [name, bytes] : tool->files) EXPECT_EQ(read_file(own / name), bytes);
    if (writes_anything) continue;

    if (tool->opens_inputs_for_update) {
      const testing_support::Outcome original = run_here(tool->words, own);
      EXPECT_EQ(original.status, 1);
      EXPECT_EQ(original.out, testing_support::on_console("Access error!\n"));
      for (const std::string& output : tool->original_outputs) EXPECT_FALSE(fs::exists(own / output));
    }

    // Earlier outputs the user may not write, which a shell's redirection
    // could not open either: the first the run makes is refused.
    const std::string& first_output = tool->standard_outputs.front();
    const Files before = snapshot(own);
    for (const std::string& output : tool->standard_outputs) {
      ASSERT_EQ(::chmod((own / output).c_str(), 0444), 0);
    }
    expect_refusal(run_here(with_switch(tool->words), own),
                   std::string(tool->name) + ": " + first_output + ": cannot write: Permission denied\n");
    EXPECT_TRUE(snapshot(own) == before);
    if (!other_user) continue;

    const fs::path theirs = dir / "theirs"; // the suite's, mode 0755
    fs::create_directory(theirs);
    ASSERT_EQ(::chmod(theirs.c_str(), 0755), 0);
    put(theirs, tool->files);
    expect_refusal(run_here(with_switch(tool->words), theirs),
                   std::string(tool->name) + ": " + first_output + ": cannot write: Permission denied\n");
    EXPECT_EQ(names_in(theirs), names_of(tool->files));
  }
}

TEST(StandardInterface, ReadOnlyInputsAreReadAndUnwritableOutputsTellWhy) {
  read_only_inputs_are_read(false);
}

TEST(StandardInterface, AnotherUserReadsReadOnlyInputsAndUnwritablePlacesTellWhy) {
  read_only_inputs_are_read(true);
}

// Memory that cannot be had is one line too, with status 1 and nothing
// made; how much a run needs differs between builds, so that within the
// limit it may also work.
TEST(StandardInterface, MemoryThatCannotBeHadIsOneLineWithStatusOne) {
#if defined(BMPTOOLS_SANITIZED)
  GTEST_SKIP() << "a sanitizer reserves more address space than any such limit";
#endif
  testing_support::Surroundings where;
  where.memory_bytes = uint64_t{9000} << 10;
  if (const std::string why = testing_support::surroundings_lacking(where); !why.empty()) GTEST_SKIP() << why;
  const Bytes tall = image_file(64, 20000, ramp(std::size_t{64} * 20000, 0, 13));
  for (const Tool* tool : kTools) {
    SCOPED_TRACE(tool->name);
    testing_support::Scratch dir;
    Files files;
    for (const auto& [name, bytes] : tool->files) files[name] = tall;
    put(dir.path(), files);
    const testing_support::Outcome o = testing_support::run_in(where, testing_support::tool_path(tool->name),
                                                               with_switch(tool->words), dir.path());
    if (o.status == 127) GTEST_SKIP() << "the limit is below what the loader needs here";
    if (o.status == 0) {
      EXPECT_EQ(names_in(dir.path()), names_of(files, tool->standard_outputs));
      continue;
    }
    // Where the run as a whole or one file's pixels could not be had.
    const std::string whole = std::string(tool->name) + ": not enough memory\n";
    EXPECT_EQ(o.status, 1);
    EXPECT_EQ(o.out, "");
    EXPECT_TRUE(o.err == whole || o.err == tool->no_memory) << o.err;
    EXPECT_TRUE(snapshot(dir.path()) == files);
  }
}

#endif

} // namespace
