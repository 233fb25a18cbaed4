/*
 * Pins the text helpers down with small tables of inputs and expected results, chosen at the
 * edges: wrapping numbers, characters next to the letter ranges, masks that need a second try, and
 * malformed UTF-8. Each test stands alone and shares no state.
 */
#include "text/text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(UpperCase, ChangesOnlyAsciiLetters) {
  std::string s = "pic_1.bmp";
  text::upper_case(s);
  EXPECT_EQ(s, "PIC_1.BMP");
  // '`' and '{' sit directly before 'a' and after 'z', so a range off by one would change them;
  // the bytes above 127 must stay whatever the signedness of char.
  std::string high = "\xe4z\x80{`@";
  text::upper_case(high);
  EXPECT_EQ(high, "\xe4Z\x80{`@");
}

TEST(NumberFromText, ReadsLikeTheCommandLineReader) {
  struct Row {
    const char* in;
    int32_t want;
  };
  // 4294967297 is 2^32 + 1 and wraps to 1; 2147483648 is 2^31, whose bits read as INT32_MIN. In
  // "+-4" only the first sign is taken, and the '-' then ends the number before any digit.
  const Row rows[] = {
      {"4", 4},           {"+4", 4},  {"4x", 4}, {" \t\n\v\f\r4", 4},       {"-4", -4},
      {"x4", 0},          {"-", 0},   {"", 0},   {"4294967297", 1},         {"65537", 65537},
      {"-65535", -65535}, {"+-4", 0}, {"3x", 3}, {"2147483648", INT32_MIN},
  };
  for (const auto& r : rows) EXPECT_EQ(text::number_from_text(r.in), r.want) << '"' << r.in << '"';
}

TEST(Span, CountsLeadingCharactersOutsideTheSet) {
  EXPECT_EQ(text::length_before_any_of("PIC.BMP", "."), 3u);
  EXPECT_EQ(text::length_before_any_of("PIC", "."), 3u);
  EXPECT_EQ(text::length_before_any_of(".PIC", "."), 0u);
  EXPECT_EQ(text::length_before_any_of("", "."), 0u);
  // The set is matched with regard to case: capital B, M and P are not in it, so the count runs to
  // the dot at 4, while in the next line it stops at the small b at 1.
  EXPECT_EQ(text::length_before_any_of("ABMP.X", ".bmp"), 4u);
  EXPECT_EQ(text::length_before_any_of("abmp.x", ".bmp"), 1u);
}

TEST(EqualIgnoringCase, AsciiLettersOnly) {
  EXPECT_TRUE(text::equal_ignoring_case("pic.BMP", "PIC.bmp"));
  EXPECT_TRUE(text::equal_ignoring_case("", ""));
  EXPECT_FALSE(text::equal_ignoring_case("pic", "pic "));
  EXPECT_FALSE(text::equal_ignoring_case("\xe4", "\xc4")); // not ASCII: not folded
  EXPECT_FALSE(text::equal_ignoring_case("[", "{"));       // 0x5B and 0x7B differ by 32 too
}

TEST(WildcardMatch, StarAndQuestionMarkOnly) {
  struct Row {
    const char* mask;
    const char* name;
    bool want;
  };
  // "*.*" needs a real dot, so it refuses "pic". Brackets and backslash are plain characters here,
  // not sets or escapes. "a*b*c" on "abxbxc" matches only if a star can give up its first guess
  // and take more.
  const Row rows[] = {
      {"*", "pic.bmp", true},
      {"*", "pic", true},
      {"*.*", "pic", false},
      {"*.*", "pic.bmp", true},
      {"*.BMP", "pic.bmp", true},
      {"p?c.bmp", "PIC.BMP", true},
      {"p?c.bmp", "pc.bmp", false},
      {"*c*", "abc.d", true},
      {"a*b*c", "abxbxc", true},
      {"a*b*c", "abxbx", false},
      {"[ab].bmp", "a.bmp", false},
      {"[ab].bmp", "[AB].BMP", true},
      {"a\\b", "a\\b", true},
      {"", "", true},
      {"?", "", false},
      {"*.bmp", "x.bmp.bak", false},
      {"**x", "abx", true},
  };
  for (const auto& r : rows)
    EXPECT_EQ(text::wildcard_match(r.mask, r.name), r.want) << r.mask << " vs " << r.name;
}

TEST(Decimal, PrintsLikePercentI) {
  EXPECT_EQ(text::decimal(0), "0");
  EXPECT_EQ(text::decimal(42), "42");
  EXPECT_EQ(text::decimal(-7), "-7");
  // The longest result, 11 characters, and the one value whose negation does not fit in int32_t.
  EXPECT_EQ(text::decimal(INT32_MIN), "-2147483648");
}

TEST(Utf, ConvertsBothWaysAndKeepsLoneSurrogates) {
  const struct {
    std::string utf8;
    std::u16string utf16;
  } rows[] = {
      {"", u""},
      {"pic.bmp", u"pic.bmp"},
      {"\xc3\xa4rger.bmp", u"\u00e4rger.bmp"},                   // two bytes
      {"\xe5\x9b\xbe.bmp", u"\u56fe.bmp"},                       // three
      {"\xf0\x9f\x96\xbc.bmp", u"\U0001F5BC.bmp"},               // four: a surrogate pair
      {"\xed\xa0\x80x", std::u16string{char16_t{0xD800}, u'x'}}, // a lone high surrogate
      {"x\xed\xbf\xbf", std::u16string{u'x', char16_t{0xDFFF}}}, // a lone low one
  };
  // Each row is checked in both directions, so the pairs must be exact inverses.
  for (const auto& r : rows) {
    EXPECT_EQ(text::utf16_from_utf8(r.utf8), r.utf16) << r.utf8;
    EXPECT_EQ(text::utf8_from_utf16(r.utf16), r.utf8) << r.utf8;
  }
  // Bytes that are not UTF-8: each becomes U+FFFD, the rest is kept.
  EXPECT_EQ(text::utf16_from_utf8("a\xe4\x62"), u"a\uFFFDb");
  EXPECT_EQ(text::utf16_from_utf8("\xc0\xafz"), u"\uFFFD\uFFFDz");                   // overlong
  // The first byte announces three bytes but two are left, so it is replaced alone; the second is
  // then tried by itself and cannot start a sequence.
  EXPECT_EQ(text::utf16_from_utf8("\xe5\x9b"), u"\uFFFD\uFFFD");                     // cut short
  EXPECT_EQ(text::utf16_from_utf8("\xf4\x90\x80\x80"), u"\uFFFD\uFFFD\uFFFD\uFFFD"); // above U+10FFFF
}

} // namespace
