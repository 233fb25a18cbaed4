#include "korvane.hpp"

#include "format/notes.hpp"
#include "format/record.hpp"
#include "kernels/edge_smooth.hpp"
#include "kernels/smoothing.hpp"
#include "pass/bands.hpp"
#include "system/conventions.hpp"
#include "text/paths.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <array>
#include <new>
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
constexpr std::string_view kNoMemory = "\nNot enough memory";
constexpr std::string_view kReadError = "\nRead error in input file";

// Weights by mode 1..6.
constexpr std::array<Weights, 6> kModes{{{0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {4, 2}}};

// Copies a row as read into the pixel cells of a window row; its border
// cells stay 0.
void to_window(std::span<const uint8_t> raw, std::span<uint8_t> row) {
  std::copy(raw.begin(), raw.end(), row.begin() + 1);
}

constexpr std::size_t kWindowRows = 3;

// Both outputs of the rows of one band, from a window that moves down the
// band: the rows above and below the band come from the band's neighbours,
// or are 0 outside the image. The window rows live in the band's scratch,
// whose border cells are never written and so stay 0.
void pass_band(const bmp::Band& band, Weights weights, uint16_t PAGEVER) {
  const std::size_t cells = band.scratch().size() / kWindowRows;      // width + 2
  std::span<uint8_t> BUF1 = band.scratch().first(cells);              // window: the row above
  std::span<uint8_t> BUF2 = band.scratch().subspan(cells, cells);     // window: the current row
  std::span<uint8_t> BUF3 = band.scratch().subspan(2 * cells, cells); // window: the row below
  const auto zero = [](std::span<uint8_t> row) { std::fill(row.begin() + 1, row.end() - 1, uint8_t{0}); };

  const int32_t top = band.first() + 1; // the band's first row number, from 1
  if (top == 1)
    zero(BUF1);
  else
    to_window(band.in_row(0, top - 2), BUF1);
  to_window(band.in_row(0, top - 1), BUF2);

  for (int32_t J = top; J < top + band.count(); ++J) { // row number, from 1
    if (J == int32_t{PAGEVER})
      zero(BUF3);
    else
      to_window(band.in_row(0, J), BUF3);

    const std::span<uint8_t> BUFERRLE = band.out_row(0, J - 1); // the edge-map row being built
    const std::span<uint8_t> BUFERDIB = band.out_row(1, J - 1); // the smoothed row being built
    edge_and_smooth_row(BUF1, BUF2, BUF3, RowPlace{J > 1, J < int32_t{PAGEVER}}, weights, BUFERRLE, BUFERDIB);

    // The window moves down a row. BUF3 is refilled whole before it is read
    // again, so it may take the old row above.
    std::swap(BUF1, BUF2);
    std::swap(BUF2, BUF3);
  }
}

// The name with its last part upper-cased, its folders as typed.
std::string with_last_part_upper_cased(const std::string& name) {
  const auto [folder, last] = paths::split_last(name);
  return folder + text::upper_cased(last);
}

int run_whole(std::span<const char* const> argv, platform::System& sys) {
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
  // The outputs' folders as typed, so that a folder named exactly so is the
  // one used; the names in it upper-cased.
  const std::string stem = with_last_part_upper_cased(std::string(argv[2]).substr(0, N));
  const std::string NAMEDIB = stem + ".DIB"; // the smoothed output
  const std::string NAMERLE = stem + ".RLE"; // the edge-map output

  // The input as typed, so that a file named exactly so wins over one that
  // differs only in case.
  patterns::File RT1(sys, sys.open_update(argv[2])); // the input
  if (!RT1.is_open()) return patterns::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  bmp::Record HEDFI; // the input's header record, copied to both outputs
  if (bmp::check_input(sys, RT1.handle(), HEDFI) != bmp::InputCheck::ok)
    return patterns::report_and_stop(sys, {kFormatError}, Pause::none, 1);
  const uint16_t PAGEGOR = bmp::width16(HEDFI);  // width in pixels
  const uint16_t PAGEVER = bmp::height16(HEDFI); // height in rows
  notes::show(sys,
              notes::on_input(kTool, argv[2], sys.length(RT1.handle()), HEDFI, notes::Sizes::low_16_bits));

  // An output would take the input's place: refuse, leaving the input as it is.
  if (sys.is_same_file(NAMERLE, RT1.handle()) || sys.is_same_file(NAMEDIB, RT1.handle()))
    return patterns::report_and_stop(sys, {kInputIsOutput}, Pause::two_seconds, 1);

  // Two names that lead to one file (a link) would send both outputs into it.
  const auto rle_id = sys.file_id(NAMERLE);
  const bool one_file = rle_id && rle_id == sys.file_id(NAMEDIB);
  patterns::Output RT2(sys, NAMERLE); // the edge map
  patterns::Output RT3(sys, NAMEDIB); // the smoothed image
  if (one_file || !RT2.is_open() || !RT3.is_open())
    return patterns::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  bmp::write_record(sys, RT2.handle(), HEDFI);
  bmp::write_record(sys, RT3.handle(), HEDFI);
  // Both outputs end up as the header and every row.
  sys.reserve(RT2.handle(), bmp::row_offset(PAGEVER, PAGEGOR));
  sys.reserve(RT3.handle(), bmp::row_offset(PAGEVER, PAGEGOR));

  // The row as read; never cleared, so a short read keeps the last row's bytes.
  std::vector<uint8_t> BUF0(PAGEGOR);
  // Each row as its own seek and read into BUF0 would give it, fetched a band
  // of rows at a time; the bands' output rows are made on worker threads
  // while the next band is read, and written in order.
  bmp::Pass pass;
  pass.width = PAGEGOR;
  pass.rows = PAGEVER;
  pass.inputs = {{RT1.handle(), BUF0}};
  pass.outputs = {RT2.handle(), RT3.handle()};
  pass.scratch_bytes = kWindowRows * (std::size_t{PAGEGOR} + 2);
  bmp::run_pass(
      sys, pass, [&](const bmp::Band& band) { pass_band(band, weights, PAGEVER); },
      [&](int32_t r) {
        const int32_t J = r + 1;                            // the row just written, from 1
        const int32_t percent = J * 100 / int32_t{PAGEVER}; // the percentage done
        patterns::show_progress(sys, percent);
      });

  // A read that failed (not one cut short by the end of the file) leaves the
  // rows unknown, and outputs made from them must not pass as a success.
  const bool read_failed = sys.failed(RT1.handle());
  RT1.close();
  const int rle_written = RT2.finish();
  const int dib_written = RT3.finish();
  if (rle_written != 0 || dib_written != 0)
    return patterns::report_and_stop(sys, {kWriteError}, Pause::two_seconds, 1);
  if (read_failed) return patterns::report_and_stop(sys, {kReadError}, Pause::two_seconds, 1);
  // Both are complete, and take their names together or not at all.
  if (patterns::commit_both(RT2, RT3) != 0)
    return patterns::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  return 0;
}

} // namespace

int run(std::span<const char* const> argv, platform::System& sys) {
  // Memory that cannot be had ends the run as a failure with a message,
  // instead of aborting the process: the outputs staged so far are
  // discarded on the way out, and what the run held is free again for the
  // message.
  try {
    return run_whole(argv, sys);
  } catch (const std::bad_alloc&) {
    return patterns::report_and_stop(sys, {kNoMemory}, Pause::none, 1);
  }
}

} // namespace korvane
