// The mixing tool under --layout=standard: inputs of every kind mix as the
// default layout mixes the same pixels, into a standard BMP under the first
// input's palette; refusals say why and write nothing.
#include "standard_cases.hpp"
#include "support.hpp"
#include "talven.hpp"

#include <gtest/gtest.h>

namespace {

using standard_cases::Case;
using standard_fixtures::Compression;
using standard_fixtures::HeaderKind;
using testing_support::Bytes;
using testing_support::image_file;
using testing_support::pixels_of;
using testing_support::read_file;
using testing_support::write_file;

// Compile-time parameters for the shared fixture template: the tests below reach the tool only
// through the run, sys and dir they inherit from Runs.
struct Talven {
  static constexpr auto kRun = talven::run;
  static constexpr const char* kName = "talven";
};
// GoogleTest builds a new fixture object for each test, so no test may count on files or captured
// text from another.
class TalvenStandard : public standard_cases::Runs<Talven> {};

TEST_F(TalvenStandard, EveryKindMixesAsTheDefaultLayoutMixesItsPixels) {
  const std::vector<Case> cases = standard_cases::all_cases();
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Each kind mixed with the next kind of the table at the same size.
    const Case& a = cases[i];
    // A copy, because its size is overwritten below. The step of 7 wraps round the table, so each
    // case serves exactly once as first input and once as second.
    Case b = cases[(i + 7) % cases.size()];
    // Inputs of unequal size are refused, so the partner takes the size of a before its picture is
    // made.
    b.width = a.width;
    b.height = a.height;
    SCOPED_TRACE(standard_cases::describe(a) + " with " + standard_cases::describe(b));
    // The numbers i and i + 1000 can't be equal within a pair, and being fixed they let a failing
    // pair be repeated.
    const standard_fixtures::Picture pa = standard_cases::picture(a, static_cast<uint32_t>(i));
    const standard_fixtures::Picture pb = standard_cases::picture(b, static_cast<uint32_t>(i + 1000));
    // Kept in memory because the expected palette and header are both derived from these bytes.
    const Bytes first = standard_cases::file(a, pa);
    write_file(dir / "a.bmp", first);
    write_file(dir / "b.bmp", standard_cases::file(b, pb));
    // The same pixels in the default layout. The expected result comes from the tool's own default
    // run, so this compares the two layouts and doesn't check the arithmetic of the mix.
    write_file(dir / "da.bmp", image_file(a.width, a.height, pa.pixels));
    write_file(dir / "db.bmp", image_file(b.width, b.height, pb.pixels));
    ASSERT_EQ(run({"--layout=standard", "a.bmp", "b.bmp", "t.bmp"}), 0) << sys.err;
    // Only standard output must be empty here: a successful run can still put a note about false
    // colours in sys.err.
    EXPECT_EQ(sys.out, "");
    // The default layout upper-cases the target name, so dt.bmp is read back as DT.BMP, while the
    // standard layout's t.bmp is read under the name given.
    ASSERT_EQ(run({"da.bmp", "db.bmp", "dt.bmp"}), 0);
    // A mean reaches up to the larger palette's indices: black entries make
    // the first input's palette up to the second's count.
    EXPECT_EQ(standard_cases::standard_pixels(read_file(dir / "t.bmp"), a.width, a.height,
                                              standard_cases::palette_of(first, b.entries),
                                              standard_cases::parsed(first)),
              pixels_of(read_file(dir / "DT.BMP")));
  }
}

TEST_F(TalvenStandard, LargerImagesStreamInBands) {
  // At 1023 x 1300 each image has 1,329,900 pixels. Uncompressed 8-bit rows of 1023 bytes are
  // padded to 1024, and the RLE input has no fixed row length at all.
  const Case a{HeaderKind::v4_108, 8, Compression::rle8, false, 256, 1023, 1300};
  const Case b{HeaderKind::info_40, 8, Compression::none, true, 100, 1023, 1300};
  const standard_fixtures::Picture pa = standard_cases::picture(a, 3);
  const standard_fixtures::Picture pb = standard_cases::picture(b, 4);
  const Bytes first = standard_cases::file(a, pa);
  write_file(dir / "a.bmp", first);
  write_file(dir / "b.bmp", standard_cases::file(b, pb));
  write_file(dir / "da.bmp", image_file(a.width, a.height, pa.pixels));
  write_file(dir / "db.bmp", image_file(b.width, b.height, pb.pixels));
  ASSERT_EQ(run({"--layout=standard", "a.bmp", "b.bmp", "t.bmp"}), 0);
  ASSERT_EQ(run({"da.bmp", "db.bmp", "dt.bmp"}), 0);
  // No black entries are needed here: the first palette has 256 entries, more than the second's
  // 100.
  EXPECT_EQ(standard_cases::standard_pixels(read_file(dir / "t.bmp"), a.width, a.height,
                                            standard_cases::palette_of(first), standard_cases::parsed(first)),
            pixels_of(read_file(dir / "DT.BMP")));
}

TEST_F(TalvenStandard, RefusalsSayWhyAndWriteNothing) {
  const Case good{HeaderKind::info_40, 4, Compression::none, false, 16, 5, 3};
  const Bytes ok = standard_cases::file(good, standard_cases::picture(good, 1));
  Bytes deep = ok;
  // Offset 28 holds the BMP's bits per pixel. Only that field changes, so the refusal must come
  // from the depth alone.
  standard_fixtures::put16(deep, 28, 32);
  Case taller = good;
  taller.height = 4;
  // A BMP marks top-down rows by a negative height, so the size check has to treat 3 and -3 as the
  // same height.
  Case topdown = good;
  topdown.top_down = true;
  const struct {
    const char* name;
    Bytes first, second;
    std::string message;
  } rows[] = {
      {"not a BMP", Bytes(100, 'x'), ok, "talven: a.bmp: not a BMP file\n"},
      {"32 bits second", ok, deep, "talven: b.bmp: not an indexed image (16, 24 or 32 bits per pixel)\n"},
      {"other height", ok, standard_cases::file(taller, standard_cases::picture(taller, 2)),
       "talven: b.bmp: 5 x 4 is not the size of a.bmp (5 x 3)\n"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    write_file(dir / "a.bmp", row.first);
    write_file(dir / "b.bmp", row.second);
    EXPECT_EQ(run({"--layout=standard", "a.bmp", "b.bmp", "t.bmp"}), 1);
    EXPECT_EQ(sys.out, "");
    // The whole text is compared, so each refusal must give exactly one message, with nothing
    // carried over from the row before.
    EXPECT_EQ(sys.err, row.message);
    // With neither a target nor a leftover file in the listing, the refusal is shown to leave no
    // partial output.
    EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a.bmp", "b.bmp"}));
  }
  // The same size in pixels at other depths and orientations mixes.
  write_file(dir / "a.bmp", ok);
  write_file(dir / "b.bmp", standard_cases::file(topdown, standard_cases::picture(topdown, 5)));
  EXPECT_EQ(run({"--layout=standard", "a.bmp", "b.bmp", "t.bmp"}), 0);
}

// Both inputs come from the same case, yet the exact match allows a single note, for a.bmp, whose
// palette the result takes. The note doesn't change the status, which stays 0.
TEST_F(TalvenStandard, OneNoteOnFalseColoursForTwoColourPalettes) {
  const Case c{HeaderKind::info_40, 8, Compression::none, false, 16, 5, 3};
  write_file(dir / "a.bmp", standard_cases::file(c, standard_cases::picture(c, 1)));
  write_file(dir / "b.bmp", standard_cases::file(c, standard_cases::picture(c, 2)));
  ASSERT_EQ(run({"--layout=standard", "a.bmp", "b.bmp", "t.bmp"}), 0);
  EXPECT_EQ(sys.err,
            "talven: a.bmp: its palette is not in order of brightness: the tools compute on palette "
            "indices, so the result shows false colours (make a grey image first: see the README)\n");
}

TEST_F(TalvenStandard, HelpAndVersion) {
  EXPECT_EQ(run({"--help"}), 0);
  // A search for the usage line alone leaves the rest of the help text free to change.
  EXPECT_NE(sys.out.find("Usage: talven [--layout=standard] [-q] FIRST SECOND TARGET"), std::string::npos);
  EXPECT_EQ(run({"--version"}), 0);
  // An exact match, which holds only because run starts with empty captured text: the help printed
  // just before must be gone.
  EXPECT_EQ(sys.out, "talven (bmptools) 1.1.0\n");
  EXPECT_EQ(dir.listing(), std::vector<std::string>{});
}

} // namespace
