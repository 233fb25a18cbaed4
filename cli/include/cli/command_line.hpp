// The command line as every tool reads it before its own words: the switch
// that asks for the standard layout, --help and --version, and the run that
// ends as the tool words it when memory cannot be had. Each tool keeps its
// own words, usage screen and help text.
#pragma once

#include "system/system.hpp"

#include <span>
#include <string>
#include <string_view>

namespace cli {

// The first argument that makes a tool read and write standard BMPs.
inline constexpr std::string_view kLayoutSwitch = "--layout=standard";

// The version every tool's --version gives.
inline constexpr std::string_view kVersion = "1.0.0";

// Tells what the words after the program's name ask for.
enum class FirstWord { other, layout_standard, help, version };
// Reads what the words ask for: --help and --version count only alone; the layout switch counts as the
// first of any number of words.
[[nodiscard]] FirstWord first_word(std::span<const char* const> argv);

// A variable of the environment that a tool reads, as its --help lists it.
struct Variable {
  std::string_view name;
  std::string_view meaning;
};

// What the variables the tools read mean, as each tool's --help lists them
// beside the names their readers give them.
inline constexpr std::string_view kThreadsMeaning = "threads of the row pass (1: one thread)";
inline constexpr std::string_view kQuietMeaning = "set (not 0): no notes on standard error";
inline constexpr std::string_view kKernelsMeaning = "the kernels' variant (plain: the portable one)";

// What a tool's --help and --version show.
struct About {
  std::string_view tool;                 // its name, as --version gives it
  std::string_view help;                 // what it does, its words and the layout switch
  std::span<const Variable> environment; // the variables it reads
  std::string_view exit_status;          // its exit statuses, as it words them
};

// Returns the --help screen: the tool's own help, then --help and --version,
// the environment and the exit status, laid out as every tool lays them out.
[[nodiscard]] std::string help_text(const About& about);

// Returns the --version screen: the tool's name, the package's and the version.
[[nodiscard]] std::string version_text(std::string_view tool);

// Runs a tool over its words and the layout they ask for.
using LayoutRun = int (*)(std::span<const char* const> argv, platform::System& sys, bool standard_layout);
// Shows help or version and returns 0 where the first word asks for one of
// them; otherwise runs whole, on the words after the layout switch where it
// is given, and returns its status; memory that cannot be had ends the run
// with status 1 and the text no_memory (none where it is empty).
[[nodiscard]] int run_words(std::span<const char* const> argv, platform::System& sys, LayoutRun whole,
                            const About& about, std::string_view no_memory);

} // namespace cli
