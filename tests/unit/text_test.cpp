#include "text.hpp"

#include <gtest/gtest.h>

namespace {

TEST(UpperCase, ChangesOnlyAsciiLetters) {
  std::string s = "pic_1.bmp";
  text::upper_case(s);
  EXPECT_EQ(s, "PIC_1.BMP");
  std::string high = "\xe4z\x80{`@";
  text::upper_case(high);
  EXPECT_EQ(high, "\xe4Z\x80{`@");
}

TEST(NumberFromText, ReadsLikeTheCommandLineReader) {
  struct Row {
    const char* in;
    int32_t want;
  };
  const Row rows[] = {
      {"4", 4},           {"+4", 4},  {"4x", 4}, {" \t\n\v\f\r4", 4},       {"-4", -4},
      {"x4", 0},          {"-", 0},   {"", 0},   {"4294967297", 1},         {"65537", 65537},
      {"-65535", -65535}, {"+-4", 0}, {"3x", 3}, {"2147483648", INT32_MIN},
  };
  for (const auto& r : rows) EXPECT_EQ(text::number_from_text(r.in), r.want) << '"' << r.in << '"';
}

TEST(Span, CountsLeadingCharactersOutsideTheSet) {
  EXPECT_EQ(text::span("PIC.BMP", "."), 3u);
  EXPECT_EQ(text::span("PIC", "."), 3u);
  EXPECT_EQ(text::span(".PIC", "."), 0u);
  EXPECT_EQ(text::span("", "."), 0u);
  EXPECT_EQ(text::span("ABMP.X", ".bmp"), 4u);
  EXPECT_EQ(text::span("abmp.x", ".bmp"), 1u);
}

TEST(WildcardMatch, StarAndQuestionMarkOnly) {
  struct Row {
    const char* mask;
    const char* name;
    bool want;
  };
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
  EXPECT_EQ(text::decimal(INT32_MIN), "-2147483648");
}

} // namespace
