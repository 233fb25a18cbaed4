// korvane from the outside: in-process runs on real files in a scratch folder
// for most cases, the built executable where the real console and pause count.
#include "korvane.hpp"
#include "korvane_reference.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <random>

namespace {

namespace fs = std::filesystem;
using testing_support::Bytes;
using testing_support::header_of;
using testing_support::image_file;
using testing_support::make_header;
using testing_support::pixels_of;
using testing_support::random_pixels;
using testing_support::read_file;
using testing_support::write_file;

// Each test fills a scratch folder with small images, runs the tool on them and compares the exit
// status, the console text and the files left behind. Most runs go through korvane::run with the
// fixture's TestSystem, whose output text and noted pause seconds the tests then read; the rest
// start the executable and time it. Expected pixels are either written out by hand or computed by
// korvane_reference::process on the same input. Folder listings are compared whole, so a stray or
// missing file fails a test too.
constexpr const char* kUsage = "\n `KORVANE`, version 3, 06/02/05, 03:00:00, size 47727"
                               "\n Delimitation of the areas (=>`*.rle`)"
                               "\n and smoothing of the images (=>`*.dib`)."
                               "\n Usage: >korvane.exe mode filename.bmp"
                               "\n `mode` - mode of the smoothing,"
                               "\n mode=1,2,...,6 for matrix of weight of pixels:"
                               "\n111   111   121   121   121   121"
                               "\n101   111   202   212   222   242"
                               "\n111   111   121   121   121   121\n";

// GoogleTest builds a new fixture object for each test, so folder and system start fresh per test
// but are shared by the runs inside one. Loops therefore clear sys.out and sys.paused_seconds
// themselves before checking them.
class KorvaneCli : public ::testing::Test {
protected:
  int run(const std::vector<std::string>& args) {
    return testing_support::run_tool(korvane::run, sys, "korvane", args);
  }
  // Both outputs, pixels only.
  korvane_reference::Outputs outputs(const std::string& stem) {
    // The order matters: the .RLE pixels land in the edge member and the .DIB pixels in smoothed,
    // the same members the reference model fills.
    return {pixels_of(read_file(dir / (stem + ".RLE"))), pixels_of(read_file(dir / (stem + ".DIB")))};
  }
  testing_support::Scratch dir;
  testing_support::TestSystem sys;
};

TEST_F(KorvaneCli, UsageScreenForAnyOtherNumberOfWords) {
  write_file(dir / "PIC.BMP", image_file(2, 2, {1, 2, 3, 4}));
  // Two words is the one accepted count, so none, one and three are tried. The last list has a
  // valid mode and an existing file, which shows that the count alone decides.
  for (const std::vector<std::string>& args : {std::vector<std::string>{}, {"1"}, {"1", "PIC.BMP", "x"}}) {
    const auto o = testing_support::run_binary(testing_support::tool_path("korvane"), args, dir.path());
    EXPECT_EQ(o.status, 0) << args.size();
    EXPECT_EQ(o.out, testing_support::on_console(kUsage)) << args.size();
    EXPECT_LT(o.seconds, 1.9) << "no pause";
  }
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"PIC.BMP"}));
}

TEST_F(KorvaneCli, ModeIsReadFromItsLowSixteenBits) {
  const Bytes pixels{1, 2, 3, 4, 5, 6, 7, 8, 9};
  write_file(dir / "PIC.BMP", image_file(3, 3, pixels));
  // The number is cut to sixteen bits before the range check: 65537 is 0x10001 and -65535 is
  // 0xFFFF0001, both leaving 1. A leading sign or blank is accepted, and reading stops at the
  // first character that is no digit, so "3x" is 3.
  const std::vector<std::pair<std::string, int>> valid{{"65537", 1}, {"-65535", 1}, {"+2", 2}, {"3x", 3},
                                                       {" 4", 4},    {"5", 5},      {"6", 6}};
  for (const auto& [text, mode] : valid) {
    sys.out.clear();
    ASSERT_EQ(run({text, "PIC.BMP"}), 0) << text;
    EXPECT_EQ(outputs("PIC").smoothed, korvane_reference::process(pixels, 3, 3, mode).smoothed) << text;
  }
  // The valid runs left their outputs here. With them gone, the listing at the end can show that
  // no rejected run wrote anything.
  fs::remove(dir / "PIC.DIB");
  fs::remove(dir / "PIC.RLE");
  // 65536 leaves 0 in its low sixteen bits and so fails like "0"; text without a leading number
  // fails in the same way.
  for (const std::string text : {"0", "7", "abc", "65536", ""}) {
    sys.out.clear();
    EXPECT_EQ(run({text, "PIC.BMP"}), 1) << text;
    EXPECT_EQ(sys.out, "Invalid command line") << text;
    // The mode is looked at before the name.
    EXPECT_EQ(run({text, ".bmp"}), 1) << text;
  }
  EXPECT_EQ(sys.paused_seconds, 0);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"PIC.BMP"}));
}

TEST_F(KorvaneCli, OutputNamesAreTheUpperCasedStemUpToTheFirstFullStop) {
  struct Case {
    // The name on disk and the name typed are kept apart because they may differ in case; dib and
    // rle are the expected output paths relative to the scratch folder.
    std::string file, arg, dib, rle;
  };
  const std::string long_stem(150, 'q');
  // The first full stop counts even inside a folder name: "v.1/pic.bmp" gives the stem "v", so its
  // outputs land beside the folder v.1 and not in it. In "sub/pic_1.bmp" the existing folder keeps
  // its spelling and the new file names are in upper case.
  const std::vector<Case> cases{
      {"PIC", "pic", "PIC.DIB", "PIC.RLE"},
      {"A.B.BMP", "a.b.bmp", "A.DIB", "A.RLE"},
      {"v.1/pic.bmp", "v.1/pic.bmp", "V.DIB", "V.RLE"},
      {"pic.bmp", "pic.bmp", "PIC.DIB", "PIC.RLE"},
      // The folder is found whatever the case of its letters.
      {"sub/Pic_1.bmp", "sub/pic_1.bmp", "sub/PIC_1.DIB", "sub/PIC_1.RLE"},
      {long_stem + ".bmp", long_stem + ".bmp", std::string(150, 'Q') + ".DIB",
       std::string(150, 'Q') + ".RLE"},
  };
  const Bytes img = image_file(2, 1, {10, 20});
  for (const auto& c : cases) {
    // Two cases expect PIC.DIB and PIC.RLE, so files left by the first would let the second pass
    // without writing anything.
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    fs::create_directories((dir / c.file).parent_path());
    write_file(dir / c.file, img);
    ASSERT_EQ(run({"1", c.arg}), 0) << c.arg;
    EXPECT_EQ(pixels_of(read_file(dir / c.rle)), (Bytes{7, 3})) << c.arg;
    // Mode 1 gives the centre pixel weight 0, and here each pixel has a single neighbour, so the
    // smoothed row is the input swapped: 10, 20 becomes 20, 10.
    EXPECT_EQ(pixels_of(read_file(dir / c.dib)), (Bytes{20, 10})) << c.arg;
    EXPECT_EQ(read_file(dir / c.file), img) << "input unchanged: " << c.arg;
  }
}

TEST_F(KorvaneCli, EmptyStemIsAnInvalidCommandLineWithStatusOne) {
  // The file exists, so the refusal of ".bmp" comes from its empty stem and not from a failed
  // open.
  write_file(dir / ".bmp", image_file(2, 1, {10, 20}));
  // In "../pic.bmp" the first full stop is the very first character, which leaves nothing before
  // it, just as in ".bmp".
  for (const std::string name : {".bmp", "../pic.bmp", ""}) {
    sys.out.clear();
    EXPECT_EQ(run({"2", name}), 1) << name;
    EXPECT_EQ(sys.out, "Invalid command line") << name;
  }
  EXPECT_EQ(sys.paused_seconds, 0);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{".bmp"}));
}

TEST_F(KorvaneCli, UnopenableInputIsAnAccessErrorAfterAPause) {
  write_file(dir / "RO.BMP", image_file(2, 1, {10, 20}));
  // Everyone may still read this file, yet the run must refuse it: read permission alone is not
  // enough for the input.
  fs::permissions(dir / "RO.BMP", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (const std::string name : {"ro.bmp", "missing.bmp"}) {
    sys.out.clear();
    // Reset for each name, so that the 2 seconds noted for the first cannot satisfy the check for
    // the second.
    sys.paused_seconds = 0;
    EXPECT_EQ(run({"1", name}), 1) << name;
    EXPECT_EQ(sys.out, "Access error!\n") << name;
    EXPECT_EQ(sys.paused_seconds, 2) << name;
  }
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"RO.BMP"}));

  // The in-process runs check the number of seconds noted; this one measures elapsed time. The
  // bound of 1.9 sits just under the 2 seconds to leave room for timer rounding.
  const auto o =
      testing_support::run_binary(testing_support::tool_path("korvane"), {"1", "ro.bmp"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, testing_support::on_console("Access error!\n"));
  EXPECT_GE(o.seconds, 1.9) << "the pause is real";
}

TEST_F(KorvaneCli, OutputThatCannotBeMadeIsAnAccessErrorThatChangesNothing) {
  write_file(dir / "PIC.BMP", image_file(2, 1, {10, 20}));
  write_file(dir / "PIC.RLE", {1, 2, 3});
  write_file(dir / "PIC.DIB", {4, 5, 6});
  // Only the .DIB is locked. The .RLE could be replaced, so it survives only if no output takes
  // its name before both have been prepared.
  fs::permissions(dir / "PIC.DIB", fs::perms::owner_read);
  EXPECT_EQ(run({"1", "pic.bmp"}), 1);
  EXPECT_EQ(sys.out, "Access error!\n");
  EXPECT_EQ(sys.paused_seconds, 2);
  EXPECT_EQ(read_file(dir / "PIC.RLE"), (Bytes{1, 2, 3})) << "staged first, and kept";
  EXPECT_EQ(read_file(dir / "PIC.DIB"), (Bytes{4, 5, 6}));
  // The exact listing also rules out leftover temporary files from the output that was already
  // staged.
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"PIC.BMP", "PIC.DIB", "PIC.RLE"}));
}

TEST_F(KorvaneCli, InputFailingTheChecksIsAFormatErrorAndMakesNothing) {
  struct Case {
    std::string name;
    Bytes file;
  };
  // Builds a 2x1 image that is valid except for what the callback changes in its record, so each
  // case fails for one reason.
  auto with = [](auto change) {
    bmp::Record h = make_header(2, 1);
    change(h);
    return image_file(h, {10, 20});
  };
  // The record takes 1078 bytes and at least one more must follow. This file stops exactly at the
  // limit, while a 1079-byte file is accepted in the short-row test below.
  Bytes record_only = image_file(2, 1, {});
  const std::vector<Case> cases{
      {"1078 bytes", record_only},
      {"offset 66614", with([](bmp::Record& h) { h.data_offset = 66614; })},
      {"offset 1077", with([](bmp::Record& h) { h.data_offset = 1077; })},
      {"24 bits", with([](bmp::Record& h) { h.bits_per_pixel = 24; })},
      {"empty", {}},
  };
  write_file(dir / "PIC.DIB", {4, 5, 6});
  for (const auto& c : cases) {
    write_file(dir / "PIC.BMP", c.file);
    sys.out.clear();
    EXPECT_EQ(run({"1", "PIC.BMP"}), 1) << c.name;
    EXPECT_EQ(sys.out, "\nFormat/data error in file") << c.name;
    EXPECT_EQ(sys.paused_seconds, 0) << c.name;
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"PIC.BMP", "PIC.DIB"})) << c.name;
    EXPECT_EQ(read_file(dir / "PIC.DIB"), (Bytes{4, 5, 6})) << c.name;
  }
  // PIC.BMP still holds the last case of the loop, the empty file, so the executable is run on
  // that.
  const auto o =
      testing_support::run_binary(testing_support::tool_path("korvane"), {"1", "PIC.BMP"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, testing_support::on_console("\nFormat/data error in file"));
  EXPECT_LT(o.seconds, 1.9) << "no pause";
}

TEST_F(KorvaneCli, OnlyTheThreeChecksAreApplied) {
  auto with = [](auto change) {
    bmp::Record h = make_header(2, 1);
    change(h);
    return image_file(h, {10, 20});
  };
  // Each file breaks fields that the run must not judge: the signature, the compression, the
  // stored sizes, and then the upper halves of the dimensions.
  for (const Bytes& file : {with([](bmp::Record& h) { h.signature = 0x5a5a; }),
                            with([](bmp::Record& h) { h.compression = 1; }), with([](bmp::Record& h) {
                              h.file_size = 7;
                              h.image_size = -3;
                              h.info_size = 124;
                            }),
                            with([](bmp::Record& h) {
                              // Only the low sixteen bits of the dimensions count: 65538 leaves a
                              // width of 2 and 65537 a height of 1, so the two stored pixels are
                              // the whole image.
                              h.width = 65538;
                              h.height = 65537;
                            })}) {
    write_file(dir / "PIC.BMP", file);
    ASSERT_EQ(run({"1", "PIC.BMP"}), 0);
    // The expected file is rebuilt from the input's own record, so the odd values, even a width of
    // 65538, must come out as they went in.
    EXPECT_EQ(read_file(dir / "PIC.RLE"),
              image_file(bmp::decode(std::span<const uint8_t, 1078>(file.data(), 1078)), {7, 3}));
    EXPECT_EQ(pixels_of(read_file(dir / "PIC.DIB")), (Bytes{20, 10}));
  }
}

// Whole runs against the per-pixel model, in every mode, for widths the old
// fixed rows could not hold too. The input carries bytes past its image and a
// record whose sizes do not match, which the outputs copy and ignore.
TEST_F(KorvaneCli, OutputsAreTheRecordAndTheModelsRowsInEveryMode) {
  for (const auto& [w, h] : {std::pair{5, 4}, {1, 1}, {1, 3}, {2049, 3}, {4100, 2}, {3, 1}}) {
    bmp::Record rec = make_header(w, h);
    rec.file_size = 12345;
    rec.image_size = 0;
    // The seed depends only on the size, for example 5 * 31 + 4 = 159 for 5x4, so a failure
    // repeats with the same pixels.
    const Bytes pixels = random_pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h),
                                       static_cast<uint32_t>(w * 31 + h));
    Bytes file = image_file(rec, pixels);
    file.insert(file.end(), {1, 2, 3, 4, 5, 6, 7});
    write_file(dir / "PIC.BMP", file);
    for (int mode = 1; mode <= 6; ++mode) {
      sys.out.clear();
      ASSERT_EQ(run({std::to_string(mode), "pic.bmp"}), 0) << w << "x" << h << " mode " << mode;
      const auto model = korvane_reference::process(pixels, w, h, mode);
      for (const auto* ext : {".RLE", ".DIB"}) {
        const Bytes out = read_file(dir / (std::string("PIC") + ext));
        // Rows are packed with no padding to four bytes, as BMP rows normally have: 5x4 gives 1078
        // + 20 = 1098 bytes. The seven extra input bytes must not appear either.
        ASSERT_EQ(out.size(), 1078u + static_cast<std::size_t>(w) * static_cast<std::size_t>(h)) << ext;
        EXPECT_EQ(header_of(out), header_of(file)) << ext;
      }
      EXPECT_EQ(outputs("PIC").edge, model.edge) << w << "x" << h << " mode " << mode;
      EXPECT_EQ(outputs("PIC").smoothed, model.smoothed) << w << "x" << h << " mode " << mode;
      // Checked after every mode, since the next mode reads the same file again.
      EXPECT_EQ(read_file(dir / "PIC.BMP"), file);
    }
  }
}

// A row the file holds only in part keeps the last read's bytes behind what
// arrives; a row wholly past the end keeps the last row read.
TEST_F(KorvaneCli, ShortFileRowsKeepTheBytesOfTheLastRead) {
  struct Case {
    std::string name;
    int width, height;
    // stored is what the file holds after the record; taken is the full image the run must behave
    // as if it had read.
    Bytes stored, taken;
  };
  // The row buffer starts as zeros and is not cleared between rows. With 1 to 5 stored at width 4,
  // row one is 1 2 3 4, row two replaces only the first byte and becomes 5 2 3 4, and the later
  // rows repeat that.
  const std::vector<Case> cases{
      {"4x2 in 1079 bytes", 4, 2, {9}, {9, 0, 0, 0, 9, 0, 0, 0}},
      {"ends two bytes into row 2", 4, 2, {1, 2, 3, 4, 5, 6}, {1, 2, 3, 4, 5, 6, 3, 4}},
      {"4x4 ends one byte into row 2",
       4,
       4,
       {1, 2, 3, 4, 5},
       {1, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4, 5, 2, 3, 4}},
      {"3000x2 in 1080 bytes", 3000, 2, {7, 8}, {}},
  };
  for (const auto& c : cases) {
    Bytes taken = c.taken;
    // An empty taken marks the wide case, whose 6000 bytes are built here. Index 3000 starts the
    // second row, which repeats the first because nothing more arrives.
    if (taken.empty()) { // the wide case: two bytes then zeros, twice
      taken.assign(static_cast<std::size_t>(c.width) * static_cast<std::size_t>(c.height), 0);
      taken[0] = taken[3000] = 7;
      taken[1] = taken[3001] = 8;
    }
    write_file(dir / "S.BMP", image_file(make_header(c.width, c.height), c.stored));
    for (int mode = 1; mode <= 6; ++mode) {
      ASSERT_EQ(run({std::to_string(mode), "S.BMP"}), 0) << c.name;
      const auto model = korvane_reference::process(taken, c.width, c.height, mode);
      EXPECT_EQ(outputs("S").edge, model.edge) << c.name << " mode " << mode;
      EXPECT_EQ(outputs("S").smoothed, model.smoothed) << c.name << " mode " << mode;
    }
  }
}

TEST_F(KorvaneCli, ProgressAfterEachRow) {
  write_file(dir / "TALL.BMP", image_file(1, 250, Bytes(250, 3)));
  ASSERT_EQ(run({"2", "TALL.BMP"}), 0);
  const auto tall = testing_support::progress_values(sys.out);
  ASSERT_EQ(tall.size(), 250u);
  // The percentage is rounded down: rows 1 to 5 of 250 are 0.4, 0.8, 1.2, 1.6 and 2 percent, shown
  // as 0, 0, 1, 1 and 2.
  EXPECT_EQ(std::vector<std::string>(tall.begin(), tall.begin() + 5),
            (std::vector<std::string>{"0", "0", "1", "1", "2"}));
  EXPECT_EQ(tall.back(), "100");
  EXPECT_TRUE(sys.out.ends_with("\r100% ")) << "no line end after the last display";

  // No pixels in a row: three displays, outputs are the record alone.
  sys.out.clear();
  // The single byte after the record is needed even though the image has no pixels; without it the
  // file would be refused as a format error.
  const Bytes narrow = image_file(make_header(0, 3), {0xaa});
  write_file(dir / "NARROW.BMP", narrow);
  ASSERT_EQ(run({"2", "NARROW.BMP"}), 0);
  EXPECT_EQ(sys.out, "\r33% \r66% \r100% ");
  EXPECT_EQ(read_file(dir / "NARROW.RLE"), header_of(narrow));
  EXPECT_EQ(read_file(dir / "NARROW.DIB"), header_of(narrow));

  // No rows: nothing shown.
  sys.out.clear();
  const Bytes flat = image_file(make_header(4, 0), {0xaa});
  write_file(dir / "FLAT.BMP", flat);
  ASSERT_EQ(run({"2", "FLAT.BMP"}), 0);
  EXPECT_EQ(sys.out, "");
  // With a height of 0 the run still succeeds and writes its output, which is the record alone.
  EXPECT_EQ(read_file(dir / "FLAT.DIB"), header_of(flat));
}

TEST_F(KorvaneCli, InputThatIsOneOfItsOwnOutputsIsRefusedAndKept) {
  struct Case {
    std::string name, arg;
    // Empty when the argument itself already names an output: X.DIB has the stem X and would be
    // written to X.DIB. For x.rle the output name differs only in case and still counts as the
    // same file.
    std::function<void()> link; // makes the other name of the same file, if any
    bool symbolic = false;      // the other name is a symbolic link
  };
  const Bytes img = image_file(3, 2, {1, 2, 3, 4, 5, 6});
  const std::vector<Case> cases{
      {"X.DIB", "X.DIB", nullptr},
      {"x.rle", "x.rle", nullptr},
      {"hard link", "pic.bmp", [&] { fs::create_hard_link(dir / "pic.bmp", dir / "PIC.RLE"); }},
      {"symbolic link", "pic.bmp", [&] { fs::create_symlink("pic.bmp", dir / "PIC.DIB"); }, true},
      {"symbolic link to the output", "pic.bmp",
       [&] {
         // The data moves to the output name first and the input name then becomes the link, the
         // reverse of the case before.
         fs::rename(dir / "pic.bmp", dir / "PIC.DIB");
         fs::create_symlink("PIC.DIB", dir / "pic.bmp");
       },
       true},
  };
  for (const auto& c : cases) {
    if (c.symbolic && !testing_support::runs_here(testing_support::Needs::symbolic_links, c.name)) continue;
    for (const auto& e : fs::directory_iterator(dir.path())) fs::remove_all(e.path());
    // The input must exist before the callback runs, because a hard link needs an existing file
    // and the last case renames it.
    write_file(dir / (c.link ? std::string("pic.bmp") : c.arg), img);
    if (c.link) c.link();
    // Taken after linking, so the comparison covers the extra name as well as the data file.
    const auto before = dir.listing();
    sys.out.clear();
    EXPECT_EQ(run({"1", c.arg}), 1) << c.name;
    EXPECT_EQ(sys.out, "\nInput file is one of the output files") << c.name;
    EXPECT_EQ(read_file(dir / c.arg), img) << c.name;
    EXPECT_EQ(dir.listing(), before) << c.name;
  }
}

// A platform that notes how the outputs take their names, and what the
// folder holds under both output names after each step: what a run stopped
// at that moment leaves, and what a reader sees meanwhile.
class WatchedCommits : public testing_support::TestSystem {
public:
  int commit(platform::Handle h) override {
    // The real step runs first, so the snapshot shows the folder after it, and its result is
    // passed on unchanged.
    const int result = TestSystem::commit(h);
    seen.push_back({read_file("PIC.RLE"), read_file("PIC.DIB"), false});
    return result;
  }
  int commit_both(platform::Handle first, platform::Handle second) override {
    const int result = TestSystem::commit_both(first, second);
    seen.push_back({read_file("PIC.RLE"), read_file("PIC.DIB"), true});
    return result;
  }
  struct Folder {
    Bytes rle, dib;        // the whole files under both names
    bool together = false; // after a step that placed two outputs
  };
  // One entry per call of either override, in call order. A single commit_both leaves one entry,
  // while two separate commits would leave two.
  std::vector<Folder> seen;
};

TEST_F(KorvaneCli, BothOutputsTakeTheirNamesInOneStep) {
  // The earlier outputs differ from the new ones in every byte.
  const Bytes earlier_rle = image_file(3, 2, Bytes(6, 200)), earlier_dib = image_file(3, 2, Bytes(6, 201));
  write_file(dir / "pic.bmp", image_file(3, 2, {1, 2, 3, 4, 5, 6}));
  write_file(dir / "PIC.RLE", earlier_rle);
  write_file(dir / "PIC.DIB", earlier_dib);
  WatchedCommits watched;
  // Called directly because the fixture's run() is tied to sys, and this run has to go through the
  // watching system.
  ASSERT_EQ(testing_support::run_tool(korvane::run, watched, "korvane", {"1", "pic.bmp"}), 0);
  const Bytes new_rle = read_file(dir / "PIC.RLE"), new_dib = read_file(dir / "PIC.DIB");
  // If an output equalled its earlier version, the snapshot could not tell whether the new file
  // was in place yet.
  ASSERT_NE(new_rle, earlier_rle);
  ASSERT_NE(new_dib, earlier_dib);
  // No moment between two commits shows the new edge map beside the earlier
  // smoothed image: both take their names in one step.
  ASSERT_EQ(watched.seen.size(), 1u) << "the outputs take their names one after the other";
  EXPECT_TRUE(watched.seen[0].together);
  EXPECT_EQ(watched.seen[0].rle, new_rle);
  EXPECT_EQ(watched.seen[0].dib, new_dib);
}

} // namespace
