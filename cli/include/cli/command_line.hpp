// The command line as every tool reads it before its own words: the switch
// that asks for the standard layout, --help and --version, and the run that
// ends as the tool words it when memory cannot be had. Each tool keeps its
// own words, usage screen and help text.
#pragma once

#include "cli/interface.hpp"
#include "system/conventions.hpp"
#include "system/system.hpp"

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace cli {

// The first argument that makes a tool read and write standard BMPs, with
// today's interface; and the one that keeps the old program's, whatever the
// environment asks.
inline constexpr std::string_view kLayoutSwitch = conventions::kLayoutSwitch;
inline constexpr std::string_view kOriginalSwitch = "--layout=original";
// The variable of the environment that does what the switch does, for every
// tool: "standard", or "original" (the same as not setting it).
inline constexpr std::string_view kLayoutVariable = "BMPTOOLS_LAYOUT";

// The version every tool's --version gives.
inline constexpr std::string_view kVersion = "1.1.0";

// Tells what the words after the program's name ask for.
enum class FirstWord { other, layout_standard, layout_original, help, version };
// Reads what the words ask for: --help and --version count only alone; a layout switch counts as the
// first of any number of words.
[[nodiscard]] FirstWord first_word(std::span<const char* const> argv);

// The options today's interface takes, before, between or after the
// tool's words ("-" is a word; "--" ends the options), and the words left.
struct Options {
  std::string letters;                              // the letters given, in order
  std::vector<std::pair<char, std::string>> values; // the values of those that take one
  std::vector<const char*> words;                   // the program's name, then the tool's words
  [[nodiscard]] bool has(char letter) const { return letters.find(letter) != std::string::npos; }
  // The last value given with letter; nothing where it was not given.
  [[nodiscard]] std::optional<std::string> value(char letter) const;
};
// Reads the options out of the words after the program's name: spec lists
// the letters taken, each that takes a value followed by ':' ("o:q").
// Nothing when a letter is not taken or lacks its value: a usage error.
[[nodiscard]] std::optional<Options> parse_options(std::span<const char* const> argv, std::string_view spec);

// A variable of the environment that a tool reads, as its --help lists it.
struct Variable {
  std::string_view name;
  std::string_view meaning;
};

// What the variables the tools read mean, as each tool's --help lists them
// beside the names their readers give them.
inline constexpr std::string_view kThreadsMeaning = "threads of the row pass (1: one thread)";
inline constexpr std::string_view kQuietMeaning = "set (not 0): no notes; with the switch, no progress";
inline constexpr std::string_view kLayoutMeaning = "standard: as --layout=standard, for every tool";
inline constexpr std::string_view kKernelsMeaning = "the kernels' variant (plain: the portable one)";

// A row of the table in --help that shows the two interfaces side by side:
// what differs, then each one's way, lines broken with '\n'.
struct Difference {
  std::string_view aspect;
  std::string_view original;
  std::string_view standard;
};
// The rows every tool shares.
inline constexpr Difference kMessagesDiffer{"messages",
                                            "on standard output, most of\nthem then a 2-second pause",
                                            "TOOL: FILE: reason, on\nstandard error; no pause"};
inline constexpr Difference kLookupDiffers{"names found", "in any letter case; inputs\nopened for update",
                                           "as typed, else the one file\nin another case (a note);\n"
                                           "inputs opened read-only"};
inline constexpr Difference kProgressDiffers{"progress", "on standard output",
                                             "on standard error, and only\nwhere it is a terminal"};
inline constexpr Difference kUsageDiffers{"usage", "the usage screen on standard\noutput, status 0",
                                          "a short usage on standard\nerror, status 2"};

// What a tool's --help and --version show, and the options its words take
// under today's interface.
struct About {
  std::string_view tool;                   // its name, as --version gives it
  std::string_view help;                   // what it does, its words and the layout switch
  std::span<const Variable> environment;   // the variables it reads
  std::string_view exit_status;            // its exit statuses, as it words them
  std::string_view options;                // as parse_options takes them
  Usage usage;                             // its usage screens, for words that are wrong
  std::span<const Difference> differences; // the two interfaces side by side
};

// Returns the --help screen: the tool's own help, then --help and --version,
// the two interfaces side by side, the environment and the exit status,
// laid out as every tool lays them out.
[[nodiscard]] std::string help_text(const About& about);

// Returns the --version screen: the tool's name, the package's and the version.
[[nodiscard]] std::string version_text(std::string_view tool);

// Runs a tool over its words, its options and the interface they ask for.
using LayoutRun = int (*)(const Options& options, platform::System& sys, const Interface& ui);
// Chooses the interface once, from a first word that is a layout switch
// (which is then left out) or else the environment; shows help or version
// and returns 0 where the words ask for one of them; otherwise runs whole
// and returns its status. Under today's interface the options are read out
// of the words first, names are matched exactly, and words that are wrong
// are a usage error. Memory that cannot be had ends the run with status 1
// and the text no_memory (today's "not enough memory"; none where it is
// empty).
[[nodiscard]] int run_words(std::span<const char* const> argv, platform::System& sys, LayoutRun whole,
                            const About& about, std::string_view no_memory);

} // namespace cli
