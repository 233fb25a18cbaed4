#include "cli/interface.hpp"

#include "text/paths.hpp"
#include "text/text.hpp"

#include <algorithm>

namespace cli {
namespace {

// Where name's last extension starts (its full stop) in name; npos where
// its last part has none, or only a leading one (".profile").
std::size_t last_extension_at(std::string_view name) {
  const std::size_t part = name.size() - paths::split_last(std::string(name)).second.size();
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos || dot <= part ? std::string_view::npos : dot;
}

// Returns the names as a list: "a", "b" and "c".
std::string listed(const std::vector<std::string>& names) {
  std::string text;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) text += i + 1 == names.size() ? " and " : ", ";
    text += names[i];
  }
  return text;
}

} // namespace

int Interface::usage(platform::System& sys, const Usage& usage) const {
  if (layout_ == Layout::original)
    return conventions::report_and_stop(sys, usage.original, conventions::Pause::none, usage.original_status);
  std::string text = "Usage: ";
  text.append(usage.standard);
  text += "Try '";
  text.append(tool_);
  text += " --help' for more.\n";
  sys.note(text);
  return 2;
}

std::string Interface::line(std::string_view file, std::string_view text) const {
  std::string l(tool_);
  l += ": ";
  if (!file.empty()) l.append(file).append(": ");
  return l.append(text).append("\n");
}

void Interface::tell(platform::System& sys, const Text& text, std::string_view file,
                     std::string_view reason) const {
  if (layout_ == Layout::original) {
    sys.show(text.original);
    if (text.original_names_file) {
      sys.show_name(file);
      sys.show("\n");
    }
    if (text.pause == conventions::Pause::two_seconds) sys.pause(2);
    return;
  }
  std::string what(text.standard);
  if (!reason.empty()) what.append(what.empty() ? "" : ": ").append(reason);
  sys.note(line(file, what));
}

int Interface::stop(platform::System& sys, const Text& text, std::string_view file,
                    std::string_view reason) const {
  tell(sys, text, file, reason);
  return 1;
}

int Interface::end(platform::System& sys, conventions::Ending ending, const EndTexts& texts,
                   std::initializer_list<std::string_view> inputs,
                   std::initializer_list<std::string_view> outputs) const {
  using What = conventions::Ending::What;
  const auto at = [&](std::initializer_list<std::string_view> names) {
    return ending.which < names.size() ? names.begin()[ending.which] : std::string_view{};
  };
  switch (ending.what) {
  case What::done: return 0;
  case What::write_failed: return stop(sys, texts.write_error, at(outputs), ending.reason);
  case What::read_failed: return stop(sys, texts.read_error, at(inputs), ending.reason);
  case What::not_named: break;
  }
  // Standard output takes no name: what failed there is the writing.
  const std::string_view output = at(outputs);
  return stop(sys, is_standard_stream(output) ? texts.write_error : texts.not_named, output, ending.reason);
}

void Interface::note(platform::System& sys, const std::vector<std::string>& lines) const {
  if (lines.empty() || quiet_ || conventions::asks_for_quiet(sys)) return;
  for (const std::string& l : lines) sys.note(l);
}

std::optional<int32_t> Interface::number(std::string_view word) const {
  if (layout_ == Layout::original) return int32_t{static_cast<uint16_t>(text::number_from_text(word))};
  constexpr std::size_t kMostDigits = 9; // within 32 bits
  if (word.empty() || word.size() > kMostDigits || (word.size() > 1 && word[0] == '0')) return std::nullopt;
  int32_t n = 0;
  for (const char c : word) {
    if (c < '0' || c > '9') return std::nullopt;
    n = n * 10 + (c - '0');
  }
  return n;
}

std::optional<char> Interface::letter(std::string_view word) const {
  if (word.empty() || (layout_ == Layout::standard && word.size() != 1)) return std::nullopt;
  return text::upper_cased(word.substr(0, 1)).front();
}

conventions::Progress Interface::progress(platform::System& sys) const {
  using Where = conventions::Progress::Where;
  if (layout_ == Layout::original) return conventions::Progress(Where::standard_output);
  const bool shown = !quiet_ && !conventions::asks_for_quiet(sys) && sys.note_is_terminal();
  return conventions::Progress(shown ? Where::standard_error : Where::nowhere);
}

std::string Interface::stem(std::string_view name) const {
  if (layout_ == Layout::original) {
    const std::string typed(name.substr(0, std::min(name.find('.'), name.size())));
    const auto [folder, last] = paths::split_last(typed);
    return folder + text::upper_cased(last);
  }
  return std::string(name.substr(0, std::min(last_extension_at(name), name.size())));
}

std::string Interface::extension_like(std::string_view name, std::string_view extension) const {
  std::string given(extension);
  if (layout_ == Layout::original) return given;
  const std::size_t dot = last_extension_at(name);
  if (dot == std::string_view::npos) return given;
  const std::string_view own = name.substr(dot + 1);
  const bool lower = std::any_of(own.begin(), own.end(), [](char c) { return c >= 'a' && c <= 'z'; }) &&
                     std::none_of(own.begin(), own.end(), [](char c) { return c >= 'A' && c <= 'Z'; });
  if (!lower) return given;
  std::transform(given.begin(), given.end(), given.begin(),
                 [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; });
  return given;
}

std::string Interface::with_extension(std::string_view name, std::string_view extension) const {
  const bool stop = layout_ == Layout::standard || name.find('.') != std::string_view::npos;
  return stem(name) + (stop ? "." : "") + std::string(extension);
}

std::string Interface::output_name(std::string_view typed) const {
  if (layout_ == Layout::standard) return std::string(typed);
  const auto [folder, last] = paths::split_last(std::string(typed));
  return folder + text::upper_cased(last);
}

Opened Interface::open_input(platform::System& sys, const std::string& typed) const {
  Opened opened;
  opened.name = typed;
  if (layout_ == Layout::original) {
    opened.handle = sys.open_update(typed);
    return opened;
  }
  opened.handle = is_standard_stream(typed) ? sys.open_standard_input() : sys.open_read(typed);
  if (opened.handle >= 0 || is_standard_stream(typed)) {
    if (opened.handle < 0) opened.reason = sys.failure_reason();
    return opened;
  }
  opened.reason = sys.failure_reason();
  if (sys.file_id(typed)) return opened; // there, but not to be read
  std::string several;
  const std::optional<std::string> other = in_other_case(sys, typed, several);
  if (!other) {
    if (!several.empty()) opened.reason = several;
    return opened;
  }
  opened.handle = sys.open_read(*other);
  if (opened.handle < 0) {
    opened.reason = sys.failure_reason();
    return opened;
  }
  opened.name = *other;
  return opened;
}

std::optional<std::string> Interface::in_other_case(platform::System& sys, const std::string& typed,
                                                    std::string& why) const {
  why.clear();
  if (layout_ == Layout::original) return std::nullopt;
  const std::vector<std::string> others = sys.other_case_names(typed);
  if (others.size() > 1) {
    why = "not found; " + listed(others) + " differ from it only in letter case: give one exactly";
    return std::nullopt;
  }
  if (others.empty()) return std::nullopt;
  note(sys,
       {line(typed, "not found; reading " + others.front() + ", whose name differs only in letter case")});
  return others.front();
}

platform::Handle Interface::stage(platform::System& sys, const std::string& name) const {
  return is_standard_stream(name) ? sys.stage_standard_output() : sys.stage(name);
}

void Interface::before_output(platform::System& sys, const std::string& name) const {
  if (layout_ == Layout::original || is_standard_stream(name)) return;
  for (const std::string& other : sys.other_case_names(name))
    note(sys, {line(name, "left alone beside it: " + other + ", whose name differs only in letter case")});
}

} // namespace cli
