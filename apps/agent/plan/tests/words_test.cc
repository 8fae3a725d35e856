// What the words of a request supply: its one quoted phrase, and the argument it fills.
#include "apps/agent/plan/words.h"

#include <gtest/gtest.h>

#include "apps/agent/plan/tests/offers.h"

namespace pelto::agent::plan {
namespace {

// A phrase exists only when exactly one trimmed, non-empty piece comes out of straight and curly
// quoting together. An odd straight count drops every straight piece, and a straight piece plus a
// curly one counts as two. An empty pair is dropped, so "kept" stands alone. A right quote before
// a left one is ignored, and an unclosed left quote gives nothing. The last case counts the inner
// straight pair and the curly span as two pieces.
TEST(QuotedPhrase, PiecesBetweenQuotes) {
  struct Case {
    const char* text;
    std::optional<std::string> phrase;
  } cases[] = {
      {"rename it to \"Budget\"", "Budget"},
      {"rename it to \"  Budget 2027 \" now", "Budget 2027"},
      {"rename it to \u201cBudget\u201d", "Budget"},
      {"rename it to \u201c \u00e9t\u00e9 \u201d", "\u00e9t\u00e9"},
      {"no quotes at all", std::nullopt},
      {"an \"odd\" number of \" quotes", std::nullopt},
      {"two \"first\" and \"second\"", std::nullopt},
      {"straight \"one\" and curly \u201ctwo\u201d", std::nullopt},
      {"an empty \"\" and \"kept\"", "kept"},
      {"only spaces \"   \"", std::nullopt},
      {"curly \u201cunclosed", std::nullopt},
      {"curly closed first \u201d then \u201copen", std::nullopt},
      {"\u201cone\u201d and \u201c \u201d", "one"},
      {"curly \u201cholds \"straight\" inside\u201d", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(quoted_phrase(c.text), c.phrase);
  }
}

// Only a single parameter of type text or secret takes the phrase, whether it is required or not.
// Integer and resource parameters, two parameters or none give nothing even when a phrase is
// present.
TEST(ArgumentsFromWords, OnlyOneTextOrSecretParameterTakesThePhrase) {
  using actions::ActionParam;
  using actions::ParamType;
  struct Case {
    const char* what;
    std::vector<ActionParam> parameters;
    const char* text;
    std::optional<nlohmann::json> arguments;
  } cases[] = {
      {"text", {testing::text_param("title")}, "rename to \"Q3\"", nlohmann::json{{"title", "Q3"}}},
      {"secret",
       {ActionParam::of("token", ParamType::Secret, "the token", true)},
       "use \u201cs3cret\u201d",
       nlohmann::json{{"token", "s3cret"}}},
      {"optional text",
       {testing::text_param("title", false)},
       "rename to \"Q3\"",
       nlohmann::json{{"title", "Q3"}}},
      {"no phrase", {testing::text_param("title")}, "rename it", std::nullopt},
      {"two phrases", {testing::text_param("title")}, "\"a\" or \"b\"", std::nullopt},
      {"integer",
       {ActionParam::of("count", ParamType::Integer, "how many", true)},
       "add \"3\"",
       std::nullopt},
      {"resource",
       {ActionParam::of("target", ParamType::Resource, "which", true)},
       "open \"x\"",
       std::nullopt},
      {"two parameters", {testing::text_param("a"), testing::text_param("b")}, "set \"x\"", std::nullopt},
      {"no parameters", {}, "set \"x\"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Every case uses the same offer; only its parameters change.
    auto o = testing::offer("files.entry", "rename", "Rename", c.parameters);
    EXPECT_EQ(arguments_from_words(o.descriptor, c.text), c.arguments);
  }
}

}  // namespace
}  // namespace pelto::agent::plan
