// How a file name splits into where it starts, its folders and its last
// part, on POSIX systems ('/') and on Windows ('\' and '/', drive letters,
// UNC names). Pure: no I/O, so both styles are tested on every system.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>

namespace paths {

enum class Style { posix, windows };

#if defined(_WIN32)
inline constexpr Style kHost = Style::windows;
#else
inline constexpr Style kHost = Style::posix;
#endif

[[nodiscard]] constexpr bool is_separator(char c, Style s = kHost) {
  return c == '/' || (s == Style::windows && c == '\\');
}

// Gives the length of the front of path that says where it starts and is no
// folder of its own: "/" on POSIX; on Windows "\", "C:", "C:\",
// "\\server\share\" and their "\\?\" forms. 0 for a relative name.
[[nodiscard]] std::size_t root_length(std::string_view path, Style s = kHost);

// Splits path into its folder part, up to and with its last separator (or the root alone,
// or empty), and its last part: "a/b/c" gives "a/b/" and "c", "D:x.bmp"
// gives "D:" and "x.bmp", "C:\" gives "C:\" and "".
[[nodiscard]] std::pair<std::string, std::string> split_last(std::string_view path, Style s = kHost);

} // namespace paths
