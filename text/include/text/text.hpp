// Text operations the tools share: upper-casing names, reading a number the
// way the command line's number reader does, the span of a name up to a
// character set, and the wildcard match of the directory search. Pure: no I/O.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace text {

// Upper-cases in place: ASCII 'a'..'z' become 'A'..'Z'; every other byte, those above 127
// included, stays.
void upper_case(std::string& s);
[[nodiscard]] std::string upper_cased(std::string_view s);

// Skips leading white space, one optional sign, then decimal digits up to the
// first non-digit. Built modulo 2^32 and negated after '-'; no digit gives 0.
[[nodiscard]] int32_t number_from_text(std::string_view s);

// Counts the leading characters of s that are none of set.
[[nodiscard]] std::size_t length_before_any_of(std::string_view s, std::string_view set);

// Tells whether a and b are the same text when ASCII letters are taken without regard to case.
[[nodiscard]] bool equal_ignoring_case(std::string_view a, std::string_view b);

// How letters match: ASCII letters without regard to case, or exactly.
enum class Case { folded, exact };
// Matches a whole name: '*' matches any run of characters (empty too, dots too),
// '?' exactly one; every other character matches itself, ASCII letters
// without regard to case unless letter_case is exact.
[[nodiscard]] bool wildcard_match(std::string_view mask, std::string_view name,
                                  Case letter_case = Case::folded);

// Convert UTF-8 to UTF-16 and back, for systems whose names and console are UTF-16
// (Windows). Lone surrogates, which such names may hold, pass through as
// three-byte sequences (the WTF-8 rule), so every UTF-16 name comes back
// unchanged; a byte that is not valid UTF-8 becomes U+FFFD.
[[nodiscard]] std::u16string utf16_from_utf8(std::string_view s);
[[nodiscard]] std::string utf8_from_utf16(std::u16string_view s);

// Returns the decimal text of v, as "%i" would print it.
[[nodiscard]] std::string decimal(int32_t v);
// Writes the same text at out (room for 11 characters); returns its end.
char* format_decimal(int32_t v, char* out);

} // namespace text
