/*
 * Tests the UTF-8 helpers: counting and offsets by scalar value, U+FFFD for invalid bytes, and
 * locale-based lower-casing, white space and letter checks.
 */
#include "interfaces/base/utf8.h"

#include <gtest/gtest.h>

namespace pelto::utf8 {
namespace {

TEST(Utf8, CountsScalarValuesNotBytes) {
  EXPECT_EQ(length("héllo"), 5u);
  EXPECT_EQ(length("日本語😀"), 4u);
  // Each of the three ideographs takes three bytes, so character 3 starts at byte 9. An index past
  // the end gives the size, here 2.
  EXPECT_EQ(byte_offset("日本語😀", 3), 9u);
  EXPECT_EQ(byte_offset("ab", 7), 2u);
  EXPECT_EQ(encode(decode("a日😀")), "a日😀");
}

TEST(Utf8, InvalidBytesBecomeReplacementsAndAreReported) {
  struct Case {
    std::string text;
    bool valid;
  } cases[] = {{"plain", true},
               {"\xEF\xBF\xBD", true},
               {"\xC3", false},
               {"\xC0\xAF", false},
               {"\xED\xA0\x80", false},
               {"\xF4\x90\x80\x80", false},
               {"a\xFF"
                "b",
                false}};
  // A U+FFFD that is really encoded is valid. is_valid tells it apart from a replacement by the
  // number of bytes consumed.
  for (const auto& c : cases) EXPECT_EQ(is_valid(c.text), c.valid) << c.text;
  // The one bad byte becomes one U+FFFD between the good characters.
  EXPECT_EQ(decode("a\xFF"
                   "b"),
            std::u32string(U"a\uFFFDb"));
}

TEST(Utf8, LowerCaseAndTrimAreUnicodeAware) {
  EXPECT_EQ(to_lower("VESK: Turn"), "vesk: turn");
  EXPECT_EQ(to_lower("ÄÖÜ ΣΑΣ ДОМ"), "äöü σασ дом");
  EXPECT_EQ(trim("\u3000 \t Vesk:\u00A0"), "Vesk:");
  EXPECT_EQ(trim(" \u2003 "), "");
  EXPECT_EQ(trim_start("\u3000 \t Vesk: \u00A0"), "Vesk: \u00A0");
}

TEST(Utf8, LettersAndDigitsOfEveryScript) {
  for (char32_t c : std::u32string(U"aZ09éßσЖ中\u0661"))
    EXPECT_TRUE(is_alnum(c)) << static_cast<uint32_t>(c);
  for (char32_t c : std::u32string(U" -_'\"\u201c\u2014\u00a0\u3000.,"))
    EXPECT_FALSE(is_alnum(c)) << static_cast<uint32_t>(c);
}

}  // namespace
}  // namespace pelto::utf8
