#include "text/paths.hpp"

#include "text/text.hpp"

namespace paths {
namespace {

constexpr bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

// Finds, from `from` on, the position just after the next separator, or the end.
std::size_t past_part(std::string_view path, std::size_t from, Style s) {
  while (from < path.size() && !is_separator(path[from], s)) ++from;
  return from < path.size() ? from + 1 : from;
}

std::size_t windows_root(std::string_view p) {
  const auto sep = [&](std::size_t i) { return i < p.size() && is_separator(p[i], Style::windows); };
  std::size_t at = 0;
  // "\\?\" and "\\.\" lift the system's limits; what follows is a root of its own.
  if (p.size() >= 4 && sep(0) && sep(1) && (p[2] == '?' || p[2] == '.') && sep(3)) {
    at = 4;
    if (text::equal_ignoring_case(p.substr(4, 4), "UNC\\")) // the system reads it in any case
      return past_part(p, past_part(p, 8, Style::windows), Style::windows);
  } else if (sep(0) && sep(1)) {
    // \\server\share\ : both parts belong to the root.
    return past_part(p, past_part(p, 2, Style::windows), Style::windows);
  }
  if (p.size() >= at + 2 && is_letter(p[at]) && p[at + 1] == ':') return sep(at + 2) ? at + 3 : at + 2;
  return sep(at) ? at + 1 : at;
}

} // namespace

std::size_t root_length(std::string_view path, Style s) {
  if (s == Style::windows) return windows_root(path);
  return !path.empty() && path[0] == '/' ? 1 : 0;
}

std::pair<std::string, std::string> split_last(std::string_view path, Style s) {
  const std::size_t root = root_length(path, s);
  std::size_t cut = root;
  for (std::size_t i = root; i < path.size(); ++i)
    if (is_separator(path[i], s)) cut = i + 1;
  return {std::string(path.substr(0, cut)), std::string(path.substr(cut))};
}

} // namespace paths
