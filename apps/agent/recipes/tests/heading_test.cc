/*
 * Checks the heading recipe on markdown drafts. Each parameterised case lists the expected outline
 * and the number of section labels promoted. The single tests cover table cells, the demo brief
 * and a document holding only the instruction. Every edit the recipe gives must be a style change
 * to a heading.
 */
#include <gtest/gtest.h>

#include "apps/agent/recipes/tests/document.h"

namespace pelto::agent::recipes {
namespace {

using namespace testing;
namespace act = word_processor::act;

// The body as markdown-like lines: a heading as "#" times its level, a blank, its text.
std::vector<std::string> outline(const crdt::Document& doc) {
  std::vector<std::string> out;
  model::Snapshot snap = snapshot(doc);
  for (const auto& block : snap.body().blocks) {
    // A heading is shown as '#' repeated by its level attribute, with a missing level giving none,
    // so levels 1 and 2 appear as "#" and "##".
    if (block.kind == "heading")
      out.push_back(std::string(static_cast<size_t>(block.attr_int("level").value_or(0)), '#') + " " +
                    block.text);
    else
      out.push_back(block.text);
  }
  return out;
}

// Long enough to follow any label in these drafts, so a label placed before it passes or fails by
// its own length, word count and ending.
constexpr const char* kLong =
    "Everyone who travels from abroad books a room through the office, which pays the hotel directly.";

struct HeadingCase {
  const char* name;
  std::string markdown;
  std::vector<std::string> outline;
  size_t sections;
  friend void PrintTo(const HeadingCase& c, std::ostream* os) { *os << c.name; }
};

class HeadingCases : public ::testing::TestWithParam<HeadingCase> {};

TEST_P(HeadingCases, PromotesTheTitleAndTheSectionLabels) {
  const HeadingCase& c = GetParam();
  // The instruction is appended last, so it is the final block and the recipe must leave it out.
  crdt::Document doc = from_markdown(c.markdown + "\n\nVesk: make the draft a document\n");
  RecipeRun run = start("heading", doc);
  Performed done = perform(run, doc);

  // Even a run with no edit ends with sections set, zero included, while reply stays empty.
  EXPECT_EQ(done.end, RecipeNext(RecipeDone{std::nullopt, c.sections}));
  std::vector<std::string> expected = c.outline;
  expected.push_back("Vesk: make the draft a document");
  EXPECT_EQ(outline(doc), expected);
  for (const auto& what : done.whats) EXPECT_EQ(what, "set style heading");
}

// Separates paragraphs with blank lines so the markdown import makes each its own block. A "#" or
// "- " prefix makes a heading or a bullet instead.
std::string draft(std::initializer_list<std::string> paragraphs) {
  std::string markdown;
  for (const auto& p : paragraphs) markdown += p + "\n\n";
  return markdown;
}

// SixtyCharactersAtMost pits a 60-character label against a 61-character one, and EightWordsAtMost
// pits 8 words against 9. "Next:" is promoted because only ".", "?", "!" and "," rule a label out.
// In FollowedByAShorterParagraphOrABullet, one label is followed by a shorter paragraph and the
// other by a list item, so neither counts. Since perform demands that every edit change the
// document, ATitleAlreadyInPlaceStays shows the existing title is not set again.
INSTANTIATE_TEST_SUITE_P(
    Drafts, HeadingCases,
    ::testing::Values(
        HeadingCase{"RoughDraft",
                    draft({"Quarterly plan", "Goals",
                           "We want to double the number of readers by the end of the year.", "Budget",
                           "The budget stays where it was last year, give or take a little."}),
                    {"# Quarterly plan", "## Goals",
                     "We want to double the number of readers by the end of the year.", "## Budget",
                     "The budget stays where it was last year, give or take a little."},
                    2},
        HeadingCase{"ALabelFollowedByALabelIsNotPromoted",
                    draft({"Plan", "Part one", "Part two", kLong}),
                    {"# Plan", "Part one", "## Part two", kLong},
                    1},
        HeadingCase{"SixtyCharactersAtMost",
                    draft({"Plan", "Accommodation arrangements during the international summit 1", kLong,
                           "Accommodation arrangements during the international summit 12", kLong}),
                    {"# Plan", "## Accommodation arrangements during the international summit 1", kLong,
                     "Accommodation arrangements during the international summit 12", kLong},
                    1},
        HeadingCase{"EightWordsAtMost",
                    draft({"Plan", "One two three four five six seven eight", kLong,
                           "One two three four five six seven eight nine", kLong}),
                    {"# Plan", "## One two three four five six seven eight", kLong,
                     "One two three four five six seven eight nine", kLong},
                    1},
        HeadingCase{"EndingsThatMakeASentence",
                    draft({"Plan", "Results.", kLong, "Why now?", kLong, "Done!", kLong, "Next,", kLong,
                           "Next:", kLong}),
                    {"# Plan", "Results.", kLong, "Why now?", kLong, "Done!", kLong, "Next,", kLong,
                     "## Next:", kLong},
                    1},
        HeadingCase{
            "FollowedByAShorterParagraphOrABullet",
            draft({"Plan", "Travel and rooms", "Ask Ana.", "Travel and rooms", "- book the main room"}),
            {"# Plan", "Travel and rooms", "Ask Ana.", "Travel and rooms", "book the main room"},
            0},
        // The instruction is left out: a label just above it is followed by nothing.
        HeadingCase{"NotFollowedByTheInstruction",
                    draft({"Plan", kLong, "Closing words"}),
                    {"# Plan", kLong, "Closing words"},
                    0},
        HeadingCase{"ATitleAlreadyInPlaceStays",
                    draft({"# Plan", "Goals", kLong}),
                    {"# Plan", "## Goals", kLong},
                    1}),
    [](const auto& info) { return std::string(info.param.name); });

// The 1x1 table goes after "Results", so its cell sits between the label and kLong.
TEST(HeadingRecipe, TableCellsAreLeftOut) {
  crdt::Document doc = from_markdown(draft({"Plan", "Results", kLong, "Vesk: make the draft a document"}));
  edit(doc, act::InsertTable{.after = block_starting(doc, "Results"), .rows = 1, .cols = 1});
  // The third body block is the inserted cell, after "Plan" and "Results".
  std::string cell = snapshot(doc).body().blocks[2].id;
  edit(doc,
       act::SpliceText{.block = cell, .at = 0, .del = 0, .ins = "A cell far longer than the label above it"});
  RecipeRun run = start("heading", doc);
  Performed done = perform(run, doc);

  EXPECT_EQ(done.end, RecipeNext(RecipeDone{std::nullopt, 1}));
  EXPECT_EQ(outline(doc),
            (std::vector<std::string>{"# Plan", "## Results", "A cell far longer than the label above it",
                                      kLong, "Vesk: make the draft a document"}));
}

TEST(HeadingRecipe, TheDemoBriefKeepsItsTitleAndImage) {
  crdt::Document doc = demo_document("Vesk: make the draft a document\n");
  RecipeRun run = start("heading", doc);
  Performed done = perform(run, doc);
  // Already titled, with no section labels: nothing to do, and the image stays an image.
  EXPECT_TRUE(done.whats.empty());
  EXPECT_EQ(done.end, RecipeNext(RecipeDone{std::nullopt, 0}));
  // Index 2 is the demo's poster image, which must stay an image.
  EXPECT_EQ(snapshot(doc).body().blocks[2].kind, "image");
}

// With only the instruction there is nothing to title, so the run ends with zero sections and no
// edit.
TEST(HeadingRecipe, ADraftOfOnlyTheInstructionIsDone) {
  crdt::Document doc = from_markdown("Vesk: make the draft a document\n");
  RecipeRun run = start("heading", doc);
  Performed done = perform(run, doc);
  EXPECT_TRUE(done.whats.empty());
  EXPECT_EQ(done.end, RecipeNext(RecipeDone{std::nullopt, 0}));
  EXPECT_EQ(outline(doc), std::vector<std::string>{"Vesk: make the draft a document"});
}

}  // namespace
}  // namespace pelto::agent::recipes
