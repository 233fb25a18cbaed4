// The notes on files made by other programs: which files get one, their exact
// wording, and the variable that silences them.
#include "format/notes.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <string>
#include <vector>

namespace {

using notes::PassedOver;
using notes::Sizes;
using testing_support::make_header;

// The bytes ahead of the pixels in these cases. The table adds stored row bytes times rows to it,
// so 180 rows of 252 bytes make a file of 1078 + 45360 = 46438 bytes.
constexpr int64_t kHeader = 1078;

// Each row gives on_input a made-up length and header fields, so no file is read. The length alone
// tells padded rows from tight ones: 250 x 180 is 46438 bytes padded to 252 and 46078 bytes as
// read here.
TEST(Notes, OnAFileReadOtherwiseThanItsMakerMeant) {
  // The width 250 rounded up to a multiple of 4 is 252. The text names both numbers and is shared
  // by the rows that differ in how sizes are read or in the sign of the height.
  const std::string padded_250 = "korvane: pic.bmp: rows look padded to 252 bytes, as other programs write "
                                 "them, but are read as 250-byte rows (the width): the result will look "
                                 "sheared; --layout=standard reads them as padded rows\n";
  // lines holds the notes in the order they must come, and an empty list means silence. Where a
  // file earns two notes, the one on padding comes before the one on the height.
  const struct {
    int32_t px, py;
    int64_t length;
    Sizes sizes;
    std::vector<std::string> lines;
  } rows[] = {
      {250, 180, kHeader + int64_t{252} * 180, Sizes::low_16_bits, {padded_250}},
      {250, 180, kHeader + int64_t{252} * 180, Sizes::whole_fields, {padded_250}},
      {250,
       180,
       kHeader + int64_t{252} * 180 + 1,
       Sizes::low_16_bits,
       {}},                                                             // only the exact length looks padded
      {250, 180, kHeader + int64_t{250} * 180, Sizes::low_16_bits, {}}, // laid out as these tools read it
      {252, 180, kHeader + int64_t{252} * 180, Sizes::low_16_bits, {}}, // every reader agrees
      {3, 0, kHeader, Sizes::low_16_bits, {}},                          // no rows, nothing to shear
      {-3, 2, kHeader + 8, Sizes::low_16_bits, {}},
      {1,
       1,
       kHeader + 4,
       Sizes::low_16_bits,
       {"korvane: pic.bmp: rows look padded to 4 bytes, as other programs write them, but are read as 1-byte "
        "rows (the width): the result will look sheared; --layout=standard reads them as padded rows\n"}},
      // The width read is the tool's: the low 16 bits of 65539.
      {65539,
       2,
       kHeader + int64_t{65540} * 2,
       Sizes::low_16_bits,
       {"korvane: pic.bmp: rows look padded to 65540 bytes, as other programs write them, but are read as "
        "3-byte "
        "rows (the width): the result will look sheared; --layout=standard reads them as padded rows\n"}},
      {256,
       -192,
       kHeader + int64_t{256} * 192,
       Sizes::low_16_bits,
       {"korvane: pic.bmp: height -192 (a top-down image) is taken by its low 16 bits as 65344 rows\n"}},
      {256, -192, kHeader + int64_t{256} * 192, Sizes::whole_fields, {}}, // the batch passes it over instead
      // A top-down image with padded rows counts its rows as -height.
      {250,
       -180,
       kHeader + int64_t{252} * 180,
       Sizes::low_16_bits,
       {padded_250,
        "korvane: pic.bmp: height -180 (a top-down image) is taken by its low 16 bits as 65356 rows\n"}},
      {4,
       -65535,
       kHeader,
       Sizes::low_16_bits,
       {"korvane: pic.bmp: height -65535 (a top-down image) is taken by its low 16 bits as 1 row\n"}},
      {4,
       std::numeric_limits<int32_t>::min(),
       kHeader,
       Sizes::low_16_bits,
       {"korvane: pic.bmp: height -2147483648 (a top-down image) is taken by its low 16 bits as 0 rows\n"}},
  };
  // The whole list is compared, so an extra note, a missing one or a changed order fails as surely
  // as a wrong word.
  for (const auto& row : rows)
    EXPECT_EQ(notes::on_input("korvane", "pic.bmp", row.length, make_header(row.px, row.py), row.sizes),
              row.lines)
        << row.px << " x " << row.py << ", " << row.length << " bytes";
}

// The second value of PassedOver is the limit that the text quotes: 1078 for a short file, 66614 =
// 1078 + 65536 for a long one, 65536 for the pixel count. A negative side has no limit to quote,
// so it is left out there.
TEST(Notes, OnAFilePassedOverSayWhy) {
  using Why = PassedOver::Why;
  // Columns that the reason does not use hold filler: the sides are 0 where the length is at
  // fault, and the length is an arbitrary 1100 or 2000 where the sides are. The product 65536 x
  // 65536 needs more than 32 bits to print as 4294967296.
  const struct {
    PassedOver passed;
    int64_t length;
    int32_t px, py;
    std::string line;
  } rows[] = {
      {{Why::too_short, 1078},
       500,
       0,
       0,
       "mirtok: in/a.bmp: passed over: 500 bytes, shorter than a 1078-byte header\n"},
      {{Why::too_long, 66614},
       91078,
       0,
       0,
       "mirtok: in/a.bmp: passed over: 91078 bytes, longer than 66614 (a 1078-byte header and 65536 "
       "pixels)\n"},
      {{Why::negative_side}, 1100, -5, 4, "mirtok: in/a.bmp: passed over: negative width -5\n"},
      {{Why::negative_side},
       1100,
       4,
       -192,
       "mirtok: in/a.bmp: passed over: negative height -192 (a top-down image)\n"},
      {{Why::negative_side},
       1100,
       -2,
       -3,
       "mirtok: in/a.bmp: passed over: negative width -2 and height -3\n"},
      {{Why::too_many_pixels, 65536},
       2000,
       300,
       300,
       "mirtok: in/a.bmp: passed over: 300 x 300 is 90000 pixels, more than 65536\n"},
      {{Why::too_many_pixels, 65536},
       2000,
       65536,
       65536,
       "mirtok: in/a.bmp: passed over: 65536 x 65536 is 4294967296 pixels, more than 65536\n"},
  };
  for (const auto& row : rows)
    EXPECT_EQ(
        notes::on_passed_over("mirtok", "in/a.bmp", row.passed, row.length, make_header(row.px, row.py)),
        row.line);
}

// An unset variable, an empty one and "0" leave the notes on, while "1" and "yes" silence them.
TEST(Notes, GoToStandardErrorUnlessTheEnvironmentAsksForQuiet) {
  const std::vector<std::string> lines{"one\n", "two\n"};
  const struct {
    std::optional<std::string> quiet;
    bool shown;
  } rows[] = {{std::nullopt, true}, {"", true}, {"0", true}, {"1", false}, {"yes", false}};
  for (const auto& row : rows) {
    testing_support::TestSystem sys;
    // The variable is set only where the row has a value, so that the first row tests a missing
    // variable and the second an empty one.
    if (row.quiet) sys.env["BMPTOOLS_QUIET"] = *row.quiet;
    notes::show(sys, lines);
    EXPECT_EQ(sys.err, row.shown ? "one\ntwo\n" : "") << row.quiet.value_or("(unset)");
    // Standard output must stay empty in both cases, so that notes cannot mix with what a tool
    // writes there.
    EXPECT_EQ(sys.out, "");
  }
}

} // namespace
