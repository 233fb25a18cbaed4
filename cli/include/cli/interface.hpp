// The two interfaces a tool may have: the old program's, byte for byte, and
// today's, which --layout=standard (or BMPTOOLS_LAYOUT=standard) gives. The
// choice is made once, at the start of a run, and covers how a name is formed
// and looked up, how a failure is told and with what status, and whether
// there is a pause or a progress line. Each tool words its own texts for both,
// side by side, in one table of Texts; the run hands them to the interface it
// was given, never asking which one it is.
#pragma once

#include "system/conventions.hpp"
#include "system/system.hpp"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace cli {

// Which of the two interfaces, and with it the layout of the files read and written.
enum class Layout { original, standard };

// What a tool says of one failure, in each interface's words.
struct Text {
  std::string_view original;                           // the old tool's message, on standard output
  conventions::Pause pause = conventions::Pause::none; // the old tool's pause after it
  std::string_view standard;                           // today's: what went wrong, before the reason
  bool original_names_file = false; // the old tool's message is followed by the file's name and a line end
};

// The usage screens: the old tool's in full, and today's short one.
struct Usage {
  std::span<const std::string_view> original; // shown in order, on standard output
  int original_status = 0;                    // the old tool's status after it
  std::string_view standard;                  // the lines after "Usage: ", on standard error
};

// What a run says where its outputs cannot be made whole.
struct EndTexts {
  Text write_error; // a write to an output failed
  Text read_error;  // a read of an input failed
  Text not_named;   // the outputs could not take their names
};

// An input opened as the interface looks names up.
struct Opened {
  platform::Handle handle = platform::kBadHandle;
  std::string name;   // the name it was opened under: as typed, or as found in another case
  std::string reason; // why it could not be opened, where it was not
};

class Interface {
public:
  Interface(Layout layout, std::string_view tool, bool quiet) : layout_(layout), tool_(tool), quiet_(quiet) {}

  [[nodiscard]] Layout layout() const { return layout_; }
  [[nodiscard]] std::string_view tool() const { return tool_; }

  // --- failures and statuses ---
  // The words were wrong: the old usage screen and its status; or today's
  // short usage on standard error, with a pointer to --help, and status 2.
  [[nodiscard]] int usage(platform::System& sys, const Usage& usage) const;
  // Tells of a failure about file, the reason after the text where there
  // is one (today's words: "TOOL: FILE: text: reason" on standard error; the
  // old tool's: its message and pause), and returns 1 for the run to end with.
  [[nodiscard]] int stop(platform::System& sys, const Text& text, std::string_view file,
                         std::string_view reason = {}) const;
  // Tells of it as stop does, for a batch that goes on.
  void tell(platform::System& sys, const Text& text, std::string_view file,
            std::string_view reason = {}) const;
  // Returns 0 for a run that ended done; otherwise tells of its failure,
  // about the input or output it was on, and returns 1.
  [[nodiscard]] int end(platform::System& sys, conventions::Ending ending, const EndTexts& texts,
                        std::initializer_list<std::string_view> inputs,
                        std::initializer_list<std::string_view> outputs) const;
  // Shows notes on standard error, unless quiet is asked for.
  void note(platform::System& sys, const std::vector<std::string>& lines) const;
  // Returns the note "TOOL: FILE: text\n".
  [[nodiscard]] std::string line(std::string_view file, std::string_view text) const;

  // --- numbers ---
  // A number typed as a word: the old tools' read its leading digits, as C's
  // atoi does, and kept the low 16 bits; today's takes only a word of
  // decimal digits, with no leading zero, and nothing else.
  [[nodiscard]] std::optional<int32_t> number(std::string_view word) const;

  // A letter typed as a word: the old tools' take its first character,
  // upper-cased (none for an empty word); today's only a word of one letter.
  [[nodiscard]] std::optional<char> letter(std::string_view word) const;

  // --- progress ---
  // The progress line: on standard output always (the old tools'), or on
  // standard error where that is a terminal and quiet is not asked for.
  [[nodiscard]] conventions::Progress progress(platform::System& sys) const;

  // --- names ---
  // The stem of an output made from name: the old tools' is the name up to its
  // first full stop, its last part upper-cased; today's is the name less its
  // last extension, in the case typed. The folder part stays as typed.
  [[nodiscard]] std::string stem(std::string_view name) const;
  // The extension an output gives itself after its stem: the old tools' as
  // given (upper case); today's in lower case where name's own extension is.
  [[nodiscard]] std::string extension_like(std::string_view name, std::string_view extension) const;
  // The name an output takes from name and an extension typed: the old
  // tools' is the stem, its full stop where name has one, then extension;
  // today's is the stem, a full stop, then extension.
  [[nodiscard]] std::string with_extension(std::string_view name, std::string_view extension) const;
  // The name of an output typed whole: the old tools' has its last part
  // upper-cased; today's is as typed.
  [[nodiscard]] std::string output_name(std::string_view typed) const;

  // --- files ---
  // Opens an input: the old tools' for update, its name matched in any case;
  // today's for reading only ("-": standard input), the file of exactly that
  // name, else the one file whose name differs only in case (with a note),
  // else a refusal that names them all.
  [[nodiscard]] Opened open_input(platform::System& sys, const std::string& typed) const;
  // Finds, under today's interface, the one file whose name differs from
  // typed's only in letter case, for a name that finds none as it is typed:
  // its name, with a note that it is read; nothing, with why, where there is
  // none (why empty) or several (why names them).
  [[nodiscard]] std::optional<std::string> in_other_case(platform::System& sys, const std::string& typed,
                                                         std::string& why) const;
  // Stages an output under its name; under today's interface "-" is standard output.
  [[nodiscard]] platform::Handle stage(platform::System& sys, const std::string& name) const;
  // Tells whether name stands for standard input or output: "-" under today's interface.
  [[nodiscard]] bool is_standard_stream(std::string_view name) const {
    return layout_ == Layout::standard && name == kStandardStream;
  }
  static constexpr std::string_view kStandardStream = "-";
  // Notes, under today's interface, the files beside an output to be made
  // whose names differ from its own only in case: they are left alone.
  void before_output(platform::System& sys, const std::string& name) const;

private:
  Layout layout_;
  std::string_view tool_;
  bool quiet_;
};

} // namespace cli
