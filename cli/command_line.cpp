/*
 * Turns a tool's raw words into one run under either of two interfaces. run_words picks the layout
 * from the first word or, failing that, the environment, drops the switch from its own copy of the
 * words, and passes them to run_original or run_standard. Both answer help and version themselves
 * and otherwise set the name matching on the shared System before they call the tool's function.
 * Only the standard path sends the words through parse_options; the original path hands them over
 * unread.
 */
#include "cli/command_line.hpp"

#include "system/conventions.hpp"

#include <algorithm>
#include <new>
#include <vector>

namespace cli {
namespace {

// Returns a line of the help's lists: the name from the third column, what
// it means from the twenty-second.
std::string listed(std::string_view name, std::string_view meaning) {
  // Two spaces and 19 columns put the meaning in column 22: "--help" is followed by 13 spaces. A
  // name of 19 characters or more still gets one space, and its meaning starts further right.
  constexpr std::size_t kNameColumns = 19;
  std::string line = "  ";
  line.append(name);
  line.append(name.size() < kNameColumns ? kNameColumns - name.size() : 1, ' ');
  line.append(meaning);
  return line.append("\n");
}

} // namespace

FirstWord first_word(std::span<const char* const> argv) {
  if (argv.size() < 2) return FirstWord::other;
  const std::string_view word = argv[1];
  if (word == kLayoutSwitch) return FirstWord::layout_standard;
  if (word == kOriginalSwitch) return FirstWord::layout_original;
  if (argv.size() == 2 && word == "--help") return FirstWord::help;
  if (argv.size() == 2 && word == "--version") return FirstWord::version;
  return FirstWord::other;
}

std::optional<std::string> Options::value(char letter) const {
  std::optional<std::string> found;
  // The loop runs on after a match, so that "-o a -o b" gives "b".
  for (const auto& [given, value] : values)
    if (given == letter) found = value;
  return found;
}

std::optional<Options> parse_options(std::span<const char* const> argv, std::string_view spec) {
  Options o;
  if (!argv.empty()) o.words.push_back(argv[0]);
  bool options_end = false;
  for (std::size_t i = 1; i < argv.size(); ++i) {
    const std::string_view word = argv[i];
    // Once "--" has been seen, whatever follows is a word, even a second "--". An empty argument
    // is a word too.
    if (options_end || word.size() < 2 || word[0] != '-') {
      o.words.push_back(argv[i]);
      continue;
    }
    if (word == "--") {
      options_end = true;
      continue;
    }
    // This also refuses a layout switch that is not the first word, as run_words takes out only
    // that one.
    if (word[1] == '-') return std::nullopt; // no long option but --help and --version
    for (std::size_t k = 1; k < word.size(); ++k) {
      const std::size_t at = spec.find(word[k]);
      // ':' is only a marker in spec, but find would match it, so it is refused by name.
      if (at == std::string_view::npos || word[k] == ':') return std::nullopt;
      o.letters += word[k];
      // A letter without a value lets the next one in the same word be read. With spec "o:q", "-qo
      // out" gives q, then o with the value "out", while "-oq" gives o the value "q". A value
      // taken from the next word may itself begin with '-'.
      if (at + 1 >= spec.size() || spec[at + 1] != ':') continue;
      // The value is the rest of the word, or else the next word.
      if (k + 1 < word.size())
        o.values.emplace_back(word[k], std::string(word.substr(k + 1)));
      else if (i + 1 < argv.size())
        o.values.emplace_back(word[k], std::string(argv[++i]));
      else
        return std::nullopt;
      break;
    }
  }
  return o;
}

std::string version_text(std::string_view tool) {
  return std::string(tool) + " (bmptools) " + std::string(kVersion) + "\n";
}

namespace {

// Returns the lines of a cell.
std::vector<std::string_view> lines_of(std::string_view cell) {
  std::vector<std::string_view> lines;
  for (std::size_t at = 0;;) {
    const std::size_t end = cell.find('\n', at);
    // An empty cell gives one empty line, and "a\nb" gives "a" and "b". The views point into the
    // cell's own text.
    lines.push_back(cell.substr(at, end == std::string_view::npos ? std::string_view::npos : end - at));
    if (end == std::string_view::npos) return lines;
    at = end + 1;
  }
}

// Returns the table of the two interfaces: the aspect from the third column,
// the old program's way from the sixteenth, today's from the forty-sixth.
std::string table(std::span<const Difference> rows) {
  constexpr std::size_t kAspect = 13;
  constexpr std::size_t kOriginal = 30;
  const auto cell = [](std::string& line, std::string_view text, std::size_t width) {
    line.append(text);
    line.append(text.size() < width ? width - text.size() : 1, ' ');
  };
  std::string text = "\nThe two interfaces (the original is the default):\n";
  std::string head = "  ";
  cell(head, "", kAspect);
  cell(head, "original", kOriginal);
  text += head + "standard\n";
  for (const Difference& row : rows) {
    const auto original = lines_of(row.original);
    const auto standard = lines_of(row.standard);
    // The taller cell sets the number of lines. With two original lines beside three standard
    // ones, the third line has blanks in the first two columns.
    for (std::size_t i = 0; i < std::max(original.size(), standard.size()); ++i) {
      std::string line = "  ";
      cell(line, i == 0 ? row.aspect : "", kAspect);
      // The original's text is padded only where standard text follows it on the line.
      if (i < standard.size())
        cell(line, i < original.size() ? original[i] : "", kOriginal);
      else
        line.append(i < original.size() ? original[i] : "");
      if (i < standard.size()) line.append(standard[i]);
      text += line + "\n";
    }
  }
  return text;
}

} // namespace

std::string help_text(const About& about) {
  // The parts are joined with nothing between them, so about.help has to end with its own newline.
  std::string text(about.help);
  text += listed(kOriginalSwitch, "the old program's files and interface, whatever");
  // An empty name carries on the meaning of the line above, in the same column.
  text += listed("", std::string(kLayoutVariable) + " says");
  text += listed("--help", "show this help");
  text += listed("--version", "show the version");
  if (!about.differences.empty()) text += table(about.differences);
  text += "\nEnvironment:\n";
  for (const Variable& variable : about.environment) text += listed(variable.name, variable.meaning);
  text += "\n";
  return text.append(about.exit_status);
}

namespace {

// Runs whole as the old program ran: its words as given, --help and
// --version only alone.
int run_original(std::span<const char* const> words, platform::System& sys, LayoutRun whole,
                 const About& about, std::string_view no_memory) {
  return conventions::run_unless_out_of_memory(sys, no_memory, [&] {
    // The words are judged again here because the switch is gone by now: "--layout=original
    // --help" arrives as "--help" alone and shows the help.
    switch (first_word(words)) {
    case FirstWord::help: sys.show(help_text(about)); return 0;
    case FirstWord::version: sys.show(version_text(about.tool)); return 0;
    default: break;
    }
    sys.match_names_exactly(false);
    // Letters and values stay empty, so a word such as "-q" reaches the tool among its words.
    Options options;
    options.words.assign(words.begin(), words.end());
    const Interface ui(Layout::original, about.tool, false);
    return whole(options, sys, ui);
  });
}

// Runs whole under today's interface: --help and --version anywhere before
// "--", the options read out, usage errors told as such.
int run_standard(std::span<const char* const> words, platform::System& sys, LayoutRun whole,
                 const About& about) {
  // This scan comes before the options are read, so "-o --help" shows the help and does not take
  // "--help" as a value.
  for (std::size_t i = 1; i < words.size() && std::string_view(words[i]) != "--"; ++i) {
    const std::string_view word = words[i];
    if (word == "--help") {
      sys.show(help_text(about));
      return 0;
    }
    if (word == "--version") {
      sys.show(version_text(about.tool));
      return 0;
    }
  }
  // Memory that cannot be had ends the run as a failure, as a line of its
  // own; the outputs staged so far are discarded on the way out.
  try {
    const std::optional<Options> options = parse_options(words, about.options);
    // The interface is needed even when parsing failed, since it words the usage error; has('q')
    // is asked only where there are options.
    const Interface ui(Layout::standard, about.tool, options && options->has('q'));
    if (!options) return ui.usage(sys, about.usage);
    sys.match_names_exactly(true);
    return whole(*options, sys, ui);
  } catch (const std::bad_alloc&) {
    sys.note(std::string(about.tool) + ": not enough memory\n");
    return 1;
  }
}

} // namespace

int run_words(std::span<const char* const> argv, platform::System& sys, LayoutRun whole, const About& about,
              std::string_view no_memory) {
  std::vector<const char*> words(argv.begin(), argv.end());
  Layout layout = Layout::original;
  switch (first_word(argv)) {
  case FirstWord::layout_standard: layout = Layout::standard; break;
  case FirstWord::layout_original: break;
  default: {
    // Only reached without a switch, so a switch also overrides a value that would be refused
    // here. Unset, empty and "original" keep the original layout; "Standard" with a capital ends
    // the run with status 2, unless help or version is asked for alone.
    const std::optional<std::string> asked = sys.environment(std::string(kLayoutVariable));
    if (asked && *asked == "standard")
      layout = Layout::standard;
    else if (asked && !asked->empty() && *asked != "original" && first_word(argv) != FirstWord::help &&
             first_word(argv) != FirstWord::version) {
      sys.note(std::string(about.tool) + ": " + std::string(kLayoutVariable) + "=" + *asked +
               ": not a layout: standard or original\n");
      return 2;
    }
    return layout == Layout::standard ? run_standard(words, sys, whole, about)
                                      : run_original(words, sys, whole, about, no_memory);
  }
  }
  // Element 1 exists, as first_word reports a switch only when there are at least two words.
  words.erase(words.begin() + 1); // the switch
  return layout == Layout::standard ? run_standard(words, sys, whole, about)
                                    : run_original(words, sys, whole, about, no_memory);
}

} // namespace cli
