#include "mirtok.hpp"

#include "cli/command_line.hpp"
#include "cpu/variants.hpp"
#include "format/layout_notes.hpp"
#include "format/notes.hpp"
#include "format/record.hpp"
#include "kernels/maps.hpp"
#include "standard_layout.hpp"
#include "system/conventions.hpp"
#include "text/paths.hpp"
#include "text/text.hpp"

#include <algorithm>
#include <array>
#include <memory>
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
constexpr uint16_t kMaxNames = 128;                                // names taken from one search
constexpr std::size_t kOutputSize = bmp::kHeaderSize + kMaxPixels; // an output's header and pixels
constexpr std::string_view kTool = "mirtok";                       // the name the notes and --version give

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
constexpr std::string_view kAccessError = "\nAccess error\n";
// Messages this tool adds so that a file it could not handle does not pass
// unnoticed; each is followed by the file's name and a line end.
constexpr std::string_view kCannotRead = "\nCannot read ";
constexpr std::string_view kCannotWrite = "\nCannot write ";
constexpr std::string_view kOutputIsInput = "\nOutput would replace another input: ";
constexpr std::string_view kNotInPlace =
    "\nNot turned in place, as this layout misreads it (nothing written): ";
constexpr std::string_view kOutputIsOutput = "\nOutput would replace another output: ";
// The usage screens: the old one, with status 0 for the wrong count of
// words and 1 for an unknown option; today's short one.
constexpr std::string_view kBrief = "mirtok [-q] [-v] OPTION MASK EXT\n"
                                    "Turns (L, R) or mirrors (H, V) each image MASK finds, into STEM.EXT.\n";
constexpr cli::Usage kWrongCount{kUsage, 0, kBrief};
constexpr cli::Usage kWrongOption{kUsage, 1, kBrief};
// None: memory that cannot be had ends the batch with status 1 and, as the
// tool has always ended it, no message.
constexpr std::string_view kNoMemory;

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
    "  --layout=original  the old program's files and interface, whatever\n"
    "                     BMPTOOLS_LAYOUT says\n"
    "  -q                 with the switch: no notes\n"
    "  -v                 with the switch: each output's name, as written\n";
// The two interfaces side by side, as --help shows them.
constexpr auto kDifferences = std::to_array<cli::Difference>({
    {"images", "at most 65536 pixels", "sides up to 65536"},
    {"files", "up to 128 from one MASK", "any number"},
    {"stem", "the name up to its first\nfull stop, upper-cased", "the name less its last\nextension, as found"},
    {"OPTION", "its first letter", "exactly one of L R H V"},
    cli::kLookupDiffers,
    cli::kMessagesDiffer,
    cli::kUsageDiffers,
    {"status", "0 also where files were\npassed over", "1 where any file was not\nturned"},
});
constexpr std::array<cli::Variable, 3> kEnvironment{{
    {cli::kLayoutVariable, cli::kLayoutMeaning},
    {notes::kQuietVariable, cli::kQuietMeaning},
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
  std::string option;                                    // the option: its first character, upper-cased
  std::string mask;                                      // the mask as typed, whole
  std::string extension;                                 // the output extension as typed, whole, case kept
  std::vector<std::string> names;                        // the found names, bare, in search order
  uint16_t name_count = 0;                               // how many names it holds, 1 to 128
  std::unordered_map<std::string, uint16_t> name_counts; // how many found names upper-case to each
  std::string folder;                                    // mask's folder part, with its separator, or empty
  bool inputs_here = false;                // the mask's folder is the current one, where outputs go
  std::unordered_set<std::string> written; // the outputs this batch wrote, upper-cased
  std::vector<std::string> written_names;  // and as they were written, in order
  // The identities of the found files (by number) and of the outputs
  // written, taken the first time an output's name is found taken (see
  // know_identities), then kept current.
  bool identities_known = false;
  std::vector<std::optional<platform::FileId>> inputs;
  std::vector<std::optional<platform::FileId>> written_ids;
  // The current input as read, its pixels after the header, and its output
  // as the map leaves it, its header in front: each file comes in by one
  // read and goes out by one write.
  std::unique_ptr<uint8_t[]> input_bytes;  // kMaxLength bytes
  std::unique_ptr<uint8_t[]> output_bytes; // kOutputSize bytes
  std::vector<uint8_t> standard_file;      // the current output under the layout switch, whole
  bool any_failed = false;                 // some file could not be read or written
  bool standard_layout = false;            // inputs read as other programs write BMPs, standard BMPs written
};

// Takes up to 128 names matching the mask. False, with the access
// error shown, when nothing matches or the mask cannot be searched.
[[nodiscard]] bool find_files(platform::System& sys, State& s) {
  platform::SearchState search;                   // the search's position and last found name
  int16_t step = sys.first_match(s.mask, search); // 0 when the last step found a name
  if (step == -1) {
    sys.show(kAccessError);
    return false;
  }
  s.name_count = 0;
  while (step == 0 && s.name_count < kMaxNames) {
    ++s.name_count;
    s.names.push_back(search.name);
    step = sys.next_match(search);
  }
  uint64_t names_left = 0; // found past the most a batch takes
  for (; step == 0; step = sys.next_match(search)) ++names_left;
  if (names_left > 0) notes::show(sys, {notes::on_names_left(kTool, s.mask, names_left, kMaxNames)});
  return true;
}

void report_file(platform::System& sys, State& s, std::string_view message, const std::string& name) {
  sys.show(message);
  sys.show_name(name);
  sys.show("\n");
  s.any_failed = true;
}

// Tells whether an output would replace another input: it may replace only its own input, under that input's
// own name in the current folder (a turn in place). Under another found file's name (in any letter case), or
// reaching a found file through a link, it would destroy an input.
bool replaces_another_input(const State& s, uint16_t number, const std::string& input_name,
                            const std::string& output_name, const std::optional<platform::FileId>& existing) {
  const std::string output = text::upper_cased(output_name);
  const bool in_place = s.inputs_here && output == input_name;
  if (s.inputs_here) {
    // In place, the one found name that upper-cases to the output is its own input's.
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
  if (s.written.contains(text::upper_cased(output_name))) return true;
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

// Writes the output file, whole, in one write: staged and put in place
// whole, so that a write that fails leaves what was under its name (in a
// turn in place, the input) as it was.
void write_output(platform::System& sys, State& s, uint16_t number, const std::string& input_name,
                  const std::string& output_name, std::span<const uint8_t> file) {
  conventions::Output output_file(sys, output_name); // the output, staged; discarded unless committed
  // What the name holds: as the staging found it, or, where the output
  // could not be staged, as a look-up finds it, which may tell why.
  const auto existing =
      output_file.is_open() ? sys.replaced_file(output_file.handle()) : sys.file_id(output_name);
  if (existing) know_identities(sys, s);
  if (replaces_another_input(s, number, input_name, output_name, existing))
    return report_file(sys, s, kOutputIsInput, output_name);
  if (replaces_an_output(s, output_name, existing)) return report_file(sys, s, kOutputIsOutput, output_name);
  if (!output_file.is_open()) return report_file(sys, s, kCannotWrite, output_name);
  notes::show(sys, notes::on_staging(kTool, output_name, output_file.staging_notes()));
  sys.write(output_file.handle(), file);
  if (output_file.commit() != 0) return report_file(sys, s, kCannotWrite, output_name);
  // The new file is what later outputs are checked against; a turn in
  // place gave its input this new identity too.
  s.written.insert(text::upper_cased(output_name));
  s.written_names.push_back(output_name);
  if (!s.identities_known) return;
  const auto made = sys.file_id(output_name);
  s.written_ids.push_back(made);
  if (existing && s.inputs[number - 1u] == existing) s.inputs[number - 1u] = made;
}

// Passes over a file of the batch: no output and no message, only a note.
void pass_over(platform::System& sys, const std::string& name, notes::PassedOver passed, int64_t length,
               const bmp::Record& h = {}) {
  notes::show(sys, {notes::on_passed_over(kTool, name, passed, length, h)});
}

// Handles one name of the batch under the layout switch: read as its writer meant,
// mapped as a viewer shows it, written as a standard BMP.
void process_standard(platform::System& sys, State& s, Turn turn, uint16_t number,
                      const std::string& input_name, const std::string& output_name, const std::string& input,
                      conventions::File& file) {
  bmp::standard::Input image;
  const std::string refused = read_standard(sys, file.handle(), image, kMaxPixels);
  if (!refused.empty()) return notes::show(sys, {notes::on_passed_over(kTool, input, refused)});
  const auto width = static_cast<int32_t>(image.header.width);
  const auto height = static_cast<int32_t>(image.header.height);
  const auto pixels = static_cast<std::size_t>(int64_t{width} * int64_t{height});
  const std::span<uint8_t> source(s.input_bytes.get(), pixels);
  read_pixels(sys, file.handle(), image.header,
              std::span(s.input_bytes.get(), static_cast<std::size_t>(kMaxLength)));
  if (sys.failed(file.handle())) return report_file(sys, s, kCannotRead, input);
  file.close();

  standard_output(
      image, exchanges_sides(turn),
      [&](std::span<uint8_t> target) { apply(turn, source, target, width, height); },
      std::span(s.output_bytes.get(), pixels), s.standard_file);
  write_output(sys, s, number, input_name, output_name, s.standard_file);
}

// Handles one name of the batch: read whole, mapped, written. A file that does not
// qualify is passed over with a note; one that cannot be read or written is
// reported and marks the run as failed.
void process(platform::System& sys, State& s, Turn turn, uint16_t number) {
  const std::string& found = s.names[number - 1u];
  const std::string input_name = text::upper_cased(found); // the current input name, upper-cased
  const std::size_t stem_length =
      text::length_before_any_of(input_name, "."); // length of the stem, up to the first dot
  if (stem_length == 0) return;                    // a hidden name
  // The stem with its dot, then extension as typed; without a dot extension follows directly.
  const std::string output_name =
      input_name.substr(0, stem_length < input_name.size() ? stem_length + 1 : stem_length) +
      s.extension; // the output name

  // The input is opened under the name the search delivered, in the mask's
  // folder: on a case-sensitive file system the upper-cased name might reach
  // a different file whose name differs only in case.
  const std::string input = s.folder + found;
  conventions::File input_file(sys, sys.open_read(input)); // the input, open for reading
  if (!input_file.is_open()) return report_file(sys, s, kCannotRead, input);
  if (s.standard_layout)
    return process_standard(sys, s, turn, number, input_name, output_name, input, input_file);
  const int64_t file_length = sys.length(input_file.handle()); // the length of the input in bytes
  if (file_length < 0) return report_file(sys, s, kCannotRead, input);
  using Why = notes::PassedOver::Why;
  if (file_length < static_cast<int64_t>(bmp::kHeaderSize))
    return pass_over(sys, input, {Why::too_short, bmp::kHeaderSize}, file_length);
  if (file_length > kMaxLength) return pass_over(sys, input, {Why::too_long, kMaxLength}, file_length);

  // The whole file in one read, its length known, so that no call is spent
  // to find its end. What a short file lacks is 0, never a byte of the
  // image before.
  uint8_t* const bytes = s.input_bytes.get();
  const int64_t got = sys.read(input_file.handle(), std::span(bytes, static_cast<std::size_t>(file_length)));
  if (got < 0 || sys.failed(input_file.handle())) return report_file(sys, s, kCannotRead, input);
  // Closed before the output is staged, so an output of the same name (a
  // turn in place) replaces an input already read whole.
  input_file.close();
  const auto read_length = static_cast<std::size_t>(got);
  if (read_length < bmp::kHeaderSize) std::fill(bytes + read_length, bytes + bmp::kHeaderSize, uint8_t{0});
  const bmp::Record input_header =
      bmp::decode(std::span<const uint8_t, bmp::kHeaderSize>(bytes, bmp::kHeaderSize));
  const int32_t width = input_header.width;   // width of the input in pixels
  const int32_t height = input_header.height; // height of the input in pixels
  if (width < 0 || height < 0) return pass_over(sys, input, {Why::negative_side}, file_length, input_header);
  if (int64_t{width} * int64_t{height} > int64_t{kMaxPixels})
    return pass_over(sys, input, {Why::too_many_pixels, kMaxPixels}, file_length, input_header);
  const std::vector<std::string> misread = notes::on_misread(
      kTool, input, std::span<const uint8_t>(bytes, bmp::kHeaderSize), file_length, input_header);
  notes::show(sys, misread);
  // Turned in place, such a file would be replaced by what the misreading
  // makes of it, and its own bytes would be lost: it is left as it is.
  if (!misread.empty() && s.inputs_here && text::upper_cased(output_name) == input_name)
    return report_file(sys, s, kNotInPlace, input);
  const auto pixel_count =
      static_cast<uint32_t>(int64_t{width} * int64_t{height}); // the pixel count, 0 to 65536

  // The pixels follow the header directly; its data offset is not consulted.
  const std::size_t image_end = bmp::kHeaderSize + pixel_count;
  if (read_length < image_end)
    std::fill(bytes + std::max(read_length, bmp::kHeaderSize), bytes + image_end, uint8_t{0});
  const std::span<const uint8_t> source(bytes + bmp::kHeaderSize, pixel_count);
  uint8_t* const out = s.output_bytes.get();
  apply(turn, source, std::span(out + bmp::kHeaderSize, pixel_count), width, height);
  bmp::Record output_header = input_header; // the header written to the output
  if (exchanges_sides(turn)) {
    output_header.width = height;
    output_header.height = width;
  }
  const bmp::RecordBytes output_head = bmp::encode(output_header);
  std::copy(output_head.begin(), output_head.end(), out);

  write_output(sys, s, number, input_name, output_name, std::span<const uint8_t>(out, image_end));
}

int run_whole(const cli::Options& options, platform::System& sys, const cli::Interface& ui) {
  const std::span<const char* const> argv = options.words;
  if (argv.size() != 4) return ui.usage(sys, kWrongCount);
  const bool standard_layout = ui.layout() == cli::Layout::standard;

  // On the heap, as every tool keeps its run's state: a small stack need not hold it.
  const auto state = std::make_unique<State>();
  State& s = *state;
  s.standard_layout = standard_layout;
  s.option = text::upper_cased(argv[1]).substr(0, 1);
  s.mask = argv[2];
  s.extension = argv[3];
  // Checked before the search and before any file is made, so that a wrong
  // letter never leaves an emptied output behind.
  const std::optional<Turn> turn = turn_for(s.option.empty() ? '\0' : s.option[0]);
  if (!turn) return ui.usage(sys, kWrongOption);

  if (!find_files(sys, s)) return 1;
  s.folder = paths::split_last(s.mask).first;
  s.inputs_here = s.folder.empty() || s.folder == "./" || s.folder == ".\\";
  for (const std::string& name : s.names) ++s.name_counts[text::upper_cased(name)];

  // Obtained once for the whole batch; zero-filled.
  s.input_bytes = std::make_unique<uint8_t[]>(static_cast<std::size_t>(kMaxLength));
  s.output_bytes = std::make_unique<uint8_t[]>(kOutputSize);

  for (uint16_t number = 1; number <= s.name_count; ++number)
    process(sys, s, *turn, number); // the name's number, from 1
  return s.any_failed ? 1 : 0;
}

} // namespace

int run(std::span<const char* const> argv, platform::System& sys) {
  return cli::run_words(argv, sys, run_whole, {kTool, kHelp, kEnvironment, kExitStatus, "qv", kWrongCount, kDifferences},
                        kNoMemory);
}

} // namespace mirtok
