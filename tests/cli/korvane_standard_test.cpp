// The edge-and-smoothing tool under --layout=standard: every kind of file
// gives what the default layout gives on the same pixels, as a standard BMP
// under the input's palette; refusals say why and write nothing.
#include "korvane.hpp"
#include "pass/bands.hpp"
#include "standard_cases.hpp"
#include "support.hpp"

#include <gtest/gtest.h>

namespace {

using standard_cases::Case;
using testing_support::Bytes;
using testing_support::image_file;
using testing_support::pixels_of;
using testing_support::read_file;
using testing_support::write_file;

// Runs korvane on generated BMP files and compares what --layout=standard writes with what the
// default layout writes for the same pixels. Each test builds its input from a Case, puts it in
// the fixture's scratch folder, runs the tool and checks the status, the text caught in sys and
// the files left behind. The default layout is the reference, so a fault common to both layouts
// does not show here. The exact text checks rely on run starting with empty output and error text.
struct Korvane {
  static constexpr auto kRun = korvane::run;
  static constexpr const char* kName = "korvane";
};
class KorvaneStandard : public standard_cases::Runs<Korvane> {};

TEST_F(KorvaneStandard, EveryKindGivesTheDefaultLayoutsPixelsUnderItsPalette) {
  const std::vector<Case> cases = standard_cases::all_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(standard_cases::describe(c));
    const standard_fixtures::Picture p = standard_cases::picture(c, static_cast<uint32_t>(i));
    const Bytes input = standard_cases::file(c, p);
    const std::string n = std::to_string(i);
    // Modes go round from 1 to 6: case 5 runs mode 6, case 6 mode 1 again.
    const std::string mode = std::to_string(1 + i % 6);
    write_file(dir / ("s" + n + ".bmp"), input);
    // The same pixels, one byte each and without row padding, whatever depth or compression the
    // case has. The prefixes s and d keep the outputs of the two runs apart even where file names
    // ignore case.
    write_file(dir / ("d" + n + ".bmp"), image_file(c.width, c.height, p.pixels));
    ASSERT_EQ(run({"--layout=standard", mode, "s" + n + ".bmp"}), 0) << sys.err;
    EXPECT_EQ(sys.out, "") << "no progress where standard error is no terminal";
    ASSERT_EQ(run({mode, "d" + n + ".bmp"}), 0);

    const bmp::standard::Header in = standard_cases::parsed(input);
    const Bytes smoothed = read_file(dir / ("s" + n + ".dib"));
    const Bytes edges = read_file(dir / ("s" + n + ".rle"));
    EXPECT_EQ(
        standard_cases::standard_pixels(smoothed, c.width, c.height, standard_cases::palette_of(input), in),
        pixels_of(read_file(dir / ("D" + n + ".DIB"))));
    // The edge map's values 0 to 45 each have an entry: black where the
    // input's palette has none.
    EXPECT_EQ(
        standard_cases::standard_pixels(edges, c.width, c.height, standard_cases::palette_of(input, 46), in),
        pixels_of(read_file(dir / ("D" + n + ".RLE"))));
  }
}

TEST_F(KorvaneStandard, LargerImagesStreamInBandsAndGiveTheDefaultLayoutsPixels) {
  // Enough rows for several bands, or runs of bytes, on several threads, in
  // every orientation and compression, so that the rows at their edges are
  // the right ones.
  const Case cases[] = {
      {standard_fixtures::HeaderKind::info_40, 8, standard_fixtures::Compression::none, false, 256, 1001,
       1500},
      {standard_fixtures::HeaderKind::v5_124, 8, standard_fixtures::Compression::none, true, 200, 1001, 1500},
      {standard_fixtures::HeaderKind::info_40, 8, standard_fixtures::Compression::rle8, false, 256, 1003,
       1500},
      {standard_fixtures::HeaderKind::v3_56, 4, standard_fixtures::Compression::rle4, false, 16, 999, 1500}};
  for (const char* threads : testing_support::kThreadSettings) {
    for (const Case& c : cases) {
      SCOPED_TRACE(standard_cases::describe(c) + ", threads " + threads);
      const standard_fixtures::Picture p = standard_cases::picture(c, 7);
      // An uncompressed 8-bit row of 1001 pixels takes 1004 bytes in a standard file, as rows are
      // filled up to a multiple of 4, but 1001 in the default layout. A row read at the wrong
      // stride would show in the comparison.
      const Bytes input = standard_cases::file(c, p);
      write_file(dir / "s.bmp", input);
      write_file(dir / "d.bmp", image_file(c.width, c.height, p.pixels));
      sys.env[bmp::kThreadsVariable] = threads;
      ASSERT_EQ(run({"--layout=standard", "4", "s.bmp"}), 0);
      // The reference run goes back to one thread, so that a wrong row at the edge of a band
      // cannot turn up in both outputs and pass unnoticed.
      sys.env[bmp::kThreadsVariable] = "1";
      ASSERT_EQ(run({"4", "d.bmp"}), 0);
      const bmp::standard::Header in = standard_cases::parsed(input);
      EXPECT_EQ(standard_cases::standard_pixels(read_file(dir / "s.dib"), c.width, c.height,
                                                standard_cases::palette_of(input), in),
                pixels_of(read_file(dir / "D.DIB")));
      EXPECT_EQ(standard_cases::standard_pixels(read_file(dir / "s.rle"), c.width, c.height,
                                                standard_cases::palette_of(input, 46), in),
                pixels_of(read_file(dir / "D.RLE")));
    }
  }
}

TEST_F(KorvaneStandard, RefusalsSayWhyAndWriteNothing) {
  using standard_fixtures::put16;
  using standard_fixtures::put32;
  // Offsets count from the start of the file: 18 is the width, 28 the bits per pixel, 30 the
  // compression. The palette runs from 54 to 54 + 256 * 4 = 1078, so a file cut to 60 bytes ends
  // inside it. Three rows of 5 pixels, each padded to 8 bytes, take 24 bytes; without the last 4
  // the pixel data is incomplete.
  const struct {
    const char* name;
    void (*change)(Bytes&);
    std::string reason;
  } rows[] = {
      {"no signature", [](Bytes& f) { f[0] = 'X'; }, "not a BMP file"},
      {"24 bits", [](Bytes& f) { put16(f, 28, 24); }, "not an indexed image (16, 24 or 32 bits per pixel)"},
      {"bit fields", [](Bytes& f) { put32(f, 30, 3); }, "a compression not read here (bit fields)"},
      {"PNG inside", [](Bytes& f) { put32(f, 30, 5); }, "a compression not read here (PNG)"},
      {"width 0", [](Bytes& f) { put32(f, 18, 0); }, "a width or height of 0"},
      {"palette past the end", [](Bytes& f) { f.resize(60); }, "the palette lies outside the file"},
      {"rows past the end", [](Bytes& f) { f.resize(f.size() - 4); }, "the pixel data lies outside the file"},
  };
  const Case good{
      standard_fixtures::HeaderKind::info_40, 8, standard_fixtures::Compression::none, false, 256, 5, 3};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // Built afresh from the valid case for each row, so that the reason reported comes from this
    // one change alone.
    Bytes f = standard_cases::file(good, standard_cases::picture(good, 1));
    row.change(f);
    write_file(dir / "in.bmp", f);
    EXPECT_EQ(run({"--layout=standard", "2", "in.bmp"}), 1);
    EXPECT_EQ(sys.out, "");
    EXPECT_EQ(sys.err, "korvane: in.bmp: " + row.reason + "\n");
    EXPECT_EQ(dir.listing(), std::vector<std::string>{"in.bmp"});
  }
}

// Sets the 16 entries of an 8-bit 40-byte-header file's palette to a grey
// ramp, brightest last where rising, first where not.
void grey_palette(Bytes& f, bool rising) {
  // The palette follows the 14-byte file header and the 40-byte info header, 4 bytes an entry; the
  // fourth byte is left as it was. As 15 * 17 = 255, the steps span the whole range: entry 3
  // becomes 51 on a rising ramp, 204 on a falling one.
  for (unsigned i = 0; i < 16; ++i)
    for (unsigned c = 0; c < 3; ++c) f[54 + i * 4 + c] = static_cast<uint8_t>((rising ? i : 15 - i) * 17);
}

TEST_F(KorvaneStandard, NotesOnThePaletteAsRead) {
  const std::string false_colours = "korvane: in.bmp: its palette is not in order of brightness: the tools "
                                    "compute on palette indices, so the "
                                    "result shows false colours (make a grey image first: see the README)\n";
  const struct {
    const char* name;
    void (*change)(Bytes&);
    std::string notes;
  } rows[] = {
      {"a grey ramp", [](Bytes& f) { grey_palette(f, true); }, ""},
      {"a ramp from white to black", [](Bytes& f) { grey_palette(f, false); }, false_colours},
      {"colours-used 256 with room for 16",
       [](Bytes& f) {
         grey_palette(f, true);
         // Offset 46 holds the colours-used count. The pixels begin at 54 + 16 * 4 = 118, so 256
         // entries cannot fit. The rising ramp keeps the note on brightness out of this row.
         standard_fixtures::put32(f, 46, 256);
       },
       "korvane: in.bmp: the header counts 256 palette colours but only 16 fit before the pixel data: "
       "reading 16\n"},
  };
  const Case c{
      standard_fixtures::HeaderKind::info_40, 8, standard_fixtures::Compression::none, false, 16, 5, 3};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Bytes f = standard_cases::file(c, standard_cases::picture(c, 1));
    row.change(f);
    write_file(dir / "in.bmp", f);
    EXPECT_EQ(run({"--layout=standard", "2", "in.bmp"}), 0);
    EXPECT_EQ(sys.err, row.notes);
    sys.env["BMPTOOLS_QUIET"] = "1";
    EXPECT_EQ(run({"--layout=standard", "2", "in.bmp"}), 0);
    EXPECT_EQ(sys.err, "") << "quiet";
    // sys is shared by all rows: were the variable left set, the next row's first run would be
    // silent and its expected note missing.
    sys.env.erase("BMPTOOLS_QUIET");
  }
}

TEST_F(KorvaneStandard, HelpAndVersionAnywhereAndUsageErrorsOnStandardError) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(sys.out.find("Usage: korvane [--layout=standard] [-q] [-o STEM] MODE IMAGE"), std::string::npos)
      << sys.out;
  EXPECT_NE(sys.out.find("BMPTOOLS_QUIET"), std::string::npos);
  EXPECT_NE(sys.out.find("BMPTOOLS_LAYOUT"), std::string::npos);
  EXPECT_NE(sys.out.find("Exit status"), std::string::npos);
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(sys.out, "korvane (bmptools) 1.1.0\n");
  EXPECT_EQ(run({"--layout=standard", "4", "--help"}), 0) << "anywhere, under the switch";
  EXPECT_NE(sys.out.find("Usage: korvane"), std::string::npos);
  // Not alone in the default layout: as every other word.
  EXPECT_EQ(run({"--help", "x.bmp"}), 1);
  EXPECT_EQ(sys.out, "Invalid command line");
  // The switch is matched with its case, so this word does not select the standard layout, and the
  // default layout's message appears on standard output.
  EXPECT_EQ(run({"--layout=Standard", "x.bmp"}), 1) << "spelled exactly so";
  EXPECT_EQ(sys.out, "Invalid command line");
  EXPECT_EQ(dir.listing(), std::vector<std::string>{});
}

} // namespace
