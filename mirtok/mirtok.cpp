#include "mirtok.hpp"

#include "batch.hpp"
#include "cli/command_line.hpp"
#include "cpu/variants.hpp"
#include "format/layout_notes.hpp"
#include "format/notes.hpp"
#include "format/record.hpp"
#include "kernels/maps.hpp"
#include "pass/bands.hpp"
#include "standard_layout.hpp"
#include "system/conventions.hpp"
#include "text/paths.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <array>
#include <atomic>
#include <functional>
#include <limits>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace mirtok {
namespace {

using conventions::Pause;

constexpr uint32_t kMaxPixels = 65536; // the most an image may have: 256 x 256 fits
constexpr int64_t kMaxLength = static_cast<int64_t>(bmp::kHeaderSize) + kMaxPixels; // 66614
constexpr uint16_t kMaxNames = 128; // names taken from one search
// What the layout switch's images being read at once may take, beyond the
// oldest one's pixels, which it may always take.
constexpr uint64_t kBatchMemory = uint64_t{4} << 20;
constexpr std::string_view kTool = "mirtok"; // the name the notes and --version give

// The usage screen, one show for each text, exactly as the tool has always shown it.
constexpr std::array<std::string_view, 13> kUsage{
    " MIRTOK.EXE - program for a rotate the image in a 256-colours\n",
    " BMP-file; valid image size not more of 65536 pixels.\n",
    " Usage: mirtok option filename targetext\n",
    "        Option is:\n",
    "               `L` - left\n",
    "               `R` - right\n",
    "               `H` - horizontal\n",
    "               `V` - vertical\n",
    "\n",
    " If in a filename there are symbols `*` or `?`, the operation is\n",
    " made with all files, satisfying specified to this mask of search,\n",
    " `targetext` - extension for output files (`bmp`,`dib`,`rle`).\n",
    " Release of 05/04/01, 01:00:00, size 19612 bytes.\n",
};
// What the tool says, in both interfaces' words, side by side: the old
// tool's messages exactly as it has always shown them, and those it adds so
// that a file it could not handle does not pass unnoticed, each followed by
// the file's name and a line end; today's what-went-wrong, after
// "mirtok: FILE: ".
using cli::Text;
constexpr struct {
  Text no_match, no_file, cannot_read, cannot_write, output_is_input, not_in_place, no_room, output_is_output,
      refused;
} kSays{
    //  original                                               pause        today
    .no_match{"\nAccess error\n", Pause::none, "no file matches"},
    .no_file{"", Pause::none, "cannot open"}, // today's alone: a name without wildcards not found
    .cannot_read{"\nCannot read ", Pause::none, "cannot read", true},
    .cannot_write{"\nCannot write ", Pause::none, "cannot write", true},
    .output_is_input{"\nOutput would replace another input: ", Pause::none, "would replace another input",
                     true},
    .not_in_place{"\nNot turned in place, as this layout misreads it (nothing written): ", Pause::none, "",
                  true},
    .no_room{"\nNot enough memory to turn ", Pause::none, "not enough memory to turn it", true},
    .output_is_output{"\nOutput would replace another output: ", Pause::none,
                      "would replace an earlier output", true},
    .refused{"", Pause::none, ""}, // today's alone: a file the switch does not read
};
// The usage screens: the old one, with status 0 for the wrong count of
// words and 1 for an unknown option; today's short one.
constexpr std::string_view kBrief = "mirtok [-q] [-v] OPTION MASK EXT\n"
                                    "Turns (L, R) or mirrors (H, V) each image MASK finds, into STEM.EXT.\n";
constexpr cli::Usage kWrongCount{kUsage, 0, kBrief};
constexpr cli::Usage kWrongOption{kUsage, 1, kBrief};
// None: memory that cannot be had ends the batch with status 1 and, as the
// tool has always ended it, no message (but for a picture's pixels under the
// layout switch, which pass over that file with kSays.no_room).
constexpr std::string_view kNoMemory;

constexpr std::string_view kQuietMeaning = "set (not 0): no notes on standard error";
constexpr std::string_view kThreadsMeaning = "threads the files are turned on (1: one thread)";
// The --help screen's own part; cli::help_text adds the rest.
constexpr std::string_view kHelp =
    "mirtok - 8-bit BMP images turned a quarter turn or mirrored\n"
    "\n"
    "Usage: mirtok [--layout=standard] [-q] [-v] OPTION MASK EXT\n"
    "       mirtok --help | --version\n"
    "\n"
    "OPTION: L a quarter turn left, R right, H mirrored left to right,\n"
    "V top to bottom. MASK names the images, with * and ? for any run of\n"
    "characters and any one; each is written, in the current folder, under\n"
    "its stem with the extension EXT.\n"
    "\n"
    "  --layout=standard  read the images as other programs write BMPs (1, 4\n"
    "                     or 8 bits, RLE8 and RLE4, any palette, padded rows,\n"
    "                     top-down, OS/2 and V4/V5 headers), write standard\n"
    "                     BMPs (40-byte header, the input's palette, 8 bits,\n"
    "                     padded rows, bottom-up, uncompressed), with today's\n"
    "                     interface (the table below)\n"
    "  -q                 with the switch: no notes\n"
    "  -v                 with the switch: each output's name, as written\n";
// The two interfaces side by side, as --help shows them.
constexpr auto kDifferences = std::to_array<cli::Difference>({
    {"images", "at most 65536 pixels", "sides up to 65536, as the\nmemory holds them"},
    {"files", "up to 128 from one MASK", "any number"},
    {"stem", "the name up to its first\nfull stop, upper-cased",
     "the name less its last\nextension, as found"},
    {"OPTION", "its first letter", "exactly one of L R H V"},
    {"names found", "in any letter case", "as found"},
    {"messages", "on standard output", "mirtok: FILE: reason, on\nstandard error"},
    cli::kUsageDiffers,
    {"status", "0 also where files were\npassed over", "1 where any file was not\nturned"},
});
constexpr std::array<cli::Variable, 4> kEnvironment{{
    {bmp::kThreadsVariable, kThreadsMeaning},
    {cli::kLayoutVariable, cli::kLayoutMeaning},
    {notes::kQuietVariable, kQuietMeaning},
    {cpu::kKernelsVariable, cli::kKernelsMeaning},
}};
constexpr std::string_view kExitStatus =
    "Exit status: 0 when every file found was read and written (or passed\n"
    "over with a note) and for the usage screen; 1 when the option is\n"
    "wrong, nothing matches, or a file could not be read or written. With\n"
    "the switch: 0 when every file found was turned, 1 when any was not, 2\n"
    "for a usage error.\n";

// Holds the run's whole state; zero at the start of every run.
struct State {
  std::string mask;               // the mask as typed, whole
  std::string extension;          // the output extension as typed, whole, case kept
  Turn turn = Turn::left;         // the map the option selects
  std::vector<std::string> names; // the found names, bare, in search order
  std::size_t name_count = 0;     // how many names it holds: 1 to 128, any number under the layout switch
  std::unordered_map<std::string, std::size_t> name_counts; // how many found names upper-case to each
  std::string folder;                      // mask's folder part, with its separator, or empty
  bool inputs_here = false;                // the mask's folder is the current one, where outputs go
  std::unordered_set<std::string> written; // the outputs this batch wrote, upper-cased
  std::vector<std::string> written_names;  // and as they were written, in order
  // How many of written_names have taken their names: an output staged
  // early notes it, to learn later which outputs came after its staging.
  std::atomic<std::size_t> committed = 0;
  // Set once an output staged early could not be written: from then on each
  // output is staged in its turn, as on one thread.
  std::atomic<bool> stage_in_turn = false;
  // The identities of the found files (by number) and of the outputs
  // written, taken the first time an output's name is found taken (see
  // know_identities), then kept current.
  bool identities_known = false;
  std::vector<std::optional<platform::FileId>> inputs;
  std::vector<std::optional<platform::FileId>> written_ids;
  PixelMemory pixel_memory;             // where their inputs are read
  std::atomic<bool> any_failed = false; // some file could not be read or written
  bool standard_layout = false;         // inputs read as other programs write BMPs, standard BMPs written
  bool list_outputs = false;            // each output's name is shown once it is written
  const cli::Interface* ui = nullptr;   // how names are formed and what is told, as the run was given
};

// Returns the name as the batch compares names: upper-cased in the default
// layout, where names are found in any case; as it is under the switch.
std::string compared(const State& s, const std::string& name) {
  return s.standard_layout ? name : text::upper_cased(name);
}

// Takes up to 128 names matching the mask, or every one under the layout
// switch. False, with the access error shown, when nothing matches or the
// mask cannot be searched.
[[nodiscard]] bool find_files(platform::System& sys, State& s) {
  platform::SearchState search;                   // the search's position and last found name
  int16_t step = sys.first_match(s.mask, search); // 0 when the last step found a name
  // Under the switch a mask without wildcards is a name, looked up as an
  // input's is: in another letter case where that finds the one file, and
  // else missing for the system's reason.
  if (step == -1 && s.standard_layout && s.mask.find_first_of("*?") == std::string::npos) {
    std::string why;
    if (const std::optional<std::string> other = s.ui->in_other_case(sys, s.mask, why)) {
      s.mask = *other;
      step = sys.first_match(s.mask, search);
    } else {
      if (why.empty()) {
        conventions::File file(sys, sys.open_read(s.mask));
        why = file.is_open() ? "not an ordinary file" : sys.failure_reason();
      }
      s.ui->tell(sys, kSays.no_file, s.mask, why);
      return false;
    }
  }
  if (step == -1) {
    s.ui->tell(sys, kSays.no_match, s.mask);
    return false;
  }
  s.name_count = 0;
  while (step == 0 && (s.standard_layout || s.name_count < kMaxNames)) {
    ++s.name_count;
    s.names.push_back(search.name);
    step = sys.next_match(search);
  }
  uint64_t names_left = 0; // found past the most a batch takes
  for (; step == 0; step = sys.next_match(search)) ++names_left;
  if (names_left > 0) s.ui->note(sys, {notes::on_names_left(kTool, s.mask, names_left, kMaxNames)});
  return true;
}

// Tells of a file that was not turned, and marks the batch as failed.
void report_file(platform::System& sys, State& s, const Text& text, const std::string& name,
                 std::string_view reason = {}) {
  s.ui->tell(sys, text, name, reason);
  s.any_failed = true;
}

// Tells whether an output would replace another input: it may replace only its own input, under that input's
// own name in the current folder (a turn in place). Under another found file's name (in any letter case), or
// reaching a found file through a link, it would destroy an input.
bool replaces_another_input(const State& s, std::size_t number, const std::string& input_name,
                            const std::string& output_name, const std::optional<platform::FileId>& existing) {
  const std::string output = compared(s, output_name);
  const bool in_place = s.inputs_here && output == input_name;
  if (s.inputs_here) {
    // In place, the one found name that compares as the output is its own input's.
    const auto same = s.name_counts.find(output);
    if (same != s.name_counts.end() && same->second > (in_place ? 1u : 0u)) return true;
  }
  if (!existing) return false;
  for (std::size_t k = 0; k < s.inputs.size(); ++k)
    if (!(k == number - 1u && in_place) && s.inputs[k] == existing) return true;
  return false;
}

// Tells whether an output would replace one this batch already wrote, which a later one may not.
bool replaces_an_output(const State& s, const std::string& output_name,
                        const std::optional<platform::FileId>& existing) {
  if (s.written.contains(compared(s, output_name))) return true;
  return existing && std::find(s.written_ids.begin(), s.written_ids.end(), existing) != s.written_ids.end();
}

// Takes the identities of the found files and of the outputs written so far,
// once. Only an output whose name is taken needs them, and until the first
// such output each earlier one went to a free name, so none has replaced a
// found file: taken now, they are what they were when the batch began. A
// batch of free names spends no call on them.
void know_identities(platform::System& sys, State& s) {
  if (s.identities_known) return;
  s.identities_known = true;
  for (const std::string& name : s.names) s.inputs.push_back(sys.file_id(s.folder + name));
  for (const std::string& name : s.written_names) s.written_ids.push_back(sys.file_id(name));
}

// What reading a file of the batch leaves for its output: nothing where
// it was passed over or failed; else its output's names and either the
// output whole (the default layout) or the input's pixels, which the
// output is made from as it is written (the layout switch).
struct Read final : batch::Prepared {
  std::string input_name;          // the found name, upper-cased
  std::string output_name;         // the output's name
  std::unique_ptr<uint8_t[]> file; // the default layout's output, its header in front
  std::size_t file_length = 0;
  PixelMemory::Block pixels; // the input's pixels under the layout switch, the bottom row first
  std::size_t pixels_length = 0;
  std::vector<uint8_t> head; // the standard output's headers and palette
  int64_t width = 0;
  int64_t height = 0;
  // The output, staged and written by the first step on its thread; empty
  // where that step did not stage it. committed_before is how many outputs
  // had taken their names before it was staged.
  std::unique_ptr<conventions::Output> staged;
  std::size_t committed_before = 0;
};

// Tells whether the output staged early is what staging it now would give:
// no output that took its name since then has a name that compares as its
// own in any letter case, and the name still leads to the file the staging
// found there (or still to none), so that an earlier output did not change
// what it leads to (through a link, or a name that differs in case). Under
// a name where nothing at all stood, no link either, only such an output
// could have changed it, so that the name is not looked up again.
bool still_as_staged(platform::System& sys, const State& s, const Read& r) {
  if (!r.staged || !r.staged->is_open()) return false;
  const std::size_t committed = s.written_names.size();
  if (committed == r.committed_before) return true;
  const std::string output = text::upper_cased(r.output_name);
  for (std::size_t k = r.committed_before; k < committed; ++k)
    if (text::upper_cased(s.written_names[k]) == output) return false;
  if (sys.staging_notes(r.staged->handle()).name_was_free) return true;
  return sys.file_id(r.output_name) == sys.replaced_file(r.staged->handle());
}

// Writes the output file, staged and put in place whole, so that a write
// that fails leaves what was under its name (in a turn in place, the
// input) as it was: write_file writes it through the handle it is given.
// An output the first step staged and wrote is used as it is where staging
// it now would give the same; otherwise it is discarded and staged anew.
void write_output(platform::System& sys, State& s, std::size_t number, Read& r,
                  const std::function<void(platform::Handle)>& write_file, batch::Later& later) {
  const std::string& input_name = r.input_name;
  const std::string& output_name = r.output_name;
  s.ui->before_output(sys, output_name);
  // An early write that failed is made again in its turn, on a disk as one
  // file after another leaves it: the outputs staged beside it, which may
  // have filled it, are dropped, and those of the later files are staged in
  // their turns from now on.
  if (r.staged && r.staged->is_open() && sys.failed(r.staged->handle())) {
    s.stage_in_turn.store(true);
    r.staged.reset();
    later.prepare_again();
  }
  const bool written = still_as_staged(sys, s, r);
  std::unique_ptr<conventions::Output> output_file = std::move(r.staged); // discarded unless committed
  if (!written) {
    output_file.reset();
    output_file = std::make_unique<conventions::Output>(sys, output_name);
  }
  // What the name holds: as the staging found it, or, where the output
  // could not be staged, as a look-up finds it, which may tell why.
  const auto existing =
      output_file->is_open() ? sys.replaced_file(output_file->handle()) : sys.file_id(output_name);
  if (existing) know_identities(sys, s);
  if (replaces_another_input(s, number, input_name, output_name, existing))
    return report_file(sys, s, kSays.output_is_input, output_name);
  if (replaces_an_output(s, output_name, existing))
    return report_file(sys, s, kSays.output_is_output, output_name);
  if (!output_file->is_open())
    return report_file(sys, s, kSays.cannot_write, output_name, sys.failure_reason());
  s.ui->note(sys, notes::on_staging(kTool, output_name, output_file->staging_notes()));
  if (!written) write_file(output_file->handle());
  if (output_file->finish() != 0)
    return report_file(sys, s, kSays.cannot_write, output_name, sys.failure_reason(output_file->handle()));
  if (output_file->commit() != 0)
    return report_file(sys, s, kSays.cannot_write, output_name, sys.failure_reason());
  if (s.list_outputs) {
    sys.show_name(output_name);
    sys.show("\n");
  }
  // The new file is what later outputs are checked against; a turn in
  // place gave its input this new identity too.
  s.written.insert(compared(s, output_name));
  s.written_names.push_back(output_name);
  s.committed.store(s.written_names.size(), std::memory_order_release);
  if (!s.identities_known) return;
  const auto made = sys.file_id(output_name);
  s.written_ids.push_back(made);
  if (existing && s.inputs[number - 1u] == existing) s.inputs[number - 1u] = made;
}

// Stages the output of a file read, on the first step's thread, and writes
// it there: the second step, in found order, only checks and commits it.
// A file that cannot be staged now is staged by the second step, which
// tells why.
void stage_early(platform::System& sys, State& s, Read& r,
                 const std::function<void(platform::Handle)>& write_file) {
  if (s.stage_in_turn.load()) return;
  r.committed_before = s.committed.load(std::memory_order_acquire);
  r.staged = std::make_unique<conventions::Output>(sys, r.output_name);
  if (!r.staged->is_open()) return r.staged.reset();
  write_file(r.staged->handle());
  (void)r.staged->finish(); // a failure is told by the second step's finish
}

// Passes over a file of the batch in the default layout: no output and no
// message, only a note.
void pass_over(platform::System& sys, const State& s, const std::string& name, notes::PassedOver passed,
               int64_t length, const bmp::Record& h = {}) {
  s.ui->note(sys, {notes::on_passed_over(kTool, name, passed, length, h)});
}

// Returns what writes the output of a file read through the handle it is
// given: the default layout's whole; under the layout switch its headers,
// then its rows, made from the input's pixels a strip at a time.
std::function<void(platform::Handle)> output_writer(platform::System& sys, const State& s, const Read& r) {
  if (!s.standard_layout)
    return [&sys, &r](platform::Handle h) {
      sys.write(h, std::span<const uint8_t>(r.file.get(), r.file_length));
    };
  return [&sys, &r, turn = s.turn](platform::Handle h) {
    // Where the outputs are made, a strip at a time: one for each thread,
    // kept from one output to the next.
    thread_local Strips strips;
    const auto out_width = exchanges_sides(turn) ? r.height : r.width;
    const auto out_height = exchanges_sides(turn) ? r.width : r.height;
    sys.reserve(h,
                static_cast<int64_t>(r.head.size()) + bmp::standard::standard_stride(out_width) * out_height);
    sys.write(h, r.head);
    write_turned(sys, h, turn, std::span(r.pixels.bytes.get(), r.pixels_length), r.width, r.height, strips);
  };
}

// Reads one name of the batch under the layout switch: as its writer meant,
// into memory of its own size. One that does not fit in memory is passed
// over with a message, and the batch goes on.
std::unique_ptr<Read> read_standard_file(platform::System& sys, State& s, batch::Room& room,
                                         std::unique_ptr<Read> r, const std::string& input,
                                         conventions::File& file) {
  bmp::standard::Input image;
  const std::string refused = read_standard(sys, file.handle(), image);
  if (!refused.empty()) {
    report_file(sys, s, kSays.refused, input, refused);
    return nullptr;
  }
  s.ui->note(sys, notes::on_palette(kTool, input, image.header, image.palette, false));
  bmp::standard::Header size = image.header;
  if (exchanges_sides(s.turn)) std::swap(size.width, size.height);
  r->head = bmp::standard::output_header(size, image.palette, 0);
  if (r->head.empty()) { // larger than a BMP's size fields can tell
    report_file(sys, s, kSays.refused, input, "an image too large for a BMP file");
    return nullptr;
  }
  r->width = image.header.width;
  r->height = image.header.height;
  // The memory is asked for before the source takes its own, so that the
  // files waiting for theirs hold little.
  const uint64_t pixels = static_cast<uint64_t>(r->width) * static_cast<uint64_t>(r->height);
  if (!room.ask(pixels)) return nullptr;
  try {
    const auto source = bmp::standard::row_source(sys, file.handle(), image.header);
    const uint64_t bytes = pixel_room(*source, image.header);
    if (bytes > uint64_t{std::numeric_limits<std::ptrdiff_t>::max()}) throw std::bad_alloc();
    if (!room.ask(bytes - pixels)) return nullptr;
    r->pixels_length = static_cast<std::size_t>(bytes);
    r->pixels = s.pixel_memory.take(r->pixels_length); // not zeroed: every byte of it is read
    read_pixels(*source, image.header, std::span(r->pixels.bytes.get(), r->pixels_length));
  } catch (const std::bad_alloc&) {
    report_file(sys, s, kSays.no_room, input);
    return nullptr;
  }
  if (sys.failed(file.handle())) {
    report_file(sys, s, kSays.cannot_read, input, sys.failure_reason(file.handle()));
    return nullptr;
  }
  return r;
}

// Reads one name of the batch, whole, and maps it into its output. A file
// that does not qualify is passed over with a note; one that cannot be read
// is reported and marks the run as failed. Nothing comes back for either.
std::unique_ptr<Read> read_file(platform::System& sys, State& s, batch::Room& room, std::size_t number) {
  const std::string& found = s.names[number - 1u];
  auto r = std::make_unique<Read>();
  r->input_name = compared(s, found); // the current input name, as names are compared
  const std::string& input_name = r->input_name;
  if (s.ui->stem(found).empty()) return nullptr; // a hidden name
  r->output_name = s.ui->with_extension(found, s.extension);
  const std::string& output_name = r->output_name;

  // The input is opened under the name the search delivered, in the mask's
  // folder: on a case-sensitive file system the upper-cased name might reach
  // a different file whose name differs only in case.
  const std::string input = s.folder + found;
  conventions::File input_file(sys, sys.open_read(input)); // the input, open for reading
  if (!input_file.is_open()) {
    report_file(sys, s, kSays.cannot_read, input, sys.failure_reason());
    return nullptr;
  }
  // Closed before the output is staged, so an output of the same name (a
  // turn in place) replaces an input already read whole.
  if (s.standard_layout) return read_standard_file(sys, s, room, std::move(r), input, input_file);
  const int64_t file_length = sys.length(input_file.handle()); // the length of the input in bytes
  if (file_length < 0) {
    report_file(sys, s, kSays.cannot_read, input);
    return nullptr;
  }
  using Why = notes::PassedOver::Why;
  if (file_length < static_cast<int64_t>(bmp::kHeaderSize)) {
    pass_over(sys, s, input, {Why::too_short, bmp::kHeaderSize}, file_length);
    return nullptr;
  }
  if (file_length > kMaxLength) {
    pass_over(sys, s, input, {Why::too_long, kMaxLength}, file_length);
    return nullptr;
  }

  // The whole file in one read, its length known, so that no call is spent
  // to find its end. What a short file lacks is 0, never a byte of the
  // image before.
  const auto bytes_owned = std::unique_ptr<uint8_t[]>(new uint8_t[static_cast<std::size_t>(kMaxLength)]);
  uint8_t* const bytes = bytes_owned.get();
  const int64_t got = sys.read(input_file.handle(), std::span(bytes, static_cast<std::size_t>(file_length)));
  if (got < 0 || sys.failed(input_file.handle())) {
    report_file(sys, s, kSays.cannot_read, input);
    return nullptr;
  }
  input_file.close();
  const auto read_length = static_cast<std::size_t>(got);
  if (read_length < bmp::kHeaderSize) std::fill(bytes + read_length, bytes + bmp::kHeaderSize, uint8_t{0});
  const bmp::Record input_header =
      bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(bytes, bmp::kHeaderSize));
  const int32_t width = input_header.width;   // width of the input in pixels
  const int32_t height = input_header.height; // height of the input in pixels
  if (width < 0 || height < 0) {
    pass_over(sys, s, input, {Why::negative_side}, file_length, input_header);
    return nullptr;
  }
  if (int64_t{width} * int64_t{height} > int64_t{kMaxPixels}) {
    pass_over(sys, s, input, {Why::too_many_pixels, kMaxPixels}, file_length, input_header);
    return nullptr;
  }
  const std::vector<std::string> misread = notes::on_misread(
      kTool, input, std::span<const uint8_t>(bytes, bmp::kHeaderSize), file_length, input_header);
  s.ui->note(sys, misread);
  // Turned in place, such a file would be replaced by what the misreading
  // makes of it, and its own bytes would be lost: it is left as it is.
  if (!misread.empty() && s.inputs_here && text::upper_cased(output_name) == input_name) {
    report_file(sys, s, kSays.not_in_place, input);
    return nullptr;
  }
  const auto pixel_count =
      static_cast<uint32_t>(int64_t{width} * int64_t{height}); // the pixel count, 0 to 65536

  // The pixels follow the header directly; its data offset is not consulted.
  const std::size_t image_end = bmp::kHeaderSize + pixel_count;
  if (read_length < image_end)
    std::fill(bytes + std::max(read_length, bmp::kHeaderSize), bytes + image_end, uint8_t{0});
  const std::span<const uint8_t> source(bytes + bmp::kHeaderSize, pixel_count);
  r->file.reset(new uint8_t[image_end]); // every byte of it is written
  r->file_length = image_end;
  uint8_t* const out = r->file.get();
  apply(s.turn, source, std::span(out + bmp::kHeaderSize, pixel_count), width, height);
  bmp::Record output_header = input_header; // the header written to the output
  if (exchanges_sides(s.turn)) {
    output_header.width = height;
    output_header.height = width;
  }
  const bmp::RecordBytes output_head = bmp::encode(output_header);
  std::copy(output_head.begin(), output_head.end(), out);
  return r;
}

// Reads a file and stages and writes its output (the first step).
std::unique_ptr<Read> prepare_file(platform::System& sys, State& s, batch::Room& room, std::size_t number) {
  std::unique_ptr<Read> r = read_file(sys, s, room, number);
  if (r) stage_early(sys, s, *r, output_writer(sys, s, *r)); // the input closed, as a turn in place needs
  return r;
}

// Finishes the output of a file read: checked against the files before it, and given its name.
void finish_file(platform::System& sys, State& s, std::size_t number, Read* r, batch::Later& later) {
  if (r == nullptr) return;
  write_output(sys, s, number, *r, output_writer(sys, s, *r), later);
  if (s.standard_layout) s.pixel_memory.give_back(std::move(r->pixels));
}

// The most threads a batch uses: each holds a file's memory, and a batch of
// small files on more would pass the few megabytes it keeps to. Under the
// layout switch each thread also keeps the strips it makes outputs in, so
// that it takes one fewer unless BMPTOOLS_THREADS asks.
constexpr unsigned kMostBatchThreads = 4;
constexpr unsigned kMostStandardThreads = 3;

// Returns the threads a batch uses: BMPTOOLS_THREADS where it says, else as
// many as the machine has, at most kMostBatchThreads either way. Each file
// is read, turned, staged and written on a thread of its own, and only
// given its name in found order. Under the layout switch a batch whose
// first file is too large for one on each thread to share the batch's
// memory keeps to one thread: its pictures would be turned one at a time
// all the same, and the threads only hand them on (docs/performance.md).
unsigned batch_threads(platform::System& sys, const State& s) {
  const unsigned asked = bmp::pass_threads(sys, 0, kMostBatchThreads); // the variable's, else 1
  const unsigned threads = std::min(
      bmp::pass_threads(sys, std::numeric_limits<uint64_t>::max(), kMostBatchThreads), kMostBatchThreads);
  if (asked != 1 || threads == 1 || !s.standard_layout || s.names.empty()) return threads;
  const unsigned standard = std::min(threads, kMostStandardThreads);
  const conventions::File first(sys, sys.open_read(s.folder + s.names.front()));
  const int64_t length = first.is_open() ? sys.length(first.handle()) : -1;
  return length >= 0 && static_cast<uint64_t>(length) <= kBatchMemory / (standard + 1u) ? standard : 1;
}

int run_whole(const cli::Options& options, platform::System& sys, const cli::Interface& ui) {
  const std::span<const char* const> argv = options.words;
  if (argv.size() != 4) return ui.usage(sys, kWrongCount);
  const bool standard_layout = ui.layout() == cli::Layout::standard;

  // On the heap, as every tool keeps its run's state: a small stack need not hold it.
  const auto state = std::make_unique<State>();
  State& s = *state;
  s.standard_layout = standard_layout;
  s.list_outputs = options.has('v');
  s.ui = &ui;
  s.mask = argv[2];
  s.extension = argv[3];
  // Checked before the search and before any file is made, so that a wrong
  // letter never leaves an emptied output behind.
  const std::optional<char> letter = ui.letter(argv[1]);
  const std::optional<Turn> turn = turn_for(letter.value_or('\0'));
  if (!turn) return ui.usage(sys, kWrongOption);
  s.turn = *turn;

  if (!find_files(sys, s)) return 1;
  s.folder = paths::split_last(s.mask).first;
  s.inputs_here = s.folder.empty() || s.folder == "./" || s.folder == ".\\";
  for (const std::string& name : s.names) ++s.name_counts[compared(s, name)];

  // Files are read, mapped, staged and written side by side, and given
  // their names one after the other in found order, as what an output may
  // replace depends on the outputs before it. Several of the layout switch's large images at once
  // would take their pixels' memory each: beyond kBatchMemory in all, the
  // oldest image alone is read.
  batch::run(
      sys, s.name_count, batch_threads(sys, s), kBatchMemory,
      {[&](std::size_t number, platform::System& file_sys, batch::Room& room) {
         return std::unique_ptr<batch::Prepared>(prepare_file(file_sys, s, room, number + 1));
       },
       [&](std::size_t number, platform::System& file_sys, batch::Prepared* prepared, batch::Later& later) {
         finish_file(file_sys, s, number + 1, static_cast<Read*>(prepared), later);
       }});
  return s.any_failed ? 1 : 0;
}

} // namespace

int run(std::span<const char* const> argv, platform::System& sys) {
  return cli::run_words(argv, sys, run_whole,
                        {kTool, kHelp, kEnvironment, kExitStatus, "qv", kWrongCount, kDifferences},
                        kNoMemory);
}

} // namespace mirtok
