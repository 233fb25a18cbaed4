#include "talven.hpp"

#include "cli/command_line.hpp"
#include "cpu/variants.hpp"
#include "format/destination.hpp"
#include "format/layout_notes.hpp"
#include "format/notes.hpp"
#include "format/record.hpp"
#include "format/rows.hpp"
#include "format/standard_file.hpp"
#include "kernels/mix.hpp"
#include "pass/bands.hpp"
#include "standard_layout.hpp"
#include "system/conventions.hpp"

#include <memory>
#include <optional>
#include <string>

namespace talven {
namespace {

using conventions::Pause;

// The widest rows taken, by interface: the old tool's 1024, today's any a
// BMP the reader takes may have.
constexpr std::array<uint16_t, 2> kWidest{1024, 65535};

constexpr std::string_view kTool = "talven"; // the name the notes and --version give

// The usage screen, one show for each text, exactly as the tool has always shown it.
constexpr std::array<std::string_view, 4> kUsage{
    "\n `TALVEN` - mixing of 2 images in 8-bit BMP format;",
    "\n valid line size 1024 bytes or below.",
    "\n Release of 03/01/01, 02:00:00, size 20113 bytes.",
    "\n Usage: >talven.exe <name1.bmp> <name2.bmp> <target.bmp>\n",
};
// What the tool says, in both interfaces' words, side by side: the old
// tool's messages exactly as it has always shown them (and the guards this
// tool adds so that no input is lost and no failure passes as success), with
// their pauses; today's what-went-wrong, after "talven: FILE: ".
using cli::Text;
constexpr std::string_view kAccessError = "Access error!\n";
constexpr std::string_view kSizeError = "\n Error in file size";
constexpr struct {
  Text cannot_open, not_a_bmp, sizes_differ, too_large, target_is_input, cannot_make;
  cli::EndTexts end;
} kSays{
    //  original                                          pause               today
    .cannot_open{kAccessError, Pause::two_seconds, "cannot open"},
    .not_a_bmp{"\n Format/data error in file", Pause::two_seconds, ""},
    .sizes_differ{kSizeError, Pause::two_seconds, ""},
    .too_large{kSizeError, Pause::two_seconds, "an image too large for a BMP file"},
    .target_is_input{"\n Target is one of the input files", Pause::two_seconds, "would replace the input"},
    .cannot_make{kAccessError, Pause::two_seconds, "cannot write"},
    .end{.write_error{"\n Write error in target file", Pause::two_seconds, "cannot write"},
         .read_error{"\n Read error in input file", Pause::two_seconds, "cannot read"},
         .not_named{kAccessError, Pause::two_seconds, "cannot be put in place"}},
};
constexpr std::string_view kNoMemory = "\n Not enough memory";
constexpr cli::Usage kWrongCount{kUsage, 0,
                                 "talven [-q] FIRST SECOND TARGET\n"
                                 "Writes TARGET, the mean of the images FIRST and SECOND.\n"};

// The --help screen's own part; cli::help_text adds the rest.
constexpr std::string_view kHelp =
    "talven - the mean of two 8-bit BMP images of one size\n"
    "\n"
    "Usage: talven [--layout=standard] [-q] FIRST SECOND TARGET\n"
    "       talven --help | --version\n"
    "\n"
    "Writes TARGET, each pixel the mean of the two inputs' palette indices,\n"
    "under the first input's header and palette. The inputs have the same\n"
    "width and height.\n"
    "\n"
    "  --layout=standard  read the inputs as other programs write BMPs (1, 4\n"
    "                     or 8 bits, RLE8 and RLE4, any palette, padded rows,\n"
    "                     top-down, OS/2 and V4/V5 headers), write a standard\n"
    "                     BMP (40-byte header, the first input's palette,\n"
    "                     8 bits, padded rows, bottom-up), with today's\n"
    "                     interface (the table below)\n"
    "  -q                 with the switch: no progress and no notes\n"
    "  -                  with the switch, as FIRST or SECOND: standard input;\n"
    "                     as TARGET: standard output, once the mean is whole\n";
// The two interfaces side by side, as --help shows them.
constexpr auto kDifferences = std::to_array<cli::Difference>({
    {"width", "at most 1024", "up to 65535"},
    {"TARGET", "its last part upper-cased", "as typed"},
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

// Holds the run's whole state; zero at the start of every run.
struct State {
  std::string target_name;                      // the target's name, its last part upper-cased
  bmp::Record first_header, second_header;      // records of the first and second input
  uint16_t first_width = 0, first_height = 0;   // width and height of the first input
  uint16_t second_width = 0, second_height = 0; // width and height of the second input
};

// Holds an input being checked: its handle, its name, and the layout.
struct Taken {
  platform::Handle handle;
  const std::string& name;
  bool standard_layout;
};

// Checks an input as the layout reads it, with the notes on it, and sets its
// width and height; nothing when it is taken, or the reason for the format
// message (empty under the default layout).
std::optional<std::string> take_input(platform::System& sys, const Taken& in, bmp::Record& record,
                                      bmp::standard::Input& standard, uint16_t& width, uint16_t& height) {
  const int64_t length = sys.length(in.handle);
  if (in.standard_layout) {
    std::string refused = bmp::standard::read_counted_input(sys, in.handle, standard);
    if (!refused.empty()) return refused.substr(2); // without its leading ": "
    width = static_cast<uint16_t>(standard.header.width);
    height = static_cast<uint16_t>(standard.header.height);
    return std::nullopt;
  }
  if (!notes::check_with_notes(sys, kTool, in.name, in.handle, length, record)) return std::string();
  width = bmp::width16(record);
  height = bmp::height16(record);
  return std::nullopt;
}

// Returns "W x H".
std::string sides(uint16_t width, uint16_t height) {
  return std::to_string(width) + " x " + std::to_string(height);
}

int run_whole(const cli::Options& options, platform::System& sys, const cli::Interface& ui) {
  const std::span<const char* const> argv = options.words;
  if (argv.size() != 4) return ui.usage(sys, kWrongCount);
  const bool standard_layout = ui.layout() == cli::Layout::standard;

  // On the heap, as every tool keeps its run's state: a small stack need not hold it.
  const auto state = std::make_unique<State>();
  State& s = *state;
  s.target_name = ui.output_name(argv[3]);

  const cli::Opened first = ui.open_input(sys, argv[1]);
  conventions::File first_input(sys, first.handle);
  if (!first_input.is_open()) return ui.stop(sys, kSays.cannot_open, argv[1], first.reason);
  bmp::standard::Input standard1; // under the layout switch: each input's headers and palette
  bmp::standard::Input standard2;
  std::optional<std::string> refused = take_input(sys, {first_input.handle(), first.name, standard_layout},
                                                  s.first_header, standard1, s.first_width, s.first_height);
  if (refused) return ui.stop(sys, kSays.not_a_bmp, first.name, *refused);

  // Standard input can be read only once.
  if (ui.is_standard_stream(argv[1]) && ui.is_standard_stream(argv[2])) return ui.usage(sys, kWrongCount);
  const cli::Opened second = ui.open_input(sys, argv[2]);
  conventions::File second_input(sys, second.handle);
  if (!second_input.is_open()) return ui.stop(sys, kSays.cannot_open, argv[2], second.reason);
  refused = take_input(sys, {second_input.handle(), second.name, standard_layout}, s.second_header, standard2,
                       s.second_width, s.second_height);
  if (refused) return ui.stop(sys, kSays.not_a_bmp, second.name, *refused);

  if (s.first_width != s.second_width || s.first_height != s.second_height)
    return ui.stop(sys, kSays.sizes_differ, second.name,
                   sides(s.second_width, s.second_height) + " is not the size of " + first.name + " (" +
                       sides(s.first_width, s.first_height) + ")");
  const uint16_t widest = kWidest[static_cast<std::size_t>(ui.layout())];
  if (s.first_width > widest)
    return ui.stop(sys, kSays.sizes_differ, first.name,
                   "rows of " + std::to_string(s.first_width) + " pixels, more than " +
                       std::to_string(widest));

  if (standard_layout) { // notes on what is to be mixed
    // One note on false colours is enough for the run: the first input's.
    const bool first_in_order = bmp::standard::in_brightness_order(standard1.palette);
    ui.note(sys, notes::on_palette(kTool, first.name, standard1.header, standard1.palette, true));
    ui.note(sys, notes::on_palette(kTool, second.name, standard2.header, standard2.palette, first_in_order));
  }

  // The target would take an input's place: refuse, leaving both as they are.
  const bool to_file = !ui.is_standard_stream(s.target_name);
  if (to_file && sys.is_same_file(s.target_name, first_input.handle()))
    return ui.stop(sys, kSays.target_is_input, s.target_name, first.name);
  if (to_file && sys.is_same_file(s.target_name, second_input.handle()))
    return ui.stop(sys, kSays.target_is_input, s.target_name, second.name);

  ui.before_output(sys, s.target_name);
  conventions::Output target(sys, ui.stage(sys, s.target_name));
  if (!target.is_open()) return ui.stop(sys, kSays.cannot_make, s.target_name, sys.failure_reason());
  ui.note(sys, notes::on_staging(kTool, s.target_name, target.staging_notes()));
  // The rows' sources and the target's destination, as the layout has them.
  std::unique_ptr<bmp::RowSource> rows1;
  std::unique_ptr<bmp::RowSource> rows2;
  std::unique_ptr<bmp::Destination> target_to;
  if (standard_layout) {
    std::vector<uint8_t> head = target_header(standard1, standard2);
    if (head.empty()) return ui.stop(sys, kSays.too_large, s.target_name);
    rows1 = bmp::standard::row_source(sys, first_input.handle(), standard1.header);
    rows2 = bmp::standard::row_source(sys, second_input.handle(), standard2.header);
    target_to = bmp::standard_destination(std::move(head), s.first_width, s.first_height);
  } else {
    rows1 = bmp::record_rows(sys, first_input.handle(), s.first_width, s.first_height);
    rows2 = bmp::record_rows(sys, second_input.handle(), s.second_width, s.second_height);
    target_to = bmp::record_destination(s.first_header);
  }
  target_to->start(sys, target.handle());

  // The rows of both inputs as the layout reads them, fetched a band or a run
  // of rows at a time, mixed and written in order.
  bmp::RowPass pass;
  pass.width = s.first_width;
  pass.rows = s.first_height;
  pass.inputs = {rows1.get(), rows2.get()};
  pass.outputs = {{target.handle(), target_to.get()}};
  // The mean costs little beside the reads, and each byte of the target
  // comes from the bytes at its place alone: three threads each read, mix
  // and write runs of bytes of their own.
  pass.output_in_last_input = true; // the mean of each byte pair goes where the second one was
  pass.bytewise = true;
  pass.default_threads = 3;
  conventions::Progress progress = ui.progress(sys);
  bmp::run_pass(
      sys, pass,
      [](const bmp::Band& band) {
        if (band.out_stride() == band.in_row(0, band.first()).size()) {
          const std::span<uint8_t> mixed = band.out_rows(0); // the mixed rows
          mix_row(band.in_rows(0), band.in_rows(1), mixed);
          return;
        }
        for (int32_t r = band.first(); r < band.first() + band.count(); ++r) // padded rows
          mix_row(band.in_row(0, r), band.in_row(1, r), band.out_row(0, r));
      },
      [&](int32_t first_row, int32_t count) {
        // The rows just written count from 0, so the last value shown is below 100.
        progress.add_rows(first_row, count, [&](int32_t r) {
          return static_cast<uint16_t>(r * 100 / int32_t{s.first_height});
        });
        progress.show(sys);
      });
  progress.end(sys);

  // What fails once every byte is written is the name, as when the target
  // cannot be made.
  return ui.end(sys, conventions::finish_and_commit(sys, {&first_input, &second_input}, {&target}), kSays.end,
                {first.name, second.name}, {s.target_name});
}

} // namespace

int run(std::span<const char* const> argv, platform::System& sys) {
  return cli::run_words(argv, sys, run_whole,
                        {kTool, kHelp, kEnvironment, kExitStatus, "q", kWrongCount, kDifferences}, kNoMemory);
}

} // namespace talven
