// Matching one clause against a hand-built catalogue: scores, ties and what the words supply.
#include "apps/agent/keywords/match.h"

#include <gtest/gtest.h>

#include "apps/agent/keywords/tests/offers.h"

namespace pelto::agent::keywords {
namespace {

using testing::catalogue_of;
using testing::offer;
using testing::text_param;
using Json = nlohmann::json;

// The label of the matched offer and its arguments, or the miss.
struct Expected {
  std::string label;
  Json arguments;
  // Set only when the match must fail; label and arguments are then empty and left unchecked.
  std::optional<KeywordMiss> miss;
};
// Arguments default to an empty object, so an offer that takes no words must match with {} rather
// than null.
Expected chose(std::string label, Json arguments = Json::object()) {
  return {std::move(label), std::move(arguments), {}};
}
Expected missed(KeywordMiss miss) { return {{}, {}, std::move(miss)}; }

// Runs match_clause over the catalogue's offer texts, then checks either the miss or the chosen
// label and arguments; SCOPED_TRACE tags each failure with its clause.
void expect_match(const catalogue::Catalogue& catalogue, std::string_view clause, const Expected& expected) {
  SCOPED_TRACE(clause);
  auto match = match_clause(clause, offer_texts(catalogue));
  if (expected.miss) {
    // The streamed label is evaluated only when a match came, naming the offer chosen wrongly.
    ASSERT_FALSE(match) << match->offer->descriptor.action_label;
    EXPECT_EQ(match.error(), *expected.miss);
    return;
  }
  ASSERT_TRUE(match) << match.error().debug();
  EXPECT_EQ(match->offer->descriptor.action_label, expected.label);
  EXPECT_EQ(match->arguments, expected.arguments);
}

// "insert a table" ties at 2: Insert table scores insert and table, Insert row scores insert and
// its resource label Table.
TEST(MatchClause, ScoresEveryKeywordOccurrenceAgainstLabelsAndKind) {
  auto catalogue = catalogue_of({
      offer({"Insert table"}),
      offer({"Insert row", "Table"}),
      offer({"Zoom in", "View", "test.magnifier"}),
      offer({"SAVE ÉTÉ"}),
  });
  struct Case {
    const char* clause;
    Expected expected;
  } cases[] = {
      {"insert a table", missed(KeywordMiss::ambiguous({"Insert table", "Insert row"}))},
      // A keyword written twice counts twice.
      {"insert a row, a row", chose("Insert row")},
      {"zoom zoom save", chose("Zoom in")},
      {"row", chose("Insert row")},
      // Inside words and in the resource kind; labels are lower-cased, Unicode too.
      {"magnify", missed(KeywordMiss::nothing())},
      {"the magnifier", chose("Zoom in")},
      {"sav", chose("SAVE ÉTÉ")},
      {"save été", chose("SAVE ÉTÉ")},
      {"fly to the moon", missed(KeywordMiss::nothing())},
      {"do it for me, please", missed(KeywordMiss::nothing())},
      {"", missed(KeywordMiss::nothing())},
  };
  for (const auto& c : cases) expect_match(catalogue, c.clause, c.expected);
  // An empty catalogue misses with nothing, however good the words.
  expect_match(catalogue_of({}), "insert a table", missed(KeywordMiss::nothing()));
}

// Both offers score 1 on add; only a phrase lets Add comment, which takes words, be chosen.
TEST(MatchClause, AQuotedPhraseTellsApartOffersThatTakeWords) {
  auto catalogue = catalogue_of({
      offer({"Add comment", "Thing", "test.thing", {text_param("text")}}),
      offer({"Add bookmark"}),
  });
  expect_match(catalogue, "add \"looks good\"", chose("Add comment", {{"text", "looks good"}}));
  // Curly quotes count as quotes, and blanks inside them are trimmed from the phrase.
  expect_match(catalogue, "add \u201c looks good \u201d", chose("Add comment", {{"text", "looks good"}}));
  expect_match(catalogue, "add", chose("Add bookmark"));
  // Two phrases are no phrase.
  expect_match(catalogue, "add \"a\" \"b\"", chose("Add bookmark"));
  // Here comment lifts Add comment to 2, so it wins alone and then lacks its words.
  expect_match(catalogue, "add comment \"a\" \"b\"", missed(KeywordMiss::needs_text("Add comment")));
  expect_match(catalogue, "add comment", missed(KeywordMiss::needs_text("Add comment")));
  expect_match(catalogue, "add \"\"", chose("Add bookmark"));
}

TEST(MatchClause, WhenTheWordsTellNothingApartTheTieStands) {
  auto takes_words = catalogue_of({
      offer({"Rename one", "Thing", "test.thing", {text_param("name")}}),
      offer({"Rename two", "Thing", "test.thing", {text_param("name")}}),
  });
  expect_match(takes_words, "rename", missed(KeywordMiss::ambiguous({"Rename one", "Rename two"})));
  expect_match(takes_words, "rename \"x\"", missed(KeywordMiss::ambiguous({"Rename one", "Rename two"})));

  auto five = catalogue_of(
      {offer({"Zoom 1"}), offer({"Zoom 2"}), offer({"Zoom 3"}), offer({"Zoom 4"}), offer({"Zoom 5"})});
  // Only the first four tied labels are named, in catalogue order.
  expect_match(five, "zoom", missed(KeywordMiss::ambiguous({"Zoom 1", "Zoom 2", "Zoom 3", "Zoom 4"})));
}

TEST(MatchClause, WhatTheWordsCanSupply) {
  auto secret = actions::ActionParam::of("password", actions::ParamType::Secret, "the secret", true);
  auto count = actions::ActionParam::of("count", actions::ParamType::Integer, "how many", true);
  auto catalogue = catalogue_of({
      offer({"Unlock vault", "Thing", "test.thing", {secret}}),
      offer({"Repeat step", "Thing", "test.thing", {count}}),
      offer({"Send letter", "Thing", "test.thing", {text_param("to"), text_param("body")}}),
      testing::consuming(offer({"Publish content"})),
  });
  expect_match(catalogue, "unlock \"hunter2\"", chose("Unlock vault", {{"password", "hunter2"}}));
  // One phrase fills only a single text-like parameter: secret works, an integer or two text
  // parameters do not.
  expect_match(catalogue, "repeat \"3\"", missed(KeywordMiss::needs_text("Repeat step")));
  expect_match(catalogue, "send \"hi\"", missed(KeywordMiss::needs_text("Send letter")));
  // Content-consuming: its input is the previous step's content, not words.
  expect_match(catalogue, "publish", chose("Publish content"));
}

// Replies lower-case labels, Unicode too, and name at most four; debug forms escape quotes and
// backslashes.
TEST(KeywordMiss, DebugFormsAndReplies) {
  struct Case {
    KeywordMiss miss;
    const char* debug;
    const char* reply;
  } cases[] = {
      {KeywordMiss::nothing(), "Nothing", "fly to the moon"},
      {KeywordMiss::ambiguous({"Add Row", "Say \"hi\" \\ now"}),
       R"(Ambiguous(["Add Row", "Say \"hi\" \\ now"]))",
       "fly to the moon — that could mean add row or say \"hi\" \\ now. Which one?"},
      {KeywordMiss::ambiguous({"Ä", "B", "C", "D", "E"}), R"(Ambiguous(["Ä", "B", "C", "D"]))",
       "fly to the moon — that could mean ä or b or c or d. Which one?"},
      {KeywordMiss::needs_text("Add Comment"), R"(NeedsText("Add Comment"))",
       "fly to the moon — add comment needs the words to use, in quotes"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.miss.debug(), c.debug);
    EXPECT_EQ(c.miss.reply("fly to the moon"), c.reply);
  }
}

}  // namespace
}  // namespace pelto::agent::keywords
