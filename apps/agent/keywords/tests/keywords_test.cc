// The keywords of a text: Unicode-aware lower-casing and word characters, three characters at
// least, no stop words, repeats kept.
#include "apps/agent/keywords/keywords.h"

#include <gtest/gtest.h>

namespace pelto::agent::keywords {
namespace {

TEST(Keywords, OfAText) {
  using Words = std::vector<std::string>;
  struct Case {
    const char* text;
    Words keywords;
  } cases[] = {
      {"Turn the bullets into a TABLE.", {"turn", "bullets", "table"}},
      {"please could you make it up to the ONE", {"one"}},
      {"do it, as an ox is by me", {}},
      {"add a row", {"add", "row"}},
      {"table table-table", {"table", "table", "table"}},
      // Characters, not bytes: "été" is three, "ÄÖ" two.
      {"ÄÖ été ÉTÉ", {"été", "été"}},
      {"ΣΑΣ ДОМ 中文字", {"σασ", "дом", "中文字"}},
      {"zoom—in“now”x2y", {"zoom", "now", "x2y"}},
      {"web2 h1 100%", {"web2", "100"}},
      {"", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(keywords_of(c.text), c.keywords) << c.text;
}

TEST(Keywords, EveryStopWordIsLeftOut) {
  EXPECT_EQ(std::size(kStopWords), 38u);
  for (std::string_view word : kStopWords) {
    std::string upper(word);
    for (char& ch : upper) ch = static_cast<char>(ch - 'a' + 'A');
    EXPECT_EQ(keywords_of(upper + " " + std::string(word) + " keep"), std::vector<std::string>{"keep"})
        << word;
  }
}

}  // namespace
}  // namespace pelto::agent::keywords
