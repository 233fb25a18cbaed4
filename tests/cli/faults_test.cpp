// Each tool under faults: writes cut by a disk that fills up or by a
// file-size limit, reads that fail, and names of every length. Each run ends
// with a clear message and status 1, or works, and never changes an input it
// does not turn in place; a batch (mirtok) says which file failed and goes on
// with the next.
#include "faults.hpp"
#include "korvane.hpp"
#include "mirtok.hpp"
#include "pass/bands.hpp"
#include "support.hpp"
#include "talven.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::Files;
using testing_support::image_file;
using testing_support::ramp;
using testing_support::read_file;
using testing_support::write_file;

using RunFunction = int (*)(std::span<const char* const>, platform::System&);

// One tool's run on a small folder of its own.
struct Job {
  const char* name;
  const char* tool;
  RunFunction run;
  std::vector<std::string> args;
  Files before;  // the folder before the run
  bool progress; // the run shows a progress line before any message
};

int run_job(const Job& job, testing_support::TestSystem& sys, const std::vector<std::string>& args) {
  return testing_support::run_tool(job.run, sys, job.tool, args);
}

// The folder after a run of job without any fault.
Files after_complete_run(const Job& job) {
  testing_support::Scratch dir;
  testing_support::lay_out(dir.path(), job.before);
  testing_support::TestSystem sys;
  if (run_job(job, sys, job.args) != 0) throw std::runtime_error(sys.out);
  return testing_support::files_in(dir.path());
}

// What is wrong with folder dir after a failed run: an input that changed, a
// file that is gone or new but for made, an output in made that is not the
// complete run's. Empty when nothing is.
std::string damage(const Job& job, const fs::path& dir, const Files& complete,
                   const std::vector<std::string>& made) {
  std::string d;
  Files want = job.before;
  for (const auto& name : made) want[name] = complete.at(name);
  const Files now = testing_support::files_in(dir);
  for (const auto& [name, bytes] : now) {
    const auto w = want.find(name);
    if (w == want.end())
      d += "stray " + name + " of " + std::to_string(bytes.size()) + " bytes\n";
    else if (w->second != bytes)
      d += name + ": " + (job.before.contains(name) ? "changed\n" : "not whole\n");
  }
  for (const auto& [name, bytes] : want)
    if (!now.contains(name)) d += name + ": missing\n";
  return d;
}

// --- writes that fail ---

struct WriteJob {
  Job job;
  std::size_t disk;              // bytes of a disk that has no room for an output
  std::string text;              // what the run's text ends with
  std::vector<std::string> made; // outputs that are made whole all the same
};

const std::vector<WriteJob>& write_jobs() {
  static const std::vector<WriteJob> all{
      {{"korvane",
        "korvane",
        korvane::run,
        {"4", "pic.bmp"},
        {{"pic.bmp", image_file(150, 200, ramp(std::size_t{150} * 200, 0, 13))}},
        true},
       std::size_t{64} << 10,
       "\nWrite error in output file",
       {}},
      {{"talven",
        "talven",
        talven::run,
        {"a.bmp", "A.BMP", "t.bmp"},
        {{"a.bmp", image_file(1024, 40, ramp(std::size_t{1024} * 40))}},
        true},
       std::size_t{64} << 10,
       "\n Write error in target file",
       {}},
      // The output of B.BMP fails; those of A.BMP before it and C.BMP after it are made.
      {{"mirtok",
        "mirtok",
        mirtok::run,
        {"H", "*.BMP", "out"},
        {{"A.BMP", image_file(4, 4, ramp(16, 0, 11))},
         {"B.BMP", image_file(256, 200, ramp(std::size_t{256} * 200, 0, 11))},
         {"C.BMP", image_file(4, 4, ramp(16, 3, 11))}},
        false},
       std::size_t{96} << 10,
       "\nCannot write B.out\n",
       {"A.out", "C.out"}},
      // A turn in place that cannot be written leaves the input whole and nothing beside it.
      {{"mirtok_in_place",
        "mirtok",
        mirtok::run,
        {"R", "PIC.BMP", "BMP"},
        {{"PIC.BMP", image_file(256, 256, ramp(std::size_t{256} * 256, 0, 11))}},
        false},
       std::size_t{96} << 10,
       "\nCannot write PIC.BMP\n",
       {}},
  };
  return all;
}

enum class Cut { full_disk, file_size_limit };

class CutWrites : public ::testing::TestWithParam<std::tuple<std::size_t, Cut>> {};

std::string name_of(const ::testing::TestParamInfo<CutWrites::ParamType>& info) {
  const auto [j, cut] = info.param;
  return std::string(write_jobs()[j].job.name) + (cut == Cut::full_disk ? "_FullDisk" : "_FileSizeLimit");
}

INSTANTIATE_TEST_SUITE_P(Tools, CutWrites,
                         ::testing::Combine(::testing::Range<std::size_t>(0, 4),
                                            ::testing::Values(Cut::full_disk, Cut::file_size_limit)),
                         name_of);

TEST_P(CutWrites, AreAWriteErrorThatChangesNoInput) {
  const WriteJob& w = write_jobs()[std::get<0>(GetParam())];
  const Cut cut = std::get<1>(GetParam());
  if (cut == Cut::file_size_limit)
    if (const auto why = testing_support::lacking(testing_support::Needs::file_size_limit); !why.empty())
      GTEST_SKIP() << why;
  const Files complete = after_complete_run(w.job);
  testing_support::Scratch dir;
  // In a child, which reports the run's text, then what is wrong with the folder.
  const auto body = [&](std::string& report) {
    const fs::path here = fs::current_path();
    testing_support::lay_out(here, w.job.before);
    if (cut == Cut::file_size_limit) faults::limit_file_size(4096);
    testing_support::TestSystem sys;
    const int status = run_job(w.job, sys, w.job.args);
    report = sys.out + '\0' + damage(w.job, here, complete, w.made);
    return status;
  };
  const auto o =
      cut == Cut::full_disk ? faults::on_small_disk(dir.path(), w.disk, body) : faults::in_child(body);
  if (o.status == faults::kCannotSetUp) GTEST_SKIP() << "no small file system can be mounted here";
  ASSERT_TRUE(o.exited) << "killed by a signal";
  EXPECT_EQ(o.status, 1);
  const std::string text = o.report.substr(0, o.report.find('\0'));
  if (w.job.progress) {
    EXPECT_TRUE(text.ends_with(w.text)) << text;
  } else {
    EXPECT_EQ(text, w.text);
  }
  EXPECT_EQ(o.report.substr(text.size() + 1), "");
}

// --- reads that fail ---

TEST(FailedReads, AreReportedAndMakeNoSuccess) {
  const Job korvane_job{"korvane",
                        "korvane",
                        korvane::run,
                        {"4", "pic.bmp"},
                        {{"pic.bmp", image_file(16, 10, ramp(160, 0, 13))}},
                        true};
  const Job talven_job{
      "talven",
      "talven",
      talven::run,
      {"a.bmp", "b.bmp", "t.bmp"},
      {{"a.bmp", image_file(16, 10, ramp(160))}, {"b.bmp", image_file(16, 10, Bytes(160, 9))}},
      true};
  const Job mirtok_job{"mirtok",
                       "mirtok",
                       mirtok::run,
                       {"V", "*.BMP", "out"},
                       {{"A.BMP", image_file(4, 4, ramp(16, 0, 11))},
                        {"B.BMP", image_file(4, 4, ramp(16, 0, 11))},
                        {"C.BMP", image_file(4, 4, ramp(16, 0, 11))}},
                       false};
  const struct {
    const Job& job;
    const char* victim;
    int64_t allowed;               // bytes of it that can be read
    const char* text;              // what the run's text ends with
    int pause;                     // seconds
    std::vector<std::string> made; // outputs a batch still makes
    const char* threads = nullptr; // BMPTOOLS_THREADS, where set
  } rows[] = {
      {korvane_job, "pic.bmp", 0, "\nFormat/data error in file", 0, {}},   // the record cannot be read
      {korvane_job, "pic.bmp", 1078, "\nRead error in input file", 2, {}}, // no row can
      {korvane_job, "pic.bmp", 1078 + 5 * 16 + 3, "\nRead error in input file", 2, {}},
      {talven_job, "a.bmp", 0, "\n Format/data error in file", 2, {}},
      {talven_job, "b.bmp", 0, "\n Format/data error in file", 2, {}},
      {talven_job, "a.bmp", 1078 + 3 * 16, "\n Read error in input file", 2, {}}, // the fourth row fails
      {talven_job, "b.bmp", 1078 + 7 * 16 + 5, "\n Read error in input file", 2, {}},
      // On threads, which read by position.
      {talven_job, "a.bmp", 1078 + 3 * 16, "\n Read error in input file", 2, {}, "3"},
      {talven_job, "b.bmp", 1078 + 7 * 16 + 5, "\n Read error in input file", 2, {}, "3"},
      {mirtok_job, "B.BMP", 0, "\nCannot read B.BMP\n", 0, {"A.out", "C.out"}},
      {mirtok_job, "B.BMP", 1078, "\nCannot read B.BMP\n", 0, {"A.out", "C.out"}},
      {mirtok_job, "B.BMP", 1078 + 7, "\nCannot read B.BMP\n", 0, {"A.out", "C.out"}},
  };
  for (const auto& row : rows) {
    const std::string what =
        std::string(row.job.name) + ", " + row.victim + " " + std::to_string(row.allowed);
    const Files complete = after_complete_run(row.job);
    testing_support::Scratch dir;
    testing_support::lay_out(dir.path(), row.job.before);
    faults::FailingReads sys(row.victim, row.allowed);
    if (row.threads != nullptr) sys.env[bmp::kThreadsVariable] = row.threads;
    EXPECT_EQ(run_job(row.job, sys, row.job.args), 1) << what;
    if (row.job.progress) {
      EXPECT_TRUE(sys.out.ends_with(row.text)) << what << ": " << sys.out;
    } else {
      EXPECT_EQ(sys.out, row.text) << what;
    }
    EXPECT_EQ(sys.paused_seconds, row.pause) << what;
    EXPECT_EQ(damage(row.job, dir.path(), complete, row.made), "") << what;
  }
}

// --- names of every length ---

// The names were once held in 80-byte buffers; now they are used whole, as
// far as the file system takes them.
TEST(LongNames, AreUsedWhole) {
  const Bytes two = image_file(2, 1, {10, 20}), six = image_file(3, 2, ramp(6)),
              three = image_file(3, 1, {1, 2, 3});
  const auto upper_file = [](const std::string& name, const std::string& ext) {
    const fs::path p(name);
    return p.parent_path() / (text::upper_cased(p.stem().string()) + ext);
  };
  const struct {
    const char* tool;
    RunFunction run;
    std::vector<std::size_t> lengths;
    const Bytes& input;
    // The words of the command line for an input of that name, and the files it makes.
    std::function<std::vector<std::string>(const std::string&)> args;
    std::function<std::map<fs::path, Bytes>(const std::string&)> made;
  } rows[] = {
      // The outputs sit beside the input.
      {"korvane",
       korvane::run,
       {79, 80, 81, 200, 255, 4000},
       two,
       [](const std::string& in) {
         return std::vector<std::string>{"4", in};
       },
       [&](const std::string& in) {
         return std::map<fs::path, Bytes>{{upper_file(in, ".RLE"), image_file(2, 1, {7, 3})},
                                          {upper_file(in, ".DIB"), image_file(2, 1, {17, 14})}};
       }},
      // Folders are found whatever their case; the target is made upper-cased.
      {"talven",
       talven::run,
       {79, 80, 81, 200, 255, 4000},
       six,
       [](const std::string& in) {
         return std::vector<std::string>{in, in, faults::name_of_length(in.size(), ".out")};
       },
       [&](const std::string& in) {
         const fs::path t = faults::name_of_length(in.size(), ".out");
         return std::map<fs::path, Bytes>{{t.parent_path() / text::upper_cased(t.filename().string()), six}};
       }},
      // Read from the mask's folder, written here.
      {"mirtok",
       mirtok::run,
       {79, 80, 81, 200, 251, 4000},
       three,
       [](const std::string& in) {
         return std::vector<std::string>{"L", in, "dib"};
       },
       [&](const std::string& in) {
         return std::map<fs::path, Bytes>{{text::upper_cased(fs::path(in).stem().string()) + ".dib",
                                           image_file(testing_support::make_header(1, 3), {1, 2, 3})}};
       }},
  };
  for (const auto& row : rows)
    for (const std::size_t length : row.lengths) {
      const std::string what = std::string(row.tool) + ", " + std::to_string(length);
      testing_support::Scratch dir;
      const std::string name = faults::name_of_length(length, ".bmp");
      write_file(dir / name, row.input);
      testing_support::TestSystem sys;
      ASSERT_EQ(testing_support::run_tool(row.run, sys, row.tool, row.args(name)), 0) << what;
      for (const auto& [path, bytes] : row.made(name)) EXPECT_EQ(read_file(dir / path), bytes) << what;
      EXPECT_EQ(read_file(dir / name), row.input) << what;
    }
}

TEST(LongNames, PartLongerThanTheFileSystemTakesIsAnAccessError) {
  const Bytes two = image_file(2, 1, {10, 20}), six = image_file(3, 2, ramp(6)),
              three = image_file(3, 1, {1, 2, 3});
  // An input name of 255 characters without a dot, whose outputs, four
  // characters longer, cannot be made.
  const std::string no_room(255, 'n');
  const std::string too_long = std::string(300, 'n') + ".bmp";
  const std::string ext(300, 'x');
  const struct {
    const char* tool;
    RunFunction run;
    Files before;
    std::vector<std::pair<std::vector<std::string>, std::string>> cases; // the words and the text shown
  } rows[] = {
      {"korvane",
       korvane::run,
       {{no_room, two}},
       {{{"4", std::string(296, 'n') + ".bmp"}, "Access error!\n"}, {{"4", no_room}, "Access error!\n"}}},
      {"talven",
       talven::run,
       {{"a.bmp", six}, {"old.bmp", {1, 2, 3}}},
       {{{too_long, "a.bmp", "old.bmp"}, "Access error!\n"},
        {{"a.bmp", too_long, "old.bmp"}, "Access error!\n"},
        {{"a.bmp", "a.bmp", too_long}, "Access error!\n"}}},
      // A mask whose last part no file name can match; an extension that
      // makes every output name too long: each file reported.
      {"mirtok",
       mirtok::run,
       {{"A.BMP", three}, {"B.BMP", three}},
       {{{"H", std::string(300, '?'), "out"}, "\nAccess error\n"},
        {{"H", "*.BMP", ext}, "\nCannot write A." + ext + "\n\nCannot write B." + ext + "\n"}}},
  };
  for (const auto& row : rows)
    for (const auto& [args, shown] : row.cases) {
      const std::string what = std::string(row.tool) + ", words of " + std::to_string(args[1].size()) +
                               " and " + std::to_string(args.back().size());
      testing_support::Scratch dir;
      testing_support::lay_out(dir.path(), row.before);
      testing_support::TestSystem sys;
      EXPECT_EQ(testing_support::run_tool(row.run, sys, row.tool, args), 1) << what;
      EXPECT_EQ(sys.out, shown) << what;
      EXPECT_EQ(testing_support::files_in(dir.path()), row.before) << what;
    }
}

} // namespace
