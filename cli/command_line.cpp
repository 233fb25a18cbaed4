#include "cli/command_line.hpp"

#include "system/conventions.hpp"

#include <vector>

namespace cli {
namespace {

// Returns a line of the help's lists: the name from the third column, what
// it means from the twenty-second.
std::string listed(std::string_view name, std::string_view meaning) {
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
  if (argv.size() == 2 && word == "--help") return FirstWord::help;
  if (argv.size() == 2 && word == "--version") return FirstWord::version;
  return FirstWord::other;
}

std::string version_text(std::string_view tool) {
  return std::string(tool) + " (bmptools) " + std::string(kVersion) + "\n";
}

std::string help_text(const About& about) {
  std::string text(about.help);
  text += listed("--help", "show this help");
  text += listed("--version", "show the version");
  text += "\nEnvironment:\n";
  for (const Variable& variable : about.environment) text += listed(variable.name, variable.meaning);
  text += "\n";
  return text.append(about.exit_status);
}

int run_words(std::span<const char* const> argv, platform::System& sys, LayoutRun whole, const About& about,
              std::string_view no_memory) {
  return conventions::run_unless_out_of_memory(sys, no_memory, [&] {
    switch (first_word(argv)) {
    case FirstWord::help: sys.show(help_text(about)); return 0;
    case FirstWord::version: sys.show(version_text(about.tool)); return 0;
    case FirstWord::layout_standard: {
      std::vector<const char*> words{argv[0]};
      words.insert(words.end(), argv.begin() + 2, argv.end());
      return whole(words, sys, true);
    }
    case FirstWord::other: break;
    }
    return whole(argv, sys, false);
  });
}

} // namespace cli
