/*
 * Works on bytes by fixed ASCII rules, so no result depends on the locale. Upper-casing, the
 * caseless comparison and the folded wildcard match share one letter helper and so agree on which
 * letters are equal. The UTF conversions go one code point at a time, and nothing is kept between
 * calls. Number reading and printing compute in uint32_t, where wrapping is well defined, and turn
 * to or from int32_t only at the edge.
 */
#include "text/text.hpp"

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

// A sign must touch its digits: "- 5" gives 0, since the space ends the number. "4294967297" wraps
// to 1.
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

// An empty set stops nothing, so the whole length of s comes back.
std::size_t length_before_any_of(std::string_view s, std::string_view set) {
  const std::size_t n = s.find_first_of(set);
  return n == std::string_view::npos ? s.size() : n;
}

bool equal_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (ascii_upper(a[i]) != ascii_upper(b[i])) return false;
  return true;
}

bool wildcard_match(std::string_view mask, std::string_view name, Case letter_case) {
  const auto same = [letter_case](char a, char b) {
    return letter_case == Case::exact ? a == b : ascii_upper(a) == ascii_upper(b);
  };
  // Greedy with one back-track point: the last '*' seen.
  std::size_t m = 0, n = 0;
  std::size_t star = std::string_view::npos, resume = 0;
  while (n < name.size()) {
    // Tested before the literal match, so that a '*' in the name cannot use up the mask's '*' as
    // an ordinary character.
    if (m < mask.size() && mask[m] == '*') {
      star = m++;
      resume = n;
    } else if (m < mask.size() && (mask[m] == '?' || same(mask[m], name[n]))) {
      ++m;
      ++n;
    } else if (star != std::string_view::npos) {
      // Lets the last '*' take one more character and tries the rest of the mask again. With "*ab"
      // on "aab", 'b' fails against the second 'a'; resume becomes 1 and "ab" then matches.
      m = star + 1;
      n = ++resume;
    } else {
      return false;
    }
  }
  while (m < mask.size() && mask[m] == '*') ++m;
  return m == mask.size();
}

namespace {

// Returns the sequence's length from its first byte, 0 for a byte that cannot start one.
constexpr std::size_t utf8_length(uint8_t b) {
  if (b < 0x80) return 1;
  if (b >= 0xC2 && b <= 0xDF) return 2;
  if (b >= 0xE0 && b <= 0xEF) return 3;
  if (b >= 0xF0 && b <= 0xF4) return 4;
  return 0;
}

// Decodes the code point of the n-byte sequence at p (its bytes known to be there),
// or -1 when it is not a shortest-form UTF-8 sequence of a code point (lone
// surrogates allowed).
int32_t decode_utf8(const uint8_t* p, std::size_t n) {
  // The mask strips the length bits of the first byte: 1F for two bytes, 0F for three, 07 for
  // four.
  uint32_t cp = n == 1 ? p[0] : p[0] & (0xFFu >> (n + 1));
  for (std::size_t i = 1; i < n; ++i) {
    if ((p[i] & 0xC0u) != 0x80u) return -1;
    cp = (cp << 6) | (p[i] & 0x3Fu);
  }
  // Least code point for each length, indexed by n: E0 80 80 decodes to 0, below 0x800, and is
  // refused as overlong.
  static constexpr uint32_t kLeast[5] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < kLeast[n] || cp > 0x10FFFF) return -1;
  return static_cast<int32_t>(cp);
}

void append_utf8(std::string& out, uint32_t cp) {
  const auto byte = [&](uint32_t v) { out.push_back(static_cast<char>(static_cast<uint8_t>(v))); };
  if (cp < 0x80) {
    byte(cp);
  } else if (cp < 0x800) {
    byte(0xC0u | (cp >> 6));
    byte(0x80u | (cp & 0x3Fu));
  } else if (cp < 0x10000) {
    byte(0xE0u | (cp >> 12));
    byte(0x80u | ((cp >> 6) & 0x3Fu));
    byte(0x80u | (cp & 0x3Fu));
  } else {
    byte(0xF0u | (cp >> 18));
    byte(0x80u | ((cp >> 12) & 0x3Fu));
    byte(0x80u | ((cp >> 6) & 0x3Fu));
    byte(0x80u | (cp & 0x3Fu));
  }
}

constexpr bool is_high_surrogate(uint32_t u) { return u >= 0xD800 && u <= 0xDBFF; }
constexpr bool is_low_surrogate(uint32_t u) { return u >= 0xDC00 && u <= 0xDFFF; }

} // namespace

std::u16string utf16_from_utf8(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  const auto* p = reinterpret_cast<const uint8_t*>(s.data());
  for (std::size_t i = 0; i < s.size();) {
    const std::size_t n = utf8_length(p[i]);
    // The length check must come first, as decode_utf8 reads n bytes unchecked.
    const int32_t cp = n == 0 || i + n > s.size() ? -1 : decode_utf8(p + i, n);
    if (cp < 0) {
      out.push_back(u'\uFFFD');
      // Only one byte is skipped, so decoding picks up again at the next possible start; a cut-off
      // E2 82 gives two U+FFFD.
      ++i;
      continue;
    }
    const auto u = static_cast<uint32_t>(cp);
    if (u >= 0x10000) {
      // U+1F600 less 0x10000 is F600: the top ten bits give D83D, the low ten DE00.
      out.push_back(static_cast<char16_t>(0xD800u + ((u - 0x10000u) >> 10)));
      out.push_back(static_cast<char16_t>(0xDC00u + ((u - 0x10000u) & 0x3FFu)));
    } else {
      out.push_back(static_cast<char16_t>(u));
    }
    i += n;
  }
  return out;
}

std::string utf8_from_utf16(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    const uint32_t u = s[i];
    // Only a high surrogate directly followed by a low one is joined; the bound check keeps a high
    // one at the end from reading past s.
    if (is_high_surrogate(u) && i + 1 < s.size() && is_low_surrogate(s[i + 1])) {
      append_utf8(out, 0x10000u + ((u - 0xD800u) << 10) + (uint32_t{s[i + 1]} - 0xDC00u));
      ++i;
    } else {
      append_utf8(out, u); // a lone surrogate too: three bytes of its own
    }
  }
  return out;
}

char* format_decimal(int32_t v, char* out) {
  // Ten digits hold the largest magnitude, 2147483648.
  char digits[10];
  int n = 0;
  // Work in unsigned so that INT32_MIN negates without overflow.
  uint32_t u = v < 0 ? 0u - static_cast<uint32_t>(v) : static_cast<uint32_t>(v);
  // Runs at least once, so 0 prints as "0"; digits come out lowest first and are copied back in
  // reverse.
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
