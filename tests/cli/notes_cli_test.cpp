// The notes on files made by other programs, through the built tools: each
// file gets its line on standard error, and nothing else changes: standard
// output, the status and every byte of every file are those of a run with
// the notes silenced.
#include "standard_fixtures.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using namespace testing_support;

// A w x h record over a file of the given length, its pixels a ramp.
Bytes file_of(int32_t w, int32_t h, std::size_t length) {
  // The length counts the header, so the pixel bytes are what remains of it, whatever w x h says:
  // 6 x 3 with 1078 + 24 bytes holds 24 pixel bytes where 18 would do, which is how a padded file
  // is made. A length below the header size would wrap round in the unsigned subtraction, so
  // shorter files are built as plain Bytes.
  return image_file(w, h, ramp(length - bmp::kHeaderSize, 3, 5));
}

// Takes the record by value and hands back the changed copy. The pixel bytes that follow are not
// encoded to match: the field alone brings on the note, 1 for RLE8 and 3 for bit fields.
bmp::Record with_compression(bmp::Record h, int32_t compression) {
  h.compression = compression;
  return h;
}

// Offset 28 is the bits-per-pixel field: 14 bytes of file header, then 14 into the info header.
// Palette and pixel bytes stay those of the 8-bit file.
Bytes with_depth(Bytes file, uint32_t depth) {
  standard_fixtures::put16(file, 28, depth);
  return file;
}

using standard_fixtures::HeaderKind;

// A 64 x 64 file of another kind, uncompressed, as other programs write it.
Bytes other_file(HeaderKind kind, unsigned depth, unsigned entries, uint32_t colours_field) {
  standard_fixtures::Picture p{64, 64, ramp(std::size_t{64} * 64, 0, 1), entries};
  // Keeps each index inside the palette: with 16 entries 17 becomes 1, with 252 entries 255
  // becomes 3. Entries must not be 0.
  for (uint8_t& px : p.pixels) px = static_cast<uint8_t>(px % entries);
  return standard_fixtures::make_file(kind, depth, standard_fixtures::Compression::none, false, p,
                                      colours_field);
}

// Counting from 1000 keeps the names equally long, so their alphabetical order is the order of i:
// 130 files run from f1000.bmp to f1129.bmp, two more than the 128 a batch takes.
std::map<std::string, Bytes> many_files(int n) {
  std::map<std::string, Bytes> files;
  for (int i = 0; i < n; ++i) files["f" + std::to_string(1000 + i) + ".bmp"] = file_of(2, 2, 1078 + 4);
  return files;
}

// Keys are paths relative to dir, so that two scratch folders in different places compare equal
// when they hold the same files with the same bytes. Folders themselves are left out.
std::map<std::string, Bytes> contents(const fs::path& dir) {
  std::map<std::string, Bytes> files;
  for (const auto& e : fs::recursive_directory_iterator(dir))
    if (e.is_regular_file()) files[fs::relative(e.path(), dir).string()] = read_file(e.path());
  return files;
}

TEST(NotesCli, EachFileGetsItsLineAndNothingElseChanges) {
  // The tail shared by the rows with a padded 6 x 3 file. A row of 6 bytes rounds up to 8, the
  // next multiple of 4, so the file holds 24 pixel bytes and not 18.
  const std::string padded_6 =
      ": rows look padded to 8 bytes, as other programs write them, but are read as "
      "6-byte rows (the width): the result will look sheared; --layout=standard reads them as padded rows\n";
  // Each row is one command, its input files and the exact text expected on standard error. The
  // numbers in the notes follow from the files: offset 1062 is 14 + 40 + 252 x 4, and height -2
  // has the low 16 bits 65534. In os2.bmp the 16-bit width and height, both 64, read as one 32-bit
  // width give 64 x 65536 + 64 = 4194368; planes 1 and depth 8 give the height 8 x 65536 + 1 =
  // 524289.
  const struct {
    std::string tool;
    std::vector<std::string> args;
    std::map<std::string, Bytes> files; // in the folder in/
    std::string err;
    bool makes_output = true;
  } rows[] = {
      {"korvane",
       {"1", "in/pad.bmp"},
       {{"pad.bmp", file_of(6, 3, 1078 + 8 * 3)}},
       "korvane: in/pad.bmp" + padded_6},
      {"korvane",
       {"1", "in/top.bmp"},
       {{"top.bmp", file_of(4, -2, 1078 + 4 * 2)}},
       "korvane: in/top.bmp: height -2 (a top-down image) is taken by its low 16 bits as 65534 rows\n"},
      // Each input named as typed; only the padded one gets a note.
      {"talven",
       {"in/a.bmp", "in/b.bmp", "t.bmp"},
       {{"a.bmp", file_of(6, 3, 1078 + 8 * 3)}, {"b.bmp", file_of(6, 3, 1078 + 6 * 3)}},
       "talven: in/a.bmp" + padded_6},
      {"talven",
       {"in/a.bmp", "in/b.bmp", "t.bmp"},
       {{"a.bmp", file_of(2, -1, 1080)}, {"b.bmp", file_of(2, -1, 1080)}},
       "talven: in/a.bmp: height -1 (a top-down image) is taken by its low 16 bits as 65535 rows\n"
       "talven: in/b.bmp: height -1 (a top-down image) is taken by its low 16 bits as 65535 rows\n"},
      // One batch: each file passed over says why, the padded one is turned
      // with its note, the plain one in silence.
      {"mirtok",
       {"R", "in/*.bmp", "out"},
       {{"a_pad.bmp", file_of(6, 3, 1078 + 8 * 3)},
        {"b_top.bmp", file_of(4, -2, 1078 + 4 * 2)},
        {"c_big.bmp", file_of(300, 300, 1078 + 300 * 300)},
        {"d_short.bmp", Bytes(100, 7)},
        {"e_many.bmp", file_of(300, 300, 2000)},
        {"f_plain.bmp", file_of(6, 3, 1078 + 6 * 3)}},
       "mirtok: in/a_pad.bmp" + padded_6 +
           "mirtok: in/b_top.bmp: passed over: negative height -2 (a top-down image)\n"
           "mirtok: in/c_big.bmp: passed over: 91078 bytes, longer than 66614 (a 1078-byte header and 65536 "
           "pixels)\n"
           "mirtok: in/d_short.bmp: passed over: 100 bytes, shorter than a 1078-byte header\n"
           "mirtok: in/e_many.bmp: passed over: 300 x 300 is 90000 pixels, more than 65536\n"},
      // Files other programs write.
      {"korvane",
       {"1", "in/rle.bmp"},
       {{"rle.bmp", image_file(with_compression(make_header(6, 3), 1), ramp(20, 1, 1))}},
       "korvane: in/rle.bmp: compression RLE8: the stored bytes are read as pixels, so the result will be "
       "garbage; --layout=standard decodes it\n"},
      {"talven",
       {"in/a.bmp", "in/b.bmp", "t.bmp"},
       {{"a.bmp", file_of(6, 3, 1078 + 6 * 3)},
        {"b.bmp", image_file(with_compression(make_header(6, 3), 3), ramp(18, 1, 1))}},
       "talven: in/b.bmp: compression bit fields: the stored bytes are read as pixels, so the result will be "
       "garbage; --layout=standard does not read it either (a compression not read here (bit fields))\n"},
      {"korvane",
       {"1", "in/p252.bmp"},
       {{"p252.bmp", other_file(HeaderKind::info_40, 8, 252, 252)}},
       "korvane: in/p252.bmp: refused: data offset 1062: a palette of 252 colours; --layout=standard reads "
       "it\n",
       false},
      {"korvane",
       {"1", "in/v5.bmp"},
       {{"v5.bmp", other_file(HeaderKind::v5_124, 8, 256, 0)}},
       "korvane: in/v5.bmp: refused: data offset 1162 behind a 124-byte V5 header; --layout=standard reads "
       "it\n",
       false},
      {"talven",
       {"in/a.bmp", "in/b.bmp", "t.bmp"},
       {{"a.bmp", with_depth(file_of(6, 3, 1078 + 6 * 3), 24)}, {"b.bmp", file_of(6, 3, 1078 + 6 * 3)}},
       "talven: in/a.bmp: refused: 24 bits per pixel: not an indexed image; --layout=standard does not read "
       "it "
       "either (not an indexed image (16, 24 or 32 bits per pixel))\n",
       false},
      {"mirtok",
       {"V", "in/*.bmp", "out"},
       {{"f4.bmp", other_file(HeaderKind::info_40, 4, 16, 0)},
        {"os2.bmp", other_file(HeaderKind::os2_core_12, 8, 256, 0)}},
       "mirtok: in/f4.bmp: data offset 118: a palette of 16 colours, 4 bits per pixel: turned as if the "
       "pixels "
       "were 8-bit and began at offset 1078; --layout=standard reads it\n"
       "mirtok: in/os2.bmp: passed over: a 12-byte OS/2 1.x header, 64 x 64, 8 bits per pixel, compression "
       "none, pixel data at offset 794, read at a 40-byte header's offsets as 4194368 x 524289 is "
       "2199061004352 pixels, more than 65536\n"},
      {"mirtok",
       {"H", "in/*.bmp", "out"},
       many_files(130),
       "mirtok: in/*.bmp: 2 more files match, passed over: "
       "a batch takes at most 128 files\n"},
  };
  for (const auto& row : rows) {
    const std::string what = row.tool + " " + row.args.back();
    // Fresh folders for each row, filled alike before either run, so whatever differs afterwards
    // comes from the runs. One folder for both would let the second run find the first one's
    // output.
    Scratch noted;
    Scratch quiet;
    for (const Scratch* dir : {&noted, &quiet}) {
      fs::create_directory(*dir / "in");
      for (const auto& [name, bytes] : row.files) write_file(*dir / "in" / name, bytes);
    }
    // Both runs get the same relative arguments, so folder names cannot make their output differ;
    // BMPTOOLS_QUIET is the one setting that changes between them.
    const Outcome with =
        run_binary(tool_path(row.tool), row.args, noted.path(), {{"BMPTOOLS_QUIET", std::nullopt}});
    const Outcome without =
        run_binary(tool_path(row.tool), row.args, quiet.path(), {{"BMPTOOLS_QUIET", "1"}});
    // The whole text is compared, so a note too many fails as well as a missing one: the unpadded
    // in/b.bmp beside a padded in/a.bmp must stay unmentioned.
    EXPECT_EQ(with.err, on_console(row.err)) << what;
    EXPECT_EQ(without.err, "") << what;
    // The two statuses are compared with each other, not with a fixed value, since the table holds
    // refused inputs as well as accepted ones.
    EXPECT_EQ(with.status, without.status) << what;
    EXPECT_EQ(with.out, without.out) << what;
    EXPECT_EQ(contents(noted.path()), contents(quiet.path())) << what;
    // Equal folders would also result if both runs did nothing, so the files are counted too. A
    // korvane row starts with one file and must end with more, while a refused one must still have
    // exactly one, with no partial output beside it.
    if (row.makes_output)
      EXPECT_GT(contents(noted.path()).size(), row.files.size()) << what << ": some output made";
    else
      EXPECT_EQ(contents(noted.path()).size(), row.files.size()) << what << ": no output made";
  }
}

} // namespace
