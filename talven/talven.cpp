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
#include "text/paths.hpp"
#include "text/text.hpp"

#include <memory>
#include <optional>
#include <string>

namespace talven {
namespace {

using conventions::Pause;

constexpr uint16_t kMaxWidth = 1024; // the widest rows taken

constexpr std::string_view kTool = "talven"; // the name the notes and --version give

// The usage screen, one show for each text, exactly as the tool has always shown it.
constexpr std::array<std::string_view, 4> kUsage{
    "\n `TALVEN` - mixing of 2 images in 8-bit BMP format;",
    "\n valid line size 1024 bytes or below.",
    "\n Release of 03/01/01, 02:00:00, size 20113 bytes.",
    "\n Usage: >talven.exe <name1.bmp> <name2.bmp> <target.bmp>\n",
};
// Messages, exactly as the tool has always shown them.
constexpr std::string_view kAccessError = "Access error!\n";
constexpr std::string_view kFormatError = "\n Format/data error in file";
constexpr std::string_view kSizeError = "\n Error in file size";
// Guards this tool adds so that no input is lost and no failure passes as success.
constexpr std::string_view kTargetIsInput = "\n Target is one of the input files";
constexpr std::string_view kWriteError = "\n Write error in target file";
constexpr std::string_view kNoMemory = "\n Not enough memory";
constexpr std::string_view kReadError = "\n Read error in input file";

// The --help screen's own part; cli::help_text adds the rest.
constexpr std::string_view kHelp =
    "talven - the mean of two 8-bit BMP images of one size\n"
    "\n"
    "Usage: talven [--layout=standard] FIRST SECOND TARGET\n"
    "       talven --help | --version\n"
    "\n"
    "Writes TARGET (its name upper-cased), each pixel the mean of the two\n"
    "inputs' palette indices, under the first input's header and palette.\n"
    "The inputs have the same width and height, the width at most 1024.\n"
    "\n"
    "  --layout=standard  read the inputs as other programs write BMPs (1, 4\n"
    "                     or 8 bits, RLE8 and RLE4, any palette, padded rows,\n"
    "                     top-down, OS/2 and V4/V5 headers) and write a\n"
    "                     standard BMP (40-byte header, the first input's\n"
    "                     palette, 8 bits, padded rows, bottom-up)\n";
constexpr std::array<cli::Variable, 3> kEnvironment{{
    {bmp::kThreadsVariable, cli::kThreadsMeaning},
    {notes::kQuietVariable, cli::kQuietMeaning},
    {cpu::kKernelsVariable, cli::kKernelsMeaning},
}};
constexpr std::string_view kExitStatus =
    "Exit status: 0 on success and for the usage screen; 1 on any failure.\n";

// Holds the run's whole state; zero at the start of every run.
struct State {
  std::string target_name;                      // the target's name, its last part upper-cased
  bmp::Record first_header, second_header;      // records of the first and second input
  uint16_t first_width = 0, first_height = 0;   // width and height of the first input
  uint16_t second_width = 0, second_height = 0; // width and height of the second input
};

// Holds an input being checked: its handle, its name as typed, and the layout.
struct Taken {
  platform::Handle handle;
  const char* name;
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
    if (!refused.empty()) return refused;
    width = static_cast<uint16_t>(standard.header.width);
    height = static_cast<uint16_t>(standard.header.height);
    return std::nullopt;
  }
  if (!notes::check_with_notes(sys, kTool, in.name, in.handle, length, record)) return std::string();
  width = bmp::width16(record);
  height = bmp::height16(record);
  return std::nullopt;
}

int refuse(platform::System& sys, const std::string& reason) {
  if (reason.empty()) return conventions::report_and_stop(sys, {kFormatError}, Pause::two_seconds, 1);
  return conventions::report_and_stop(sys, {kFormatError, reason}, Pause::two_seconds, 1);
}

int run_whole(std::span<const char* const> argv, platform::System& sys, bool standard_layout) {
  if (argv.size() != 4) return conventions::report_and_stop(sys, kUsage, Pause::none, 0);

  // On the heap, as every tool keeps its run's state: a small stack need not hold it.
  const auto state = std::make_unique<State>();
  State& s = *state;
  // The target's folders as typed, so that a folder named exactly so is the
  // one used; its name upper-cased.
  const auto [target_folder, target_last] = paths::split_last(argv[3]);
  s.target_name = target_folder + text::upper_cased(target_last);

  // The inputs as typed, so that a file named exactly so wins over one that
  // differs only in case.
  conventions::File first_input(sys, sys.open_update(argv[1]));
  if (!first_input.is_open()) return conventions::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  bmp::standard::Input standard1; // under the layout switch: each input's headers and palette
  bmp::standard::Input standard2;
  std::optional<std::string> refused = take_input(sys, {first_input.handle(), argv[1], standard_layout},
                                                  s.first_header, standard1, s.first_width, s.first_height);
  if (refused) return refuse(sys, *refused);

  conventions::File second_input(sys, sys.open_update(argv[2]));
  if (!second_input.is_open())
    return conventions::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  refused = take_input(sys, {second_input.handle(), argv[2], standard_layout}, s.second_header, standard2,
                       s.second_width, s.second_height);
  if (refused) return refuse(sys, *refused);

  if (s.first_width != s.second_width || s.first_height != s.second_height || s.first_width > kMaxWidth)
    return conventions::report_and_stop(sys, {kSizeError}, Pause::two_seconds, 1);

  // The target would take an input's place: refuse, leaving both as they are.
  if (sys.is_same_file(s.target_name, first_input.handle()) ||
      sys.is_same_file(s.target_name, second_input.handle()))
    return conventions::report_and_stop(sys, {kTargetIsInput}, Pause::two_seconds, 1);

  conventions::Output target(sys, s.target_name);
  if (!target.is_open()) return conventions::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  notes::show(sys, notes::on_staging(kTool, s.target_name, target.staging_notes()));
  // The rows' sources and the target's destination, as the layout has them.
  std::unique_ptr<bmp::RowSource> rows1;
  std::unique_ptr<bmp::RowSource> rows2;
  std::unique_ptr<bmp::Destination> target_to;
  if (standard_layout) {
    std::vector<uint8_t> head = target_header(standard1, standard2);
    if (head.empty()) return conventions::report_and_stop(sys, {kSizeError}, Pause::two_seconds, 1);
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
  conventions::Progress progress;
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
      [&](int32_t first, int32_t count) {
        // The rows just written count from 0, so the last value shown is below 100.
        progress.add_rows(first, count, [&](int32_t r) {
          return static_cast<uint16_t>(r * 100 / int32_t{s.first_height});
        });
        progress.show(sys);
      });

  // What fails once every byte is written is the name, as when the target
  // cannot be made.
  return conventions::finish_and_commit(sys, {&first_input, &second_input}, {&target},
                                        {kWriteError, kReadError, kAccessError});
}

} // namespace

int run(std::span<const char* const> argv, platform::System& sys) {
  return cli::run_words(argv, sys, run_whole, {kTool, kHelp, kEnvironment, kExitStatus}, kNoMemory);
}

} // namespace talven
