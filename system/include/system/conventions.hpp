// The conventions every tool's run follows over the platform operations:
// report and stop, the progress line, an owner that closes a file when a run ends early
// and one that makes an output whole or not at all.
#pragma once

#include "system/system.hpp"

#include <initializer_list>
#include <new>
#include <span>
#include <string>
#include <string_view>

namespace conventions {

enum class Pause { none, two_seconds };

// The first word that makes a tool read and write BMPs as other programs
// do, with today's interface; the notes on files the default layout
// misreads name it.
inline constexpr std::string_view kLayoutSwitch = "--layout=standard";

// The environment variable that asks for quiet: set to anything but the
// empty text or 0, no note is shown (and, under today's interface, no
// progress).
inline constexpr std::string_view kQuietVariable = "BMPTOOLS_QUIET";
// Tells whether the environment asks for quiet.
[[nodiscard]] bool asks_for_quiet(platform::System& sys);

// Shows the texts in order, exactly as given, pauses when asked, and gives
// back status for the run to return: "stop" is a return to main, closing
// files on the way.
[[nodiscard]] int report_and_stop(platform::System& sys, std::span<const std::string_view> texts, Pause pause,
                                  int status);
[[nodiscard]] inline int report_and_stop(platform::System& sys, std::initializer_list<std::string_view> texts,
                                         Pause pause, int status) {
  return report_and_stop(sys, std::span(texts.begin(), texts.size()), pause, status);
}

// Returns what whole() returns. Memory that cannot be had ends the run as a
// failure (status 1, the text no_memory shown unless it is empty) instead of
// aborting the process: the outputs staged so far are discarded on the way
// out, and what the run held is free again for the message.
template <typename Whole>
[[nodiscard]] int run_unless_out_of_memory(platform::System& sys, std::string_view no_memory, Whole&& whole) {
  try {
    return whole();
  } catch (const std::bad_alloc&) {
    if (no_memory.empty()) return 1;
    return report_and_stop(sys, {no_memory}, Pause::none, 1);
  }
}

// Gathers the progress line's displays of a band's rows into one text, shown
// in one call: each display is a carriage return, which puts the cursor at
// column 1 of whatever row it is on (on a terminal, and in a captured log
// alike), then the value and "% ", no line end. A call to the console for
// every row would cost more than making the row.
class Progress {
public:
  // Where the displays go: standard output, as the old tools showed them;
  // standard error, one line ended at 100 (today's, on a terminal); or nowhere.
  enum class Where { standard_output, standard_error, nowhere };
  Progress() = default;
  explicit Progress(Where where) : where_(where) {}

  void add(int32_t percent);
  // Adds the displays after rows first .. first + count - 1, percent_of(r)
  // giving the value after row r.
  template <class PercentOf> void add_rows(int32_t first, int32_t count, PercentOf percent_of) {
    for (int32_t r = first; r < first + count; ++r) add(percent_of(r));
  }
  // Shows what was added since the last show.
  void show(platform::System& sys);
  // Ends the line on standard error, at 100 where it is not there yet, once
  // the work is done; nothing elsewhere.
  void end(platform::System& sys);

private:
  Where where_ = Where::standard_output;
  int32_t last_ = -1; // the last value added
  std::string text_;
};

// Owns an open handle and closes it when the run leaves its scope, as the
// end of the process closes what is left open.
class File {
public:
  File(platform::System& sys, platform::Handle h) : sys_(&sys), h_(h) {}
  ~File() { close(); }
  File(const File&) = delete;
  File& operator=(const File&) = delete;

  [[nodiscard]] platform::Handle handle() const { return h_; }
  [[nodiscard]] bool is_open() const { return h_ >= 0; }
  // Closes the file: 0, or -1 when a write through it failed or it was not open.
  int close() {
    if (h_ < 0) return -1;
    const int r = sys_->close(h_);
    h_ = platform::kBadHandle;
    return r;
  }

private:
  platform::System* sys_;
  platform::Handle h_;
};

// Owns an output, staged under the name it is to have: written through handle(),
// put in place by commit(), and removed, with nothing under its name
// changed, when the run leaves its scope without a commit.
class Output {
public:
  Output(platform::System& sys, const std::string& name) : sys_(&sys), h_(sys.stage(name)) {}
  // Owns an output already staged as h.
  Output(platform::System& sys, platform::Handle h) : sys_(&sys), h_(h) {}
  ~Output() {
    if (h_ >= 0) sys_->discard(h_);
  }
  Output(const Output&) = delete;
  Output& operator=(const Output&) = delete;

  [[nodiscard]] platform::Handle handle() const { return h_; }
  [[nodiscard]] bool is_open() const { return h_ >= 0; }
  [[nodiscard]] platform::StagingNotes staging_notes() const { return sys_->staging_notes(h_); }
  // Finishes the output: 0 once every byte is written, -1 when a write failed; the output is
  // still to be put in place.
  [[nodiscard]] int finish() { return h_ < 0 ? -1 : sys_->finish(h_); }
  // Puts the output in place: 0 once it holds its name whole; -1, with the name untouched,
  // when a write or the step itself failed.
  [[nodiscard]] int commit() {
    if (h_ < 0) return -1;
    const int r = sys_->commit(h_);
    h_ = platform::kBadHandle;
    return r;
  }

private:
  friend int commit_both(Output& first, Output& second);
  platform::System* sys_;
  platform::Handle h_;
};

// Commits two outputs as one: both take their names, or neither does. 0, or
// -1 with both names untouched.
[[nodiscard]] inline int commit_both(Output& first, Output& second) {
  if (first.h_ < 0 || second.h_ < 0) return -1;
  const int r = first.sys_->commit_both(first.h_, second.h_);
  first.h_ = platform::kBadHandle;
  second.h_ = platform::kBadHandle;
  return r;
}

// How a run whose outputs are written ended: done, or the first failure,
// with the input or output it was on (its place in the lists given).
struct Ending {
  enum class What { done, write_failed, read_failed, not_named } what = What::done;
  std::size_t which = 0;
  std::string reason; // why, in the system's words, where it tells
};

// Ends a run whose outputs are written: closes the inputs, finishes the
// outputs (one, or two that commit as one) and puts them in place: done once
// they hold their names. Otherwise the first failure of these: a write that
// failed; a read that failed (not one cut short by the end of a file),
// which leaves the rows unknown, so that outputs made from them must not
// pass as a success; the step that gives the outputs their names, which
// then stay untouched.
[[nodiscard]] Ending finish_and_commit(platform::System& sys, std::initializer_list<File*> inputs,
                                       std::initializer_list<Output*> outputs);

} // namespace conventions
