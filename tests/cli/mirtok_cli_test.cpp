// The rotation tool end to end: command line, the search, the batch, the size
// and name rules, and the guards that keep every file's result its own.
#include "mirtok.hpp"
#include "pass/bands.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <random>
#include <string>
#include <system_error>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// The usage screen is compared as a whole, so a changed space or line end fails the tests that use
// it.
const std::string kUsage = " MIRTOK.EXE - program for a rotate the image in a 256-colours\n"
                           " BMP-file; valid image size not more of 65536 pixels.\n"
                           " Usage: mirtok option filename targetext\n"
                           "        Option is:\n"
                           "               `L` - left\n"
                           "               `R` - right\n"
                           "               `H` - horizontal\n"
                           "               `V` - vertical\n"
                           "\n"
                           " If in a filename there are symbols `*` or `?`, the operation is\n"
                           " made with all files, satisfying specified to this mask of search,\n"
                           " `targetext` - extension for output files (`bmp`,`dib`,`rle`).\n"
                           " Release of 05/04/01, 01:00:00, size 19612 bytes.\n";

// A quarter turn clockwise, straight from its definition: target row i,
// column j takes source row j, column w - 1 - i.
Bytes turned_right(const Bytes& p, std::size_t w, std::size_t h) {
  Bytes out(p.size());
  // The result has w rows of h pixels, hence i * h + j. For 3 x 2 pixels stored as defabc, row 0
  // takes column 2 (f, c), row 1 column 1 (e, b) and row 2 column 0 (d, a): fcebda. A BMP stores
  // its bottom row first, which is why this index order is clockwise on the screen.
  for (std::size_t i = 0; i < w; ++i)
    for (std::size_t j = 0; j < h; ++j) out[i * h + j] = p[j * w + (w - 1 - i)];
  return out;
}

// An image file of w x h with random pixels; returns the pixels.
Bytes put_image(const fs::path& p, int32_t w, int32_t h, unsigned seed) {
  // Each side is widened before the multiplication. Both must be non-negative, since a negative
  // one would become a huge size.
  Bytes px = random_pixels(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), seed);
  write_file(p, image_file(w, h, px));
  return px;
}

// Every field distinct, the pixel offset and sizes deliberately wrong: all
// of it must come through, only the width and height exchanged by a quarter turn.
bmp::Record odd_header(int32_t w, int32_t h) {
  bmp::Record hd = make_header(w, h);
  hd.file_size = 12345;
  hd.reserved = 0x01020304;
  hd.data_offset = 2000;
  hd.info_size = 41;
  hd.bits_per_pixel = 24;
  hd.compression = 1;
  hd.image_size = 777;
  for (std::size_t i = 0; i < hd.resolution_and_counts.size(); ++i)
    hd.resolution_and_counts[i] = static_cast<uint8_t>(0xA0 + i);
  // The product is cut to a byte, so entry 9 holds 279 - 256 = 23. As 31 is odd, no value repeats
  // within 256 consecutive bytes, and a shifted palette is noticed.
  for (std::size_t i = 0; i < hd.palette.size(); ++i) hd.palette[i] = static_cast<uint8_t>(i * 31);
  return hd;
}

// The header expected after L or R. The record is taken by value, so the exchange does not reach
// the caller's copy.
Bytes swapped_header(bmp::Record hd) {
  std::swap(hd.width, hd.height);
  const auto rec = bmp::encode(hd);
  return Bytes(rec.begin(), rec.end());
}

// The header expected after H or V, which leave the sides as they are.
Bytes header_bytes(const bmp::Record& hd) {
  const auto rec = bmp::encode(hd);
  return Bytes(rec.begin(), rec.end());
}

// Runs the tool inside the test process. What it prints gathers in sys.out over several runs, so a
// test that checks each run by itself has to clear it first.
class MirtokCli : public ::testing::Test {
protected:
  int run(const std::vector<std::string>& args) { return run_tool(mirtok::run, sys, "mirtok", args); }
  Scratch dir;
  TestSystem sys;
};

TEST(MirtokBinary, UsageScreenForTwoAndFourArguments) {
  Scratch dir;
  write_file(dir / "PIC.BMP", image_file(2, 2, {1, 2, 3, 4}));
  // Two, four and no arguments are all a wrong count, which shows the screen with status 0. An
  // unknown option letter among three arguments ends with 1 instead.
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"R", "*.BMP"}, {"R", "*.BMP", "dib", "more"}, {}}) {
    const Outcome o = run_binary(tool_path("mirtok"), args, dir.path());
    EXPECT_EQ(o.status, 0) << args.size();
    EXPECT_EQ(o.out, on_console(kUsage)) << args.size();
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"PIC.BMP"});
  }
}

TEST(MirtokBinary, TurnsABatchAndEndsWithStatusZero) {
  Scratch dir;
  // Neither image is square, so sides left unexchanged or a wrong row length would show in the
  // results.
  const Bytes a = put_image(dir / "a.bmp", 3, 2, 1);
  const Bytes b = put_image(dir / "B.BMP", 5, 7, 2);
  // The lower-case mask has to find B.BMP too, since matching ignores case.
  const Outcome o = run_binary(tool_path("mirtok"), {"R", "*.bmp", "dib"}, dir.path());
  EXPECT_EQ(o.status, 0);
  EXPECT_EQ(o.out, "");
  // The names compare by byte value, so upper-case ones come before a.bmp.
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"A.dib", "B.BMP", "B.dib", "a.bmp"}));
  // Width and height exchanged; every other field of the 3 x 2 header is that of a 2 x 3 one.
  EXPECT_EQ(read_file(dir / "A.dib"), image_file(make_header(2, 3), turned_right(a, 3, 2)));
  EXPECT_EQ(pixels_of(read_file(dir / "B.dib")), turned_right(b, 5, 7));
}

TEST_F(MirtokCli, InvalidOptionShowsUsageAndTouchesNoFile) {
  put_image(dir / "PIC.BMP", 2, 2, 1);
  // An output from earlier, with contents of its own: the listing alone would not show that it had
  // been overwritten.
  write_file(dir / "PIC.dib", {9, 9, 9});
  // The empty option has no first letter at all, and in -R the first character is the dash, so
  // neither counts as R.
  for (const char* opt : {"X", "", "1", "-R"}) {
    sys.out.clear();
    EXPECT_EQ(run({opt, "*.BMP", "dib"}), 1) << opt;
    EXPECT_EQ(sys.out, kUsage) << opt;
  }
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"PIC.BMP", "PIC.dib"}));
  EXPECT_EQ(read_file(dir / "PIC.dib"), (Bytes{9, 9, 9}));
}

TEST_F(MirtokCli, OnlyTheFirstLetterOfTheOptionCountsInEitherCase) {
  const Bytes px = put_image(dir / "PIC.BMP", 4, 3, 1);
  // The upper-case run leaves PIC.up as the reference. Each other spelling then writes PIC.lo over
  // the one before, and is compared with it.
  ASSERT_EQ(run({"R", "PIC.BMP", "up"}), 0);
  for (const char* opt : {"r", "right", "Rx"}) {
    ASSERT_EQ(run({opt, "pic.bmp", "lo"}), 0) << opt;
    EXPECT_EQ(read_file(dir / "PIC.lo"), read_file(dir / "PIC.up")) << opt;
  }
  EXPECT_EQ(pixels_of(read_file(dir / "PIC.up")), turned_right(px, 4, 3));
  EXPECT_EQ(sys.out, "");
}

// A turn in place of a file that this layout reads otherwise than its writer
// meant would put the misreading where the file was: such a file is left as
// it is, with a line that says so whatever BMPTOOLS_QUIET says, and the batch
// ends with status 1. A turn to new names still writes them.
TEST_F(MirtokCli, AFileThisLayoutMisreadsIsNotTurnedInPlace) {
  const auto with = [](auto change) {
    bmp::Record h = make_header(3, 2);
    change(h);
    return image_file(h, Bytes(6, 5));
  };
  const Bytes padded = image_file(make_header(3, 2), Bytes(8, 5)); // rows of 4 bytes, as other programs write
  const Bytes rle8 = with([](bmp::Record& h) { h.compression = 1; });
  const Bytes four_bits = with([](bmp::Record& h) { h.bits_per_pixel = 4; });
  const Bytes offset = with([](bmp::Record& h) { h.data_offset = 1062; });
  const Bytes good = image_file(3, 2, {1, 2, 3, 4, 5, 6});
  for (const char* quiet : {"", "1"}) {
    SCOPED_TRACE(quiet);
    for (const auto& [name, bytes] : {std::pair{"A.BMP", padded},
                                      {"B.BMP", rle8},
                                      {"C.BMP", four_bits},
                                      {"D.BMP", offset},
                                      {"E.BMP", good}})
      write_file(dir / name, bytes);
    sys.out.clear();
    sys.env["BMPTOOLS_QUIET"] = quiet;
    EXPECT_EQ(run({"R", "*.BMP", "BMP"}), 1);
    EXPECT_EQ(sys.out, "\nNot turned in place, as this layout misreads it (nothing written): A.BMP\n"
                       "\nNot turned in place, as this layout misreads it (nothing written): B.BMP\n"
                       "\nNot turned in place, as this layout misreads it (nothing written): C.BMP\n"
                       "\nNot turned in place, as this layout misreads it (nothing written): D.BMP\n");
    EXPECT_EQ(read_file(dir / "A.BMP"), padded);
    EXPECT_EQ(read_file(dir / "B.BMP"), rle8);
    EXPECT_EQ(read_file(dir / "C.BMP"), four_bits);
    EXPECT_EQ(read_file(dir / "D.BMP"), offset);
    EXPECT_EQ(read_file(dir / "E.BMP"),
              image_file(make_header(2, 3), turned_right(Bytes{1, 2, 3, 4, 5, 6}, 3, 2)));
  }
  sys.out.clear();
  EXPECT_EQ(run({"R", "*.BMP", "dib"}), 0);
  EXPECT_EQ(sys.out, "");
  EXPECT_EQ(dir.listing().size(), 10u);
}

TEST_F(MirtokCli, NothingFoundIsAnAccessError) {
  fs::create_directory(dir / "SUB.BMP");
  write_file(dir / ".HIDDEN.BMP", image_file(1, 1, {1}));
  write_file(dir / "PIC.TXT", image_file(1, 1, {1}));
  // Each mask fails in its own way: the first meets only a directory and a hidden file, the second
  // matches no name, the third names a folder that does not exist, and the last names a directory
  // exactly.
  for (const char* mask : {"*.BMP", "nothing", "missing/*.BMP", "SUB.BMP"}) {
    sys.out.clear();
    EXPECT_EQ(run({"R", mask, "dib"}), 1) << mask;
    EXPECT_EQ(sys.out, "\nAccess error\n") << mask;
  }
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{".HIDDEN.BMP", "PIC.TXT", "SUB.BMP"}));
}

TEST_F(MirtokCli, HiddenFilesAndDirectoriesAreNotFound) {
  fs::create_directory(dir / "SUB.BMP");
  write_file(dir / ".HIDDEN.BMP", image_file(1, 1, {1}));
  put_image(dir / "PIC.BMP", 2, 2, 1);
  // The bare star fits all three names, yet only PIC.BMP is turned, and the run still counts as a
  // success.
  EXPECT_EQ(run({"H", "*", "out"}), 0);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{".HIDDEN.BMP", "PIC.BMP", "PIC.out", "SUB.BMP"}));
}

// The stem ends at the first dot, so a.b.c with Rle gives A.Rle. The dot comes from the found
// name: PIC has none, so dib is joined on directly as PICdib. Neither part is cut to a fixed
// length.
TEST(MirtokNames, StemUpperCasedExtensionAsTyped) {
  const struct {
    const char* found;
    const char* ext;
    const char* output;
  } rows[] = {
      {"pic.bmp", "dib", "PIC.dib"},
      {"PIC.BMP", "dib", "PIC.dib"},
      {"PIC", "dib", "PICdib"},
      {"a.b.c", "Rle", "A.Rle"},
      {"pic.bmp", "longer", "PIC.longer"},
      {"long_name_of_a_picture.bmp", "x", "LONG_NAME_OF_A_PICTURE.x"},
  };
  for (const auto& row : rows) {
    // A new folder for each row, because the first two rows both produce PIC.dib and an old one
    // would hide a failure.
    Scratch dir;
    TestSystem sys;
    put_image(dir / row.found, 2, 1, 1);
    EXPECT_EQ(run_tool(mirtok::run, sys, "mirtok", {"V", row.found, row.ext}), 0) << row.found;
    EXPECT_TRUE(fs::exists(dir / row.output)) << row.found << " -> " << row.output;
    EXPECT_EQ(dir.listing().size(), 2u) << row.found;
  }
}

// A file is turned if it has from 1078 to 66614 bytes, which is the header plus at most 65536
// pixels, and if its sides are not negative and their product is at most 65536. The signs need a
// check of their own: -256 times -256 is 65536 and would pass as a count.
TEST(MirtokSizes, LengthAndShapeDecideWhetherAFileIsTurned) {
  const struct {
    int32_t px, py;
    std::size_t length; // of the whole file
    bool turned;
  } rows[] = {
      {256, 256, 66614, true},  // exactly 65536 pixels, the most there may be
      {256, 256, 66615, false}, // one byte over the length limit
      {65536, 1, 66614, true},      {1, 65536, 66614, true},
      {4, 4, 1078, true},           // header alone: the pixels are 0
      {4, 4, 1077, false},          // shorter than a header
      {257, 256, 66614, false},     // more pixels than a block holds
      {65536, 65536, 66614, false}, // a count that wraps to 0 in 32 bits
      {-1, 4, 1082, false},         {4, -1, 1082, false},
      {-256, -256, 66614, false},
  };
  for (const auto& row : rows) {
    Scratch dir;
    TestSystem sys;
    // An earlier image in the batch, so that nothing of it may leak into the next.
    put_image(dir / "A.BMP", 256, 256, 7);
    // Starts from the header alone, then is brought to the row's length: filled up with 0x55, or
    // cut to 1077 bytes for the file shorter than a header.
    Bytes file = image_file(row.px, row.py, {});
    file.resize(row.length, 0x55);
    write_file(dir / "B.BMP", file);
    // A file passed over for its size or shape is not an error: the status stays 0 and nothing is
    // printed.
    EXPECT_EQ(run_tool(mirtok::run, sys, "mirtok", {"R", "*.BMP", "out"}), 0);
    EXPECT_EQ(sys.out, "");
    const std::string shape =
        std::to_string(row.px) + "x" + std::to_string(row.py) + ", " + std::to_string(row.length) + " bytes";
    ASSERT_EQ(fs::exists(dir / "B.out"), row.turned) << shape;
    if (!row.turned) continue;
    const Bytes out = read_file(dir / "B.out");
    const std::size_t n = static_cast<std::size_t>(row.px) * static_cast<std::size_t>(row.py);
    // The expected source pixels are what the file holds, filled up with zeros to the full count.
    // The 4 x 4 file of 1078 bytes holds none, so all 16 are 0.
    Bytes pixels = pixels_of(file);
    pixels.resize(n, 0);
    EXPECT_EQ(header_of(out), swapped_header(make_header(row.px, row.py))) << shape;
    EXPECT_EQ(pixels_of(out),
              turned_right(pixels, static_cast<std::size_t>(row.px), static_cast<std::size_t>(row.py)))
        << shape;
  }
}

TEST_F(MirtokCli, ZeroSideGivesTheHeaderAlone) {
  const struct {
    const char* opt;
    int32_t px, py;
    bool swapped;
  } rows[] = {{"R", 0, 5, true}, {"L", 5, 0, true}, {"H", 0, 5, false}, {"V", 5, 0, false}};
  for (const auto& row : rows) {
    const bmp::Record hd = odd_header(row.px, row.py);
    // Forty bytes follow the header, but with one side 0 the image has no pixels, so none of them
    // may reach the output.
    Bytes file = image_file(hd, random_pixels(40, 3));
    write_file(dir / "Z.BMP", file);
    ASSERT_EQ(run({row.opt, "Z.BMP", "out"}), 0);
    EXPECT_EQ(read_file(dir / "Z.out"), row.swapped ? swapped_header(hd) : header_bytes(hd)) << row.opt;
  }
}

TEST_F(MirtokCli, HeaderKeptExceptSidesExchangedByQuarterTurns) {
  // The header claims 24 bits and a pixel offset of 2000. The tool acts on neither: it still takes
  // one byte a pixel from right behind the header.
  const bmp::Record hd = odd_header(3, 2);
  // The stored rows are def and abc. The x and y lie beyond the 3 * 2 pixels and must be dropped.
  // H reverses each row, giving fedcba, and V exchanges the rows, giving abcdef.
  write_file(dir / "W.BMP", image_file(hd, {'d', 'e', 'f', 'a', 'b', 'c', 'x', 'y'}));
  const struct {
    const char* opt;
    Bytes header;
    std::string pixels;
  } rows[] = {{"R", swapped_header(hd), "fcebda"},
              {"L", swapped_header(hd), "adbecf"},
              {"H", header_bytes(hd), "fedcba"},
              {"V", header_bytes(hd), "abcdef"}};
  for (const auto& row : rows) {
    ASSERT_EQ(run({row.opt, "W.BMP", "out"}), 0);
    const Bytes out = read_file(dir / "W.out");
    EXPECT_EQ(header_of(out), row.header) << row.opt;
    EXPECT_EQ(pixels_of(out), Bytes(row.pixels.begin(), row.pixels.end())) << row.opt;
  }
}

TEST_F(MirtokCli, ShortInputLacksOnlyZeros) {
  // A full image for the same batch: if its pixels stayed in memory, the eleven that B.BMP lacks
  // would come out as 0xAA.
  write_file(dir / "A.BMP", image_file(4, 4, Bytes(16, 0xAA)));
  write_file(dir / "B.BMP", image_file(4, 4, {1, 2, 3, 4, 5}));
  ASSERT_EQ(run({"V", "*.BMP", "out"}), 0);
  // B's rows are 1234, 5000, 0000 and 0000 once filled up. V writes them in the opposite order, so
  // the zeros come first.
  EXPECT_EQ(pixels_of(read_file(dir / "B.out")), (Bytes{0, 0, 0, 0, 0, 0, 0, 0, 5, 0, 0, 0, 1, 2, 3, 4}));
}

TEST_F(MirtokCli, AtMost128NamesTheFirstInOrder) {
  std::vector<std::string> expected;
  // Created from the highest number down, so taking the first 128 made would give a different set
  // from the first 128 by name.
  for (int i = 199; i >= 0; --i) {
    // Three digits throughout, as in F007, make the order of the names that of the numbers.
    const std::string stem =
        "F" + std::string(i < 100 ? "0" : "") + std::string(i < 10 ? "0" : "") + std::to_string(i);
    write_file(dir / (stem + ".bmp"), image_file(1, 1, {static_cast<uint8_t>(i)}));
    if (i < 128) expected.push_back(stem + ".out");
  }
  // The 72 files beyond the limit are left out without an error: the status is still 0.
  ASSERT_EQ(run({"H", "f*.BMP", "out"}), 0);
  std::vector<std::string> outputs;
  for (const auto& n : dir.listing())
    if (n.ends_with(".out")) outputs.push_back(n);
  // The names were collected from F127 down to F000, while the listing comes in ascending order.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(outputs, expected);
}

TEST_F(MirtokCli, MaskWithAFolderReadsThereAndWritesHere) {
  fs::create_directory(dir / "in");
  const Bytes px = put_image(dir / "in" / "pic.bmp", 3, 5, 4);
  write_file(dir / "pic.bmp", image_file(1, 1, {0})); // a namesake here must not be read
  const std::string long_folder(100, 'f');            // a mask longer than any fixed name buffer
  fs::create_directory(dir / long_folder);
  fs::copy_file(dir / "in" / "pic.bmp", dir / long_folder / "pic.bmp");
  // The second mask differs from the real names in case, in its folder part as well as its file
  // part.
  const std::vector<std::string> masks{"in/*.bmp", "IN/PIC.BMP", "./in/p?c.*", long_folder + "/*.bmp"};
  for (const std::string& mask : masks) {
    // Removed before each run, so that the output of the mask before cannot pass for this one's.
    fs::remove(dir / "PIC.dib");
    ASSERT_EQ(run({"R", mask, "dib"}), 0) << mask;
    EXPECT_EQ(pixels_of(read_file(dir / "PIC.dib")), turned_right(px, 3, 5)) << mask;
  }
  const std::vector<std::string> in_folder{"pic.bmp"};
  std::vector<std::string> listed;
  // The source folder must still hold its one image and no output.
  for (const auto& e : fs::directory_iterator(dir / "in")) listed.push_back(e.path().filename().string());
  EXPECT_EQ(listed, in_folder);
}

TEST_F(MirtokCli, TurnInPlace) {
  const Bytes px = put_image(dir / "PIC.BMP", 256, 256, 5);
  const auto perms = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  fs::permissions(dir / "PIC.BMP", perms);
  ASSERT_EQ(run({"R", "PIC.BMP", "bmp"}), 0);
  // The typed extension asks for PIC.bmp, yet the one file left is PIC.BMP: the existing file was
  // replaced under its own spelling, with nothing left beside it.
  EXPECT_EQ(dir.listing(), std::vector<std::string>{"PIC.BMP"});
  if (runs_here(Needs::permission_bits, "the permission bits kept")) {
    EXPECT_EQ(fs::status(dir / "PIC.BMP").permissions(), perms);
  }
  const Bytes out = read_file(dir / "PIC.BMP");
  EXPECT_EQ(out.size(), 66614u);
  EXPECT_EQ(pixels_of(out), turned_right(px, 256, 256));
}

// A file marked read-only is not replaced, an earlier output or the input of
// a turn in place alike; the batch goes on.
TEST_F(MirtokCli, ReadOnlyFileIsNotReplaced) {
  put_image(dir / "A.BMP", 2, 2, 1);
  put_image(dir / "B.BMP", 2, 2, 2);
  write_file(dir / "A.out", {1, 2, 3});
  // A.out stands for an earlier output and B.BMP for an input. Reading B.BMP is still allowed, so
  // the first run can make B.out from it.
  for (const char* name : {"A.out", "B.BMP"}) fs::permissions(dir / name, fs::perms::owner_read);
  const Bytes b = read_file(dir / "B.BMP");
  EXPECT_EQ(run({"H", "?.BMP", "out"}), 1);
  EXPECT_EQ(run({"H", "B.BMP", "BMP"}), 1);
  // sys.out is not cleared between the two runs, so it holds one message from each.
  EXPECT_EQ(sys.out, "\nCannot write A.out\n\nCannot write B.BMP\n");
  EXPECT_EQ(read_file(dir / "A.out"), (Bytes{1, 2, 3}));
  EXPECT_EQ(read_file(dir / "B.BMP"), b);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"A.BMP", "A.out", "B.BMP", "B.out"}));
}

TEST_F(MirtokCli, OutputNeverReplacesAnotherInput) {
  // A.BMP's output would be A.DIB, itself a found input: refused. A.DIB's
  // own output is A.DIB again: a turn in place, allowed.
  const Bytes a = image_file(2, 1, {1, 2});
  write_file(dir / "A.BMP", a);
  write_file(dir / "A.DIB", image_file(2, 1, {3, 4}));
  // One refused output makes the status 1, although A.DIB is still turned, its pixels 3, 4
  // becoming 4, 3.
  EXPECT_EQ(run({"H", "A.*", "DIB"}), 1);
  EXPECT_EQ(sys.out, "\nOutput would replace another input: A.DIB\n");
  EXPECT_EQ(read_file(dir / "A.BMP"), a);
  EXPECT_EQ(read_file(dir / "A.DIB"), image_file(2, 1, {4, 3}));

  // Outputs that are links into inputs: into the file's own input under
  // another name, and into another input.
  write_file(dir / "B.BMP", image_file(1, 1, {5}));
  write_file(dir / "C.BMP", image_file(1, 1, {6}));
  // B.OUT and B.BMP are now one file under two names. Unlike a turn in place under the input's own
  // name, this is refused.
  fs::create_hard_link(dir / "B.BMP", dir / "B.OUT");
  std::string refused = "\nOutput would replace another input: B.OUT\n";
  if (runs_here(Needs::symbolic_links, "the symbolic link C.OUT")) {
    fs::create_symlink("B.BMP", dir / "C.OUT");
    // The second refusal is expected only where the link could be made, since without it C.OUT is
    // an ordinary new output.
    refused += "\nOutput would replace another input: C.OUT\n";
  }
  const Bytes b = read_file(dir / "B.BMP"), c = read_file(dir / "C.BMP");
  sys.out.clear();
  EXPECT_EQ(run({"H", "?.BMP", "OUT"}), 1);
  EXPECT_EQ(sys.out, refused);
  EXPECT_EQ(read_file(dir / "A.BMP"), a);
  EXPECT_EQ(read_file(dir / "B.BMP"), b);
  EXPECT_EQ(read_file(dir / "C.BMP"), c);
  // A.BMP has no such link, so its output is written in the same run that refuses the others.
  EXPECT_EQ(read_file(dir / "A.OUT"), image_file(2, 1, {2, 1}));
}

// Platforms on which B.BMP, found by the search, cannot be opened: refused,
// or removed by someone else between the search and the open.
class UnreadableSystem : public TestSystem {
public:
  // Only this one name fails to open; other names go to the real file system.
  platform::Handle open_read(const std::string& name) override {
    return name == "B.BMP" ? platform::kBadHandle : TestSystem::open_read(name);
  }
};
class VanishingFile : public TestSystem {
public:
  int16_t first_match(const std::string& mask, platform::SearchState& st) override {
    // The search must come first: if B.BMP were removed before it, the file would not be found and
    // there would be no failed open to report.
    const int16_t r = TestSystem::first_match(mask, st);
    fs::remove("B.BMP");
    return r;
  }
};

TEST(MirtokFaults, InputThatCannotBeOpenedIsReportedAndTheBatchGoesOn) {
  UnreadableSystem refused;
  VanishingFile gone;
  // The casts give both list entries the same pointer type, without which the list's type cannot
  // be deduced.
  for (TestSystem* sys : {static_cast<TestSystem*>(&refused), static_cast<TestSystem*>(&gone)}) {
    const std::string what = sys == &refused ? "refused" : "gone";
    Scratch dir;
    for (const char* n : {"A.BMP", "B.BMP", "C.BMP"}) put_image(dir / n, 2, 3, 1);
    // The status remembers B's failure even though C.BMP, after it, is turned.
    EXPECT_EQ(run_tool(mirtok::run, *sys, "mirtok", {"R", "*.BMP", "out"}), 1) << what;
    EXPECT_EQ(sys->out, "\nCannot read B.BMP\n") << what;
    std::vector<std::string> left{"A.BMP", "A.out", "B.BMP", "C.BMP", "C.out"};
    // In the second case B.BMP itself is missing afterwards. In neither case may a B.out have been
    // started.
    if (sys == &gone) std::erase(left, "B.BMP");
    EXPECT_EQ(dir.listing(), left) << what;
  }
}

// What a batch shows and leaves: its status, its text, and every file there.
struct BatchResult {
  int status = -1;
  std::string out, err;
  std::map<std::string, Bytes> files;
  friend bool operator==(const BatchResult&, const BatchResult&) = default;
};

// The files a batch of mixed cases starts from: images of many sizes, and
// files that are passed over, fail, or whose outputs would replace an
// input, an output or a read-only file.
void mixed_batch(const fs::path& dir) {
  for (int i = 0; i < 40; ++i)
    put_image(dir / ("p" + std::to_string(10 + i) + ".bmp"), 1 + i % 7, 1 + i % 5, static_cast<unsigned>(i));
  write_file(dir / "q1.bmp", Bytes(10, 'B'));                                // too short, not a BMP
  write_file(dir / "q2.bmp", image_file(300, 300, random_pixels(90000, 7))); // more than 65536 pixels
  write_file(dir / "q3.bmp", image_file(make_header(3, 2), Bytes(8, 5)));    // padded rows: misread
  put_image(dir / "q3.a.bmp", 4, 4, 3);                                      // the same stem as q3.bmp
  put_image(dir / "q4.bmp", 4, 4, 4); // rows of 4 bytes: read by either layout
  write_file(dir / "Q4.out", {1, 2, 3});
  fs::permissions(dir / "Q4.out", fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  for (int i = 0; i < 20; ++i)
    put_image(dir / ("r" + std::to_string(10 + i) + ".bmp"), 2 + i, 3, static_cast<unsigned>(100 + i));
  // Outputs whose places the output just before them changes once it has
  // its name: one whose name differs from it only in case, and links that
  // lead to it (both layouts' names).
  put_image(dir / "CC.BMP", 2, 2, 5);
  put_image(dir / "cc.bmp", 3, 2, 6);
  put_image(dir / "v.bmp", 3, 3, 9);
  put_image(dir / "z.bmp", 2, 4, 7);
  // Where the system lets no test make links (Windows under Wine), the
  // batch goes without them.
  std::error_code no_links;
  fs::create_symlink("V.out", dir / "Z.out", no_links);
  if (!no_links) fs::create_symlink("v.out", dir / "z.out", no_links);
  // Under the switch, with EXT bmp and MASK *: an output that is another found input.
  put_image(dir / "v.old", 2, 2, 8);
}

BatchResult batch_on(const char* threads, const std::vector<std::string>& args) {
  Scratch dir;
  mixed_batch(dir.path());
  TestSystem sys;
  sys.env[bmp::kThreadsVariable] = threads;
  BatchResult r;
  r.status = run_tool(mirtok::run, sys, "mirtok", args);
  r.out = sys.out;
  r.err = sys.err;
  for (const std::string& name : dir.listing())
    r.files[name] = fs::exists(dir / name) ? read_file(dir / name) : Bytes{}; // a link may lead nowhere
  return r;
}

// On several threads, a batch shows, writes and ends exactly as on one:
// every message in found order, every output as one file after another
// makes it, the checks against earlier outputs included.
TEST(MirtokThreads, ABatchOnThreadsIsABatchOnOne) {
  const std::vector<std::vector<std::string>> rows{
      {"R", "*.bmp", "out"},
      {"L", "*.bmp", "bmp"},
      {"--layout=standard", "H", "*.bmp", "out"},
      {"--layout=standard", "V", "*.bmp", "bmp"},
      {"--layout=standard", "R", "*", "bmp"},
  };
  for (const auto& args : rows) {
    SCOPED_TRACE(args[args.size() - 3] + " " + args.back());
    const BatchResult one = batch_on("1", args);
    EXPECT_EQ(one.status, 1);
    EXPECT_NE(one.out + one.err, "");
    for (const char* threads : {"2", "4", "16"}) EXPECT_TRUE(batch_on(threads, args) == one) << threads;
  }
}

} // namespace
