// The rotation tool under --layout=standard: every kind of file turns as the
// default layout turns the same pixels, into a standard BMP under the input's
// palette; a file it cannot read is passed over with a note, and the batch
// goes on.
#include "mirtok.hpp"
#include "standard_cases.hpp"
#include "support.hpp"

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

struct Mirtok {
  static constexpr auto kRun = mirtok::run;
  static constexpr const char* kName = "mirtok";
};
class MirtokStandard : public standard_cases::Runs<Mirtok> {};

TEST_F(MirtokStandard, EveryKindTurnsAsTheDefaultLayoutTurnsItsPixels) {
  const std::vector<Case> cases = standard_cases::all_cases();
  const char* const options[] = {"L", "R", "H", "V"};
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    for (const char* option : options) {
      SCOPED_TRACE(standard_cases::describe(c) + ", " + option);
      const standard_fixtures::Picture p = standard_cases::picture(c, static_cast<uint32_t>(i));
      const Bytes input = standard_cases::file(c, p);
      write_file(dir / "s.bmp", input);
      write_file(dir / "d.bmp", image_file(c.width, c.height, p.pixels));
      ASSERT_EQ(run({"--layout=standard", option, "s.bmp", "out"}), 0) << sys.out;
      EXPECT_EQ(sys.out, "");
      EXPECT_EQ(sys.err, "");
      ASSERT_EQ(run({option, "d.bmp", "out"}), 0);
      const bool quarter = option[0] == 'L' || option[0] == 'R';
      EXPECT_EQ(standard_cases::standard_pixels(
                    read_file(dir / "s.out"), quarter ? c.height : c.width, quarter ? c.width : c.height,
                    standard_cases::palette_of(input), standard_cases::parsed(input)),
                pixels_of(read_file(dir / "D.out")));
    }
  }
}

// A batch gives each file what a run on it alone gives: a small image after
// a larger one keeps nothing of it, in its padding least of all.
TEST_F(MirtokStandard, EachFileOfABatchIsWhatARunOnItAloneGives) {
  const Case large{HeaderKind::info_40, 8, Compression::none, false, 256, 64, 64};
  const Case small{
      HeaderKind::info_40, 8, Compression::none, false, 256, 3, 2}; // turned: 2 wide, 2 bytes of padding
  write_file(dir / "a.bmp", standard_cases::file(large, standard_cases::picture(large, 3)));
  write_file(dir / "b.bmp", standard_cases::file(small, standard_cases::picture(small, 4)));
  ASSERT_EQ(run({"--layout=standard", "R", "?.bmp", "out"}), 0);
  for (const char* stem : {"a", "b"}) {
    ASSERT_EQ(run({"--layout=standard", "R", std::string(stem) + ".bmp", "one"}), 0);
    EXPECT_EQ(read_file(dir / (std::string(stem) + ".out")), read_file(dir / (std::string(stem) + ".one")))
        << stem;
  }
}

TEST_F(MirtokStandard, FilesItCannotReadAreToldAndTheBatchGoesOnAndEndsWithOne) {
  const Case good{HeaderKind::v5_124, 8, Compression::rle8, false, 252, 7, 5};
  const standard_fixtures::Picture p = standard_cases::picture(good, 9);
  Bytes deep = standard_cases::file(good, p);
  standard_fixtures::put16(deep, 28, 24);
  standard_fixtures::put32(deep, 30, 0);
  const Case big{HeaderKind::info_40, 1, Compression::none, false, 2, 257, 256}; // more than 65536 pixels
  write_file(dir / "a.bmp", standard_cases::file(good, p));
  write_file(dir / "b.bmp", deep);
  write_file(dir / "c.bmp", standard_cases::file(big, standard_cases::picture(big, 1)));
  write_file(dir / "d.bmp", Bytes(10, 'B'));
  write_file(dir / "e.bmp", standard_cases::file(good, p));
  EXPECT_EQ(run({"--layout=standard", "h", "*.bmp", "dib"}), 1);
  EXPECT_EQ(sys.out, "");
  // The search's order is the system's: compare the lines as a set.
  std::vector<std::string> notes;
  for (std::size_t from = 0; from < sys.err.size();) {
    const std::size_t end = sys.err.find('\n', from);
    notes.push_back(sys.err.substr(from, end - from));
    from = end + 1;
  }
  std::sort(notes.begin(), notes.end());
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "mirtok: b.bmp: not an indexed image (16, 24 or 32 bits per pixel)",
                       "mirtok: d.bmp: not a BMP file",
                   }));
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a.bmp", "a.dib", "b.bmp", "c.bmp", "c.dib", "d.bmp",
                                                     "e.bmp", "e.dib"}));
  EXPECT_EQ(read_file(dir / "a.dib"), read_file(dir / "e.dib"));
}

// The turns straight from their definitions, bottom row first: target row
// i, column j of a quarter turn right takes source row j, column w - 1 - i.
Bytes turned(char option, const Bytes& p, std::size_t w, std::size_t h) {
  Bytes out(p.size());
  for (std::size_t y = 0; y < h; ++y)
    for (std::size_t x = 0; x < w; ++x) {
      const uint8_t v = p[y * w + x];
      switch (option) {
      case 'R': out[(w - 1 - x) * h + y] = v; break;
      case 'L': out[x * h + (h - 1 - y)] = v; break;
      case 'H': out[y * w + (w - 1 - x)] = v; break;
      default: out[(h - 1 - y) * w + x] = v; break;
      }
    }
  return out;
}

// No image is too large for the old machine's memory: the sides go up to
// 65536, and a large image is made in strips of rows, a quarter turn's
// from bands of the input's columns, padded or not.
TEST_F(MirtokStandard, AnyImageTheReaderTakesIsTurned) {
  const std::vector<Case> cases{
      {HeaderKind::info_40, 8, Compression::none, false, 256, 300, 300},
      {HeaderKind::info_40, 8, Compression::none, false, 256, 257, 256},
      {HeaderKind::info_40, 8, Compression::none, false, 256, 1001, 701}, // several strips, padded both ways
      {HeaderKind::info_40, 8, Compression::none, true, 200, 700,
       1000}, // top-down, several strips, no padding
      {HeaderKind::info_40, 8, Compression::rle8, false, 256, 999, 650},
      {HeaderKind::info_40, 4, Compression::none, false, 16, 640, 900},
      {HeaderKind::info_40, 8, Compression::none, false, 256, 65536, 1},
      {HeaderKind::info_40, 8, Compression::none, false, 256, 1, 65536},
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    const standard_fixtures::Picture p = standard_cases::picture(c, static_cast<uint32_t>(i));
    const Bytes input = standard_cases::file(c, p);
    write_file(dir / "s.bmp", input);
    for (const char option : {'L', 'R', 'H', 'V'}) {
      SCOPED_TRACE(standard_cases::describe(c) + ", " + option);
      ASSERT_EQ(run({"--layout=standard", std::string(1, option), "s.bmp", "out"}), 0) << sys.out;
      EXPECT_EQ(sys.out + sys.err, "");
      const bool quarter = option == 'L' || option == 'R';
      const auto w = static_cast<std::size_t>(c.width);
      const auto h = static_cast<std::size_t>(c.height);
      EXPECT_EQ(standard_cases::standard_pixels(
                    read_file(dir / "s.out"), quarter ? c.height : c.width, quarter ? c.width : c.height,
                    standard_cases::palette_of(input), standard_cases::parsed(input)),
                turned(option, p.pixels, w, h));
    }
  }
}

// Every file a mask finds is turned, however many: no cap of 128 under the switch.
TEST_F(MirtokStandard, EveryFileAMaskFindsIsTurned) {
  const Case c{HeaderKind::info_40, 8, Compression::none, false, 4, 3, 2};
  for (int i = 0; i < 300; ++i) {
    const std::string stem =
        "f" + std::string(i < 100 ? "0" : "") + std::string(i < 10 ? "0" : "") + std::to_string(i);
    write_file(dir / (stem + ".bmp"),
               standard_cases::file(c, standard_cases::picture(c, static_cast<uint32_t>(i))));
  }
  ASSERT_EQ(run({"--layout=standard", "R", "f*.bmp", "out"}), 0);
  EXPECT_EQ(sys.out + sys.err, "");
  std::size_t outputs = 0;
  for (const auto& n : dir.listing()) outputs += n.ends_with(".out") ? 1u : 0u;
  EXPECT_EQ(outputs, 300u);
  const standard_fixtures::Picture last = standard_cases::picture(c, 299);
  const Bytes input = read_file(dir / "f299.bmp");
  EXPECT_EQ(standard_cases::standard_pixels(read_file(dir / "f299.out"), 2, 3,
                                            standard_cases::palette_of(input), standard_cases::parsed(input)),
            turned('R', last.pixels, 3, 2));
}

#if !defined(_WIN32) && !defined(BMPTOOLS_SANITIZED)
// An image whose pixels do not fit in the memory the run may have is passed
// over with a message, the batch goes on, and ends with status 1.
TEST(MirtokStandardBinary, AnImageLargerThanTheMemoryIsPassedOver) {
  testing_support::Surroundings where;
  where.memory_bytes = uint64_t{64} << 20;
  if (const std::string why = testing_support::surroundings_lacking(where); !why.empty()) GTEST_SKIP() << why;
  if (!testing_support::emulator().empty())
    GTEST_SKIP() << "an emulator keeps the memory it emulates apart from the limit on its own";
  testing_support::Scratch dir(where);
  const Case small{HeaderKind::info_40, 8, Compression::none, false, 256, 4, 4};
  const Case rle{HeaderKind::info_40, 8, Compression::rle8, false, 256, 4, 4};
  const Bytes a = standard_cases::file(small, standard_cases::picture(small, 1));
  Bytes big = standard_cases::file(rle, standard_cases::picture(rle, 1)); // rows it lacks are 0
  standard_fixtures::put32(big, 18, 30000);
  standard_fixtures::put32(big, 22, 30000);
  standard_fixtures::put32(big, 34, 0);
  write_file(dir / "a.bmp", a);
  write_file(dir / "b.bmp", big);
  write_file(dir / "c.bmp", a);
  const testing_support::Outcome o = testing_support::run_in(
      where, testing_support::tool_path("mirtok"), {"--layout=standard", "V", "*.bmp", "out"}, dir.path());
  EXPECT_EQ(o.status, 1);
  EXPECT_EQ(o.out, "");
  EXPECT_EQ(o.err, "mirtok: b.bmp: not enough memory to turn it\n");
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"a.bmp", "a.out", "b.bmp", "c.bmp", "c.out"}));
}
#endif

TEST_F(MirtokStandard, AStandardOutputTurnedInPlaceReadsBack) {
  // An output that replaces its own input, then is turned back.
  const Case c{HeaderKind::os2_core_12, 4, Compression::none, false, 16, 5, 3};
  const standard_fixtures::Picture p = standard_cases::picture(c, 2);
  write_file(dir / "A.BMP", standard_cases::file(c, p));
  // The extension makes the output name A.BMP again, so the second run reads what the first one
  // wrote.
  ASSERT_EQ(run({"--layout=standard", "L", "A.BMP", "BMP"}), 0);
  ASSERT_EQ(run({"--layout=standard", "R", "A.BMP", "BMP"}), 0);
  const Bytes back = read_file(dir / "A.BMP");
  // A left turn and a right turn cancel out, so the first pixels must return. The palette and
  // header are taken from the result itself, as the original file has been overwritten.
  EXPECT_EQ(standard_cases::standard_pixels(back, 5, 3, standard_cases::palette_of(back),
                                            standard_cases::parsed(back)),
            p.pixels);
}

// Under the switch a mask's letters match only themselves, as a shell's do;
// the default layout matches them in any case.
TEST_F(MirtokStandard, AMasksLettersMatchExactly) {
  if (const std::string why = testing_support::lacking(testing_support::Needs::case_twins); !why.empty())
    GTEST_SKIP() << why;
  // Files both layouts read alike.
  write_file(dir / "a.bmp", image_file(4, 2, testing_support::ramp(8)));
  write_file(dir / "B.BMP", image_file(4, 2, testing_support::ramp(8, 3)));
  EXPECT_EQ(run({"--layout=standard", "h", "*.BMP", "x"}), 0) << sys.err;
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"B.BMP", "B.x", "a.bmp"}));
  EXPECT_EQ(run({"h", "*.BMP", "y"}), 0);
  EXPECT_EQ(dir.listing(), (std::vector<std::string>{"A.y", "B.BMP", "B.x", "B.y", "a.bmp"}));
}

TEST_F(MirtokStandard, HelpAndVersionAndUsageErrors) {
  EXPECT_EQ(run({"--help"}), 0);
  EXPECT_NE(sys.out.find("Usage: mirtok [--layout=standard] [-q] [-v] OPTION MASK EXT"), std::string::npos);
  EXPECT_EQ(run({"--version"}), 0);
  EXPECT_EQ(sys.out, "mirtok (bmptools) 1.1.0\n");
  for (const std::vector<std::string>& words :
       {std::vector<std::string>{"--layout=standard", "L", "x"}, {"--layout=standard", "Q", "x", "y"}}) {
    EXPECT_EQ(run(words), 2);
    EXPECT_EQ(sys.out, "");
    EXPECT_EQ(sys.err.substr(0, 14), "Usage: mirtok ");
  }
}

} // namespace
