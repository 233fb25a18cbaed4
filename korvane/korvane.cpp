#include "korvane.hpp"

#include "bmph.hpp"
#include "notes.hpp"
#include "patterns.hpp"
#include "row_pass.hpp"
#include "rows.hpp"
#include "smoothing.hpp"
#include "text.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

namespace korvane {
namespace {

using patterns::Pause;

constexpr std::string_view kTool = "korvane"; // the name the notes give

// Messages, exactly as the tool has always shown them.
constexpr std::string_view kUsage1 = "\n `KORVANE`, version 3, 06/02/05, 03:00:00, size 47727";
constexpr std::string_view kUsage2 = "\n Delimitation of the areas (=>`*.rle`)";
constexpr std::string_view kUsage3 = "\n and smoothing of the images (=>`*.dib`).";
constexpr std::string_view kUsage4 = "\n Usage: >korvane.exe mode filename.bmp";
constexpr std::string_view kUsage5 = "\n `mode` - mode of the smoothing,";
constexpr std::string_view kUsage6 = "\n mode=1,2,...,6 for matrix of weight of pixels:";
constexpr std::string_view kUsage7 = "\n111   111   121   121   121   121";
constexpr std::string_view kUsage8 = "\n101   111   202   212   222   242";
constexpr std::string_view kUsage9 = "\n111   111   121   121   121   121\n";
constexpr std::string_view kInvalidCommandLine = "Invalid command line";
constexpr std::string_view kAccessError = "Access error!\n";
constexpr std::string_view kFormatError = "\nFormat/data error in file";
// Guards this tool adds so that no input is lost and no failure passes as success.
constexpr std::string_view kInputIsOutput = "\nInput file is one of the output files";
constexpr std::string_view kWriteError = "\nWrite error in output file";
constexpr std::string_view kReadError = "\nRead error in input file";

// Weights by mode 1..6.
constexpr std::array<Weights, 6> kModes{{{0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {4, 2}}};

// Copies a row as read into the pixel cells of a window row; its border
// cells stay 0.
void to_window(std::span<const uint8_t> raw, std::vector<uint8_t>& row) {
  std::copy(raw.begin(), raw.end(), row.begin() + 1);
}

} // namespace

int run(std::span<const char* const> argv, platform::System& sys) {
  if (argv.size() != 3)
    return patterns::report_and_stop(
        sys, {kUsage1, kUsage2, kUsage3, kUsage4, kUsage5, kUsage6, kUsage7, kUsage8, kUsage9}, Pause::none,
        0);

  const std::string NAMEFIL = text::upper_cased(argv[2]); // input name, upper-cased

  const auto TMP = static_cast<uint16_t>(text::number_from_text(argv[1])); // the mode: low 16 bits count
  if (TMP < 1 || TMP > 6) return patterns::report_and_stop(sys, {kInvalidCommandLine}, Pause::none, 1);
  const Weights weights = kModes[TMP - 1u];

  // Length of the stem: the name up to its first full stop. Only the stop can
  // end it, as the name is upper-cased.
  const std::size_t N = text::span(NAMEFIL, ".bmp");
  // An empty stem is a failure, so it ends with status 1.
  if (N == 0) return patterns::report_and_stop(sys, {kInvalidCommandLine}, Pause::none, 1);
  const std::string NAMEDIB = NAMEFIL.substr(0, N) + ".DIB"; // the smoothed output
  const std::string NAMERLE = NAMEFIL.substr(0, N) + ".RLE"; // the edge-map output

  patterns::File RT1(sys, sys.open_update(NAMEFIL)); // the input
  if (!RT1.is_open()) return patterns::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  bmp::BMPH HEDFI; // the input's header record, copied to both outputs
  if (bmp::check_input(sys, RT1.handle(), HEDFI) != bmp::InputCheck::ok)
    return patterns::report_and_stop(sys, {kFormatError}, Pause::none, 1);
  const uint16_t PAGEGOR = bmp::width16(HEDFI);  // width in pixels
  const uint16_t PAGEVER = bmp::height16(HEDFI); // height in rows
  notes::show(sys,
              notes::on_input(kTool, argv[2], sys.length(RT1.handle()), HEDFI, notes::Sizes::low_16_bits));

  // An output would take the input's place: refuse, leaving the input as it is.
  if (sys.is_same_file(NAMERLE, RT1.handle()) || sys.is_same_file(NAMEDIB, RT1.handle()))
    return patterns::report_and_stop(sys, {kInputIsOutput}, Pause::two_seconds, 1);

  patterns::Output RT2(sys, NAMERLE); // the edge map
  patterns::Output RT3(sys, NAMEDIB); // the smoothed image
  if (!RT2.is_open() || !RT3.is_open())
    return patterns::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  bmp::write_record(sys, RT2.handle(), HEDFI);
  bmp::write_record(sys, RT3.handle(), HEDFI);
  // Both outputs end up as the header and every row.
  sys.reserve(RT2.handle(), bmp::row_offset(PAGEVER, PAGEGOR));
  sys.reserve(RT3.handle(), bmp::row_offset(PAGEVER, PAGEGOR));

  // Rows are sized to the width once, so any width up to 65535 fits.
  const std::size_t width = PAGEGOR;
  std::vector<uint8_t> BUF0(
      width); // the row as read; never cleared, so a short read keeps the last row's bytes
  std::vector<uint8_t> BUF1(width + 2); // window: the row above
  std::vector<uint8_t> BUF2(width + 2); // window: the current row
  std::vector<uint8_t> BUF3(width + 2); // window: the row below

  // Each row as its own seek and read into BUF0 would give it, fetched a run
  // of rows at a time straight from the file, without a copy into BUF0; the
  // output rows are built in place and go out a run at a time as well.
  bmp::RowReader rows(sys, RT1.handle(), PAGEGOR, int32_t{PAGEVER}, BUF0);
  bmp::RowWriter edges(sys, RT2.handle(), PAGEGOR);
  bmp::RowWriter smoothed(sys, RT3.handle(), PAGEGOR);

  if (PAGEVER > 0) to_window(rows.row(0), BUF2);

  for (int32_t J = 1; J <= int32_t{PAGEVER}; ++J) { // row number, from 1
    if (J == int32_t{PAGEVER})
      std::fill(BUF3.begin(), BUF3.end(), uint8_t{0});
    else
      to_window(rows.row(J), BUF3);

    const std::span<uint8_t> BUFERRLE = edges.next_row();    // the edge-map row being built
    const std::span<uint8_t> BUFERDIB = smoothed.next_row(); // the smoothed row being built
    edge_and_smooth_row(BUF1, BUF2, BUF3, RowPlace{J > 1, J < int32_t{PAGEVER}}, weights, BUFERRLE, BUFERDIB);

    // The window moves down a row. BUF3 is refilled whole before it is read
    // again, so it may take the old row above.
    std::swap(BUF1, BUF2);
    std::swap(BUF2, BUF3);

    const int32_t percent = J * 100 / int32_t{PAGEVER}; // the percentage done, from the row just written
    patterns::show_progress(sys, percent);
  }

  // A read that failed (not one cut short by the end of the file) leaves the
  // rows unknown, and outputs made from them must not pass as a success.
  const bool read_failed = sys.failed(RT1.handle());
  edges.flush();
  smoothed.flush();
  RT1.close();
  const int rle_written = RT2.finish();
  const int dib_written = RT3.finish();
  if (rle_written != 0 || dib_written != 0)
    return patterns::report_and_stop(sys, {kWriteError}, Pause::two_seconds, 1);
  if (read_failed) return patterns::report_and_stop(sys, {kReadError}, Pause::two_seconds, 1);
  // Both are complete: the edge map takes its name first, then the smoothed
  // image, so that a new .DIB means that both are new.
  if (RT2.commit() != 0 || RT3.commit() != 0)
    return patterns::report_and_stop(sys, {kWriteError}, Pause::two_seconds, 1);
  return 0;
}

} // namespace korvane
