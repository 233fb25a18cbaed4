/*
 * Handles text by ASCII rules alone, so the locale plays no part: case folding, decimal numbers in
 * and out, and matching names against wildcard masks. The functions share no state; upper_cased
 * and decimal build strings on top of upper_case and format_decimal.
 */
#include "text.hpp"

namespace text {
namespace {

constexpr char ascii_upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - ('a' - 'A')) : c; }

constexpr bool is_space(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

} // namespace

void upper_case(std::string& s) {
  for (char& c : s) c = ascii_upper(c);
}

std::string upper_cased(std::string_view s) {
  std::string r(s);
  upper_case(r);
  return r;
}

// Stops at the first character that is no digit, so "12ab" gives 12, and "+-5" or empty text gives
// 0.
int32_t number_from_text(std::string_view s) {
  std::size_t i = 0;
  while (i < s.size() && is_space(s[i])) ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) {
    negative = s[i] == '-';
    ++i;
  }
  // Deliberate: the value wraps modulo 2^32, as the old reader's did.
  uint32_t v = 0;
  for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i) v = v * 10u + static_cast<uint32_t>(s[i] - '0');
  if (negative) v = 0u - v;
  return static_cast<int32_t>(v);
}

// Counts the leading characters not in set: the whole length if none is found.
std::size_t span(std::string_view s, std::string_view set) {
  const std::size_t n = s.find_first_of(set);
  return n == std::string_view::npos ? s.size() : n;
}

bool wildcard_match(std::string_view mask, std::string_view name) {
  // Greedy with one back-track point: the last '*' seen.
  std::size_t m = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && (mask[m] == '?' || ascii_upper(mask[m]) == ascii_upper(name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      // The '*' takes in one more character and matching restarts behind it: "*ab" on "aab" fails
      // at the second a, then succeeds from n = 1.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

// Writes no terminator and returns the end; out needs room for 11 characters, the length of
// "-2147483648".
char* format_decimal(int32_t v, char* out) {
  char digits[10];
  int n = 0;
  // Work in unsigned so that INT32_MIN negates without overflow.
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  do {
    digits[n++] = static_cast<char>('0' + u % 10u);
    u /= 10u;
  } while (u != 0);
  if (v < 0) *out++ = '-';
  while (n > 0) *out++ = digits[--n];
  return out;
}

std::string decimal(int32_t v) {
  char buf[12];
  return std::string(buf, format_decimal(v, buf));
}

} // namespace text
