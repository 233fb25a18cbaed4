#include "korvane.hpp"

#include "cli/command_line.hpp"
#include "cpu/variants.hpp"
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

#include <algorithm>
#include <array>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace korvane {
namespace {

using conventions::Pause;

constexpr std::string_view kTool = "korvane"; // the name the notes and --version give

// The usage screen, one show for each text, exactly as the tool has always shown it.
constexpr std::array<std::string_view, 9> kUsage{
    "\n `KORVANE`, version 3, 06/02/05, 03:00:00, size 47727",
    "\n Delimitation of the areas (=>`*.rle`)",
    "\n and smoothing of the images (=>`*.dib`).",
    "\n Usage: >korvane.exe mode filename.bmp",
    "\n `mode` - mode of the smoothing,",
    "\n mode=1,2,...,6 for matrix of weight of pixels:",
    "\n111   111   121   121   121   121",
    "\n101   111   202   212   222   242",
    "\n111   111   121   121   121   121\n",
};
// What the tool says, in both interfaces' words, side by side: the old
// tool's messages exactly as it has always shown them (and the guards this
// tool adds so that no input is lost and no failure passes as success), with
// their pauses; today's what-went-wrong, after "korvane: FILE: ".
using cli::Text;
constexpr std::string_view kAccessError = "Access error!\n";
constexpr struct {
  Text cannot_open, not_a_bmp, input_is_output, cannot_make;
  cli::EndTexts end;
} kSays{
    //  original                                          pause               today
    .cannot_open{kAccessError, Pause::two_seconds, "cannot open"},
    .not_a_bmp{"\nFormat/data error in file", Pause::none, ""},
    .input_is_output{"\nInput file is one of the output files", Pause::two_seconds,
                     "would replace the input"},
    .cannot_make{kAccessError, Pause::two_seconds, "cannot write"},
    .end{.write_error{"\nWrite error in output file", Pause::two_seconds, "cannot write"},
         .read_error{"\nRead error in input file", Pause::two_seconds, "cannot read"},
         .not_named{kAccessError, Pause::two_seconds, "cannot be put in place"}},
};
constexpr std::string_view kNoMemory = "\nNot enough memory";
// The usage screens: the old one for the wrong count of words, its "Invalid
// command line" for a wrong mode or an empty stem; today's short one for all.
constexpr std::string_view kBrief =
    "korvane [-q] [-o STEM] MODE IMAGE\n"
    "Writes STEM.RLE, the edge map, and STEM.DIB, the smoothed image; MODE is 1 to 6.\n";
constexpr std::string_view kInvalidCommandLine = "Invalid command line";
constexpr cli::Usage kWrongCount{kUsage, 0, kBrief};
constexpr cli::Usage kInvalid{std::span(&kInvalidCommandLine, 1), 1, kBrief};

// The --help screen's own part; cli::help_text adds the rest.
constexpr std::string_view kHelp =
    "korvane - the edge map and the smoothed image of an 8-bit BMP image\n"
    "\n"
    "Usage: korvane [--layout=standard] [-q] [-o STEM] MODE IMAGE\n"
    "       korvane --help | --version\n"
    "\n"
    "MODE 1 to 6 selects the smoothing weights (centre, edge):\n"
    "  1 = (0,1)  2 = (1,1)  3 = (0,2)  4 = (1,2)  5 = (2,2)  6 = (4,2)\n"
    "Writes STEM.RLE (the edge map, values 0 to 45) and STEM.DIB (the smoothed\n"
    "image), STEM formed from IMAGE as the table below gives it.\n"
    "\n"
    "  --layout=standard  read IMAGE as other programs write BMPs (1, 4 or 8\n"
    "                     bits, RLE8 and RLE4, any palette, padded rows,\n"
    "                     top-down, OS/2 and V4/V5 headers), write standard\n"
    "                     BMPs (40-byte header, the input's palette, 8 bits,\n"
    "                     padded rows, bottom-up, uncompressed), with today's\n"
    "                     interface (the table below)\n"
    "  -q                 with the switch: no progress and no notes\n"
    "  -o STEM            with the switch: write STEM.DIB and STEM.RLE\n"
    "  -                  with the switch, as IMAGE: standard input (with -o)\n";
// The two interfaces side by side, as --help shows them.
constexpr auto kDifferences = std::to_array<cli::Difference>({
    {"STEM", "IMAGE up to its first full\nstop, upper-cased", "IMAGE less its last extension,\nas typed"},
    {"extensions", ".DIB and .RLE", ".dib and .rle where IMAGE's\nextension is lower case"},
    {"MODE", "its leading digits", "exactly one of 1 to 6"},
    cli::kLookupDiffers,
    cli::kMessagesDiffer,
    cli::kUsageDiffers,
    cli::kProgressDiffers,
});
constexpr std::array<cli::Variable, 4> kEnvironment{{
    {bmp::kThreadsVariable, cli::kThreadsMeaning},
    {cli::kLayoutVariable, cli::kLayoutMeaning},
    {notes::kQuietVariable, cli::kQuietMeaning},
    {cpu::kKernelsVariable, cli::kKernelsMeaning},
}};
constexpr std::string_view kExitStatus =
    "Exit status: 0 on success; 1 on any failure; the usage screen: 0, or 2\n"
    "with the switch.\n";

// Weights by mode, from 1. The smoothing divides by a multiply and a shift,
// which holds only for weights that keep its sums in range.
constexpr auto kModes = std::to_array<Weights>({{0, 1}, {1, 1}, {0, 2}, {1, 2}, {2, 2}, {4, 2}});
static_assert(std::all_of(kModes.begin(), kModes.end(), divides_exactly));

// Holds the run's whole state; zero at the start of every run.
struct State {
  std::string smoothed_name;           // the smoothed output's name
  std::string edge_map_name;           // the edge map's name
  bmp::Record header;                  // the input's header record, copied to both outputs
  bmp::standard::Input standard_input; // under the layout switch: the input's headers and palette
  std::vector<uint8_t> edge_head;      // and the outputs' headers
  std::vector<uint8_t> smooth_head;
  uint16_t width = 0;  // width of the input in pixels
  uint16_t height = 0; // height of the input in rows
};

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

int run_whole(const cli::Options& options, platform::System& sys, const cli::Interface& ui) {
  const std::span<const char* const> argv = options.words;
  if (argv.size() != 3) return ui.usage(sys, kWrongCount);
  const bool standard_layout = ui.layout() == cli::Layout::standard;

  // On the heap, as every tool keeps its run's state: a small stack need not hold it.
  const auto state = std::make_unique<State>();
  State& s = *state;

  const std::optional<int32_t> mode = ui.number(argv[1]);
  if (!mode || *mode < 1 || std::size_t(*mode) > kModes.size()) return ui.usage(sys, kInvalid);
  const Weights weights = kModes[static_cast<std::size_t>(*mode) - 1u];

  // The outputs' stem: as asked for, or from the input's name as the
  // interface forms it. An empty stem is a failure, so it ends with status 1.
  const std::string image = argv[2];
  const std::optional<std::string> asked = options.value('o');
  const std::string stem = asked ? *asked : ui.stem(image);
  // Standard input has no name to give the outputs theirs.
  if (stem.empty() || (!asked && ui.is_standard_stream(image))) return ui.usage(sys, kInvalid);
  s.smoothed_name = stem + "." + (asked ? "DIB" : ui.extension_like(image, "DIB"));
  s.edge_map_name = stem + "." + (asked ? "RLE" : ui.extension_like(image, "RLE"));

  const cli::Opened opened = ui.open_input(sys, image);
  conventions::File input(sys, opened.handle); // the input
  if (!input.is_open()) return ui.stop(sys, kSays.cannot_open, image, opened.reason);
  const std::string& input_name = opened.name;
  const int64_t length = sys.length(input.handle()); // measured once, for the notes
  // The rows' source and the outputs' destinations, chosen once as the layout has them.
  std::unique_ptr<bmp::RowSource> rows;
  std::unique_ptr<bmp::Destination> edge_to;
  std::unique_ptr<bmp::Destination> smooth_to;
  if (standard_layout) {
    const std::string refused =
        read_standard(sys, input.handle(), s.standard_input, s.edge_head, s.smooth_head);
    if (!refused.empty()) return ui.stop(sys, kSays.not_a_bmp, input_name, refused.substr(2));
    ui.note(sys,
            notes::on_palette(kTool, input_name, s.standard_input.header, s.standard_input.palette, true));
    s.width = static_cast<uint16_t>(s.standard_input.header.width);
    s.height = static_cast<uint16_t>(s.standard_input.header.height);
    rows = bmp::standard::row_source(sys, input.handle(), s.standard_input.header);
    edge_to = bmp::standard_destination(std::move(s.edge_head), s.width, s.height);
    smooth_to = bmp::standard_destination(std::move(s.smooth_head), s.width, s.height);
  } else {
    if (!notes::check_with_notes(sys, kTool, argv[2], input.handle(), length, s.header))
      return ui.stop(sys, kSays.not_a_bmp, input_name);
    s.width = bmp::width16(s.header);
    s.height = bmp::height16(s.header);
    rows = bmp::record_rows(sys, input.handle(), s.width, s.height);
    edge_to = bmp::record_destination(s.header);
    smooth_to = bmp::record_destination(s.header);
  }

  // An output would take the input's place: refuse, leaving the input as it is.
  for (const std::string* output : {&s.edge_map_name, &s.smoothed_name})
    if (sys.is_same_file(*output, input.handle())) return ui.stop(sys, kSays.input_is_output, *output);

  // Two names that lead to one file (a link) would send both outputs into it.
  const auto rle_id = sys.file_id(s.edge_map_name);
  if (rle_id && rle_id == sys.file_id(s.smoothed_name))
    return ui.stop(sys, kSays.cannot_make, s.smoothed_name, "the same file as " + s.edge_map_name);
  ui.before_output(sys, s.edge_map_name);
  ui.before_output(sys, s.smoothed_name);
  conventions::Output edge_map(sys, s.edge_map_name); // the edge map
  if (!edge_map.is_open()) return ui.stop(sys, kSays.cannot_make, s.edge_map_name, sys.failure_reason());
  conventions::Output smoothed(sys, s.smoothed_name); // the smoothed image
  if (!smoothed.is_open()) return ui.stop(sys, kSays.cannot_make, s.smoothed_name, sys.failure_reason());
  ui.note(sys, notes::on_staging(kTool, s.edge_map_name, edge_map.staging_notes()));
  ui.note(sys, notes::on_staging(kTool, s.smoothed_name, smoothed.staging_notes()));
  edge_to->start(sys, edge_map.handle());
  smooth_to->start(sys, smoothed.handle());

  // The rows as the layout reads them, fetched a band or a run of rows at a
  // time, made and written in order.
  bmp::RowPass pass;
  pass.width = s.width;
  pass.rows = s.height;
  pass.inputs = {rows.get()};
  pass.outputs = {{edge_map.handle(), edge_to.get()}, {smoothed.handle(), smooth_to.get()}};
  pass.scratch_bytes = kWindowRows * (std::size_t{s.width} + 2);
  conventions::Progress progress = ui.progress(sys);
  bmp::run_pass(
      sys, pass, [&](const bmp::Band& band) { pass_band(band, weights, s.height); },
      [&](int32_t first, int32_t count) {
        // The percentage done after row r, counted from 1.
        progress.add_rows(first, count, [&](int32_t r) { return (r + 1) * 100 / int32_t{s.height}; });
        progress.show(sys);
      });
  progress.end(sys);

  // Both outputs take their names together or not at all.
  return ui.end(sys, conventions::finish_and_commit(sys, {&input}, {&edge_map, &smoothed}), kSays.end,
                {input_name}, {s.edge_map_name, s.smoothed_name});
}

} // namespace

int run(std::span<const char* const> argv, platform::System& sys) {
  return cli::run_words(argv, sys, run_whole,
                        {kTool, kHelp, kEnvironment, kExitStatus, "qo:", kWrongCount, kDifferences},
                        kNoMemory);
}

} // namespace korvane
