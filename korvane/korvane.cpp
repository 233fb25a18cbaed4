#include "korvane.hpp"

#include "format/destination.hpp"
#include "format/layout_notes.hpp"
#include "format/notes.hpp"
#include "format/record.hpp"
#include "format/rows.hpp"
#include "format/standard_file.hpp"
#include "kernels/edge_smooth.hpp"
#include "kernels/smoothing.hpp"
#include "pass/bands.hpp"
#include "standard_layout.hpp"
#include "system/conventions.hpp"
#include "text/paths.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <array>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

namespace korvane {
namespace {

using conventions::Pause;

constexpr std::string_view kTool = "korvane"; // the name the notes and --version give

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

// Makes both outputs of the rows of one band, from a window that moves down the
// band: the rows above and below the band come from the band's neighbours,
// or are 0 outside the image. The window rows live in the band's scratch,
// whose border cells are never written and so stay 0.
void pass_band(const bmp::Band& band, Weights weights, uint16_t height) {
  const std::size_t cells = band.scratch().size() / kWindowRows;       // width + 2
  std::span<uint8_t> above = band.scratch().first(cells);              // window: the row above
  std::span<uint8_t> current = band.scratch().subspan(cells, cells);   // window: the current row
  std::span<uint8_t> below = band.scratch().subspan(2 * cells, cells); // window: the row below
  const auto zero = [](std::span<uint8_t> row) { std::fill(row.begin() + 1, row.end() - 1, uint8_t{0}); };

  const int32_t top = band.first() + 1; // the band's first row number, from 1
  if (top == 1)
    zero(above);
  else
    to_window(band.in_row(0, top - 2), above);
  to_window(band.in_row(0, top - 1), current);

  for (int32_t row = top; row < top + band.count(); ++row) { // row number, from 1
    if (row == int32_t{height})
      zero(below);
    else
      to_window(band.in_row(0, row), below);

    const std::span<uint8_t> edge_row = band.out_row(0, row - 1);     // the edge-map row being built
    const std::span<uint8_t> smoothed_row = band.out_row(1, row - 1); // the smoothed row being built
    edge_and_smooth_row(above, current, below, RowPlace{row > 1, row < int32_t{height}}, weights, edge_row,
                        smoothed_row);

    // The window moves down a row. The row below is refilled whole before it is read
    // again, so it may take the old row above.
    std::swap(above, current);
    std::swap(current, below);
  }
}

// Returns the name with its last part upper-cased, its folders as typed.
std::string with_last_part_upper_cased(const std::string& name) {
  const auto [folder, last] = paths::split_last(name);
  return folder + text::upper_cased(last);
}

int run_whole(std::span<const char* const> argv, platform::System& sys, bool standard_layout) {
  if (argv.size() != 3)
    return conventions::report_and_stop(
        sys, {kUsage1, kUsage2, kUsage3, kUsage4, kUsage5, kUsage6, kUsage7, kUsage8, kUsage9}, Pause::none,
        0);

  const std::string input_name = text::upper_cased(argv[2]); // input name, upper-cased

  const auto mode = static_cast<uint16_t>(text::number_from_text(argv[1])); // the mode: low 16 bits count
  if (mode < 1 || mode > 6) return conventions::report_and_stop(sys, {kInvalidCommandLine}, Pause::none, 1);
  const Weights weights = kModes[mode - 1u];

  // Length of the stem: the name up to its first full stop. Only the stop can
  // end it, as the name is upper-cased.
  const std::size_t stem_length = text::length_before_any_of(input_name, ".bmp");
  // An empty stem is a failure, so it ends with status 1.
  if (stem_length == 0) return conventions::report_and_stop(sys, {kInvalidCommandLine}, Pause::none, 1);
  // The outputs' folders as typed, so that a folder named exactly so is the
  // one used; the names in it upper-cased.
  const std::string stem = with_last_part_upper_cased(std::string(argv[2]).substr(0, stem_length));
  const std::string smoothed_name = stem + ".DIB"; // the smoothed output
  const std::string edge_map_name = stem + ".RLE"; // the edge-map output

  // The input as typed, so that a file named exactly so wins over one that
  // differs only in case.
  conventions::File input(sys, sys.open_update(argv[2])); // the input
  if (!input.is_open()) return conventions::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  bmp::Record header;                  // the input's header record, copied to both outputs
  bmp::standard::Input standard_input; // under the layout switch: the input's headers and palette
  std::vector<uint8_t> edge_head;      // and the outputs' headers
  std::vector<uint8_t> smooth_head;
  const int64_t length = sys.length(input.handle()); // measured once, for the notes
  // The rows' source and the outputs' destinations, chosen once as the layout has them.
  std::unique_ptr<bmp::RowSource> rows;
  std::unique_ptr<bmp::Destination> edge_to;
  std::unique_ptr<bmp::Destination> smooth_to;
  uint16_t width = 0;  // width in pixels
  uint16_t height = 0; // height in rows
  if (standard_layout) {
    const std::string refused = read_standard(sys, input.handle(), standard_input, edge_head, smooth_head);
    if (!refused.empty()) return conventions::report_and_stop(sys, {kFormatError, refused}, Pause::none, 1);
    width = static_cast<uint16_t>(standard_input.header.width);
    height = static_cast<uint16_t>(standard_input.header.height);
    rows = bmp::standard::row_source(sys, input.handle(), standard_input.header);
    edge_to = bmp::standard_destination(std::move(edge_head), width, height);
    smooth_to = bmp::standard_destination(std::move(smooth_head), width, height);
  } else {
    if (bmp::check_input(sys, input.handle(), header) != bmp::InputCheck::ok) {
      notes::show(sys, {notes::on_refused(kTool, argv[2], notes::read_head(sys, input.handle()), length)});
      return conventions::report_and_stop(sys, {kFormatError}, Pause::none, 1);
    }
    width = bmp::width16(header);
    height = bmp::height16(header);
    notes::show(sys, notes::on_input(kTool, argv[2], length, header, notes::Sizes::low_16_bits));
    notes::show(sys, notes::on_compressed(kTool, argv[2], bmp::encode(header), length));
    rows = bmp::record_rows(sys, input.handle(), width, height);
    edge_to = bmp::record_destination(header);
    smooth_to = bmp::record_destination(header);
  }

  // An output would take the input's place: refuse, leaving the input as it is.
  if (sys.is_same_file(edge_map_name, input.handle()) || sys.is_same_file(smoothed_name, input.handle()))
    return conventions::report_and_stop(sys, {kInputIsOutput}, Pause::two_seconds, 1);

  // Two names that lead to one file (a link) would send both outputs into it.
  const auto rle_id = sys.file_id(edge_map_name);
  const bool one_file = rle_id && rle_id == sys.file_id(smoothed_name);
  conventions::Output edge_map(sys, edge_map_name); // the edge map
  conventions::Output smoothed(sys, smoothed_name); // the smoothed image
  if (one_file || !edge_map.is_open() || !smoothed.is_open())
    return conventions::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  notes::show(sys, notes::on_staging(kTool, edge_map_name, edge_map.staging_notes()));
  notes::show(sys, notes::on_staging(kTool, smoothed_name, smoothed.staging_notes()));
  edge_to->start(sys, edge_map.handle());
  smooth_to->start(sys, smoothed.handle());

  // The rows as the layout reads them, fetched a band or a run of rows at a
  // time, made and written in order.
  bmp::RowPass pass;
  pass.width = width;
  pass.rows = height;
  pass.inputs = {rows.get()};
  pass.outputs = {{edge_map.handle(), edge_to.get()}, {smoothed.handle(), smooth_to.get()}};
  pass.scratch_bytes = kWindowRows * (std::size_t{width} + 2);
  conventions::Progress progress;
  bmp::run_pass(
      sys, pass, [&](const bmp::Band& band) { pass_band(band, weights, height); },
      [&](int32_t first, int32_t count) {
        // The percentage done after row r, counted from 1.
        progress.add_rows(first, count, [&](int32_t r) { return (r + 1) * 100 / int32_t{height}; });
        progress.show(sys);
      });

  // A read that failed (not one cut short by the end of the file) leaves the
  // rows unknown, and outputs made from them must not pass as a success.
  const bool read_failed = sys.failed(input.handle());
  input.close();
  const int rle_written = edge_map.finish();
  const int dib_written = smoothed.finish();
  if (rle_written != 0 || dib_written != 0)
    return conventions::report_and_stop(sys, {kWriteError}, Pause::two_seconds, 1);
  if (read_failed) return conventions::report_and_stop(sys, {kReadError}, Pause::two_seconds, 1);
  // Both are complete, and take their names together or not at all.
  if (conventions::commit_both(edge_map, smoothed) != 0)
    return conventions::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  return 0;
}

} // namespace

int run(std::span<const char* const> argv, platform::System& sys) {
  return bmp::standard::run_words(argv, sys, run_whole, help_text(), bmp::standard::version_text(kTool),
                                  {kNoMemory});
}

} // namespace korvane
