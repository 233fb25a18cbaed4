#include "talven.hpp"

#include "format/notes.hpp"
#include "format/record.hpp"
#include "kernels/mix.hpp"
#include "pass/bands.hpp"
#include "system/conventions.hpp"
#include "text/paths.hpp"
#include "text/text.hpp"

#include <array>
#include <new>
#include <string>

namespace talven {
namespace {

using patterns::Pause;

constexpr uint16_t kMaxWidth = 1024; // the row buffers' size

constexpr std::string_view kTool = "talven"; // the name the notes give

// Messages, exactly as the tool has always shown them.
constexpr std::string_view kUsage1 = "\n `TALVEN` - mixing of 2 images in 8-bit BMP format;";
constexpr std::string_view kUsage2 = "\n valid line size 1024 bytes or below.";
constexpr std::string_view kUsage3 = "\n Release of 03/01/01, 02:00:00, size 20113 bytes.";
constexpr std::string_view kUsage4 = "\n Usage: >talven.exe <name1.bmp> <name2.bmp> <target.bmp>\n";
constexpr std::string_view kAccessError = "Access error!\n";
constexpr std::string_view kFormatError = "\n Format/data error in file";
constexpr std::string_view kSizeError = "\n Error in file size";
// Guards this tool adds so that no input is lost and no failure passes as success.
constexpr std::string_view kTargetIsInput = "\n Target is one of the input files";
constexpr std::string_view kWriteError = "\n Write error in target file";
constexpr std::string_view kNoMemory = "\n Not enough memory";
constexpr std::string_view kReadError = "\n Read error in input file";

// The run's whole state; zero at the start of every run.
struct State {
  std::string NAME1, NAME2, NAME3;           // first input, second input, target; upper-cased
  bmp::Record HEDFI1, HEDFI2;                // records of the first and second input
  uint16_t PAGEGOR1 = 0, PAGEVER1 = 0;       // width and height of the first input
  uint16_t PAGEGOR2 = 0, PAGEVER2 = 0;       // width and height of the second input
  std::array<uint8_t, kMaxWidth + 1> BUF1{}; // current row of the first input
  std::array<uint8_t, kMaxWidth + 1> BUF2{}; // current row of the second input
};

int run_whole(std::span<const char* const> argv, platform::System& sys) {
  if (argv.size() != 4)
    return patterns::report_and_stop(sys, {kUsage1, kUsage2, kUsage3, kUsage4}, Pause::none, 0);

  State s;
  s.NAME1 = text::upper_cased(argv[1]);
  s.NAME2 = text::upper_cased(argv[2]);
  // The target's folders as typed, so that a folder named exactly so is the
  // one used; its name upper-cased.
  const auto [target_folder, target_last] = paths::split_last(argv[3]);
  s.NAME3 = target_folder + text::upper_cased(target_last);

  // The inputs as typed, so that a file named exactly so wins over one that
  // differs only in case.
  patterns::File RT1(sys, sys.open_update(argv[1]));
  if (!RT1.is_open()) return patterns::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  if (bmp::check_input(sys, RT1.handle(), s.HEDFI1) != bmp::InputCheck::ok)
    return patterns::report_and_stop(sys, {kFormatError}, Pause::two_seconds, 1);
  s.PAGEGOR1 = bmp::width16(s.HEDFI1);
  s.PAGEVER1 = bmp::height16(s.HEDFI1);
  notes::show(sys,
              notes::on_input(kTool, argv[1], sys.length(RT1.handle()), s.HEDFI1, notes::Sizes::low_16_bits));

  patterns::File RT2(sys, sys.open_update(argv[2]));
  if (!RT2.is_open()) return patterns::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  if (bmp::check_input(sys, RT2.handle(), s.HEDFI2) != bmp::InputCheck::ok)
    return patterns::report_and_stop(sys, {kFormatError}, Pause::two_seconds, 1);
  s.PAGEGOR2 = bmp::width16(s.HEDFI2);
  s.PAGEVER2 = bmp::height16(s.HEDFI2);
  notes::show(sys,
              notes::on_input(kTool, argv[2], sys.length(RT2.handle()), s.HEDFI2, notes::Sizes::low_16_bits));

  if (s.PAGEGOR1 != s.PAGEGOR2 || s.PAGEVER1 != s.PAGEVER2 || s.PAGEGOR1 > kMaxWidth)
    return patterns::report_and_stop(sys, {kSizeError}, Pause::two_seconds, 1);

  // The target would take an input's place: refuse, leaving both as they are.
  if (sys.is_same_file(s.NAME3, RT1.handle()) || sys.is_same_file(s.NAME3, RT2.handle()))
    return patterns::report_and_stop(sys, {kTargetIsInput}, Pause::two_seconds, 1);

  patterns::Output RT3(sys, s.NAME3);
  if (!RT3.is_open()) return patterns::report_and_stop(sys, {kAccessError}, Pause::two_seconds, 1);
  bmp::write_record(sys, RT3.handle(), s.HEDFI1);
  sys.reserve(RT3.handle(), bmp::row_offset(s.PAGEVER1, s.PAGEGOR1)); // the header and every row

  // Row J of each input as its own seek and read into BUF1 or BUF2 would
  // give it, fetched a band of rows at a time and written in order.
  bmp::Pass pass;
  pass.width = s.PAGEGOR1;
  pass.rows = s.PAGEVER1;
  pass.inputs = {{RT1.handle(), std::span(s.BUF1).first(s.PAGEGOR1)},
                 {RT2.handle(), std::span(s.BUF2).first(s.PAGEGOR2)}};
  pass.outputs = {RT3.handle()};
  // The mean costs little beside the reads: this thread reads both inputs
  // and takes it, and one more writes the target (with more threads asked
  // for, the same two).
  pass.light_kernel = true;
  pass.default_threads = 2;
  bmp::run_pass(
      sys, pass,
      [](const bmp::Band& band) {
        const std::span<uint8_t> BUF3 = band.out_rows(0); // the mixed rows
        mix_row(band.in_rows(0), band.in_rows(1), BUF3);
      },
      [&](int32_t J) {
        // The row just written counts from 0, so the last value shown is below 100.
        const auto T = static_cast<uint16_t>(J * 100 / int32_t{s.PAGEVER1});
        patterns::show_progress(sys, T);
      });

  // A read that failed (not one cut short by the end of a file) leaves the
  // rows unknown, and a target made from them must not pass as a success.
  const bool read_failed = sys.failed(RT1.handle()) || sys.failed(RT2.handle());
  RT1.close();
  RT2.close();
  if (RT3.finish() != 0) return patterns::report_and_stop(sys, {kWriteError}, Pause::two_seconds, 1);
  if (read_failed) return patterns::report_and_stop(sys, {kReadError}, Pause::two_seconds, 1);
  if (RT3.commit() != 0) return patterns::report_and_stop(sys, {kWriteError}, Pause::two_seconds, 1);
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

} // namespace talven
