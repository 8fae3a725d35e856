// The check before a sequence runs: nothing-steps refuse it unless an application is opened first.
#include "apps/agent/plan/sequence.h"

#include <gtest/gtest.h>

namespace pelto::agent::plan {
namespace {

// op builds an operation step with empty arguments, no confirmation and no content consumption;
// only its id matters to the check.
PlannedStep op(const char* id) { return OperationStep{id, nlohmann::json::object(), {}, false}; }
PlannedStep nothing(const char* text) { return NothingStep{text}; }

// A refusal is the text of the first nothing-step met before any opener; nullopt means the
// sequence passes. An opener, after any broker prefix, splits at the last '#' into exactly "open"
// and a resource of the form name.app or app.name with a non-empty name. Once one has run, later
// nothing-steps pass; a recipe step never counts as one.
TEST(CheckSequence, NothingBeforeAnOpenerRefusesTheWholeSequence) {
  struct Case {
    const char* what;
    std::vector<PlannedStep> steps;
    std::optional<std::string> refusal;
  } cases[] = {
      {"empty", {}, std::nullopt},
      {"operations only", {op("files.entry#rename"), op("files.app#close")}, std::nullopt},
      {"a miss alone", {nothing("frobnicate the thing")}, "frobnicate the thing"},
      {"then after an ordinary operation", {op("files.entry#rename"), nothing("Done.")}, "Done."},
      {"then after an opener", {op("word-processor.app#open"), nothing("Say hi.")}, std::nullopt},
      {"after an app. opener", {op("app.files#open"), nothing("a"), nothing("b")}, std::nullopt},
      {"after a brokered opener", {op("broker:7:files.app#open"), nothing("Say hi.")}, std::nullopt},
      {"after a brokered app. opener", {op("broker:12:app.files#open"), nothing("Say hi.")}, std::nullopt},
      {"the first of two misses", {op("files.entry#rename"), nothing("a"), nothing("b")}, "a"},
      {"a miss before the opener", {nothing("first"), op("files.app#open"), nothing("second")}, "first"},
      {"an opener of no name", {op("app.#open"), nothing("x")}, "x"},
      {"an opener of no name at the end", {op(".app#open"), nothing("x")}, "x"},
      {"another action on an app", {op("files.app#close"), nothing("x")}, "x"},
      {"open on another resource", {op("files.entry#open"), nothing("x")}, "x"},
      {"split at the last #", {op("files.app#open#now"), nothing("x")}, "x"},
      {"open in another case", {op("files.app#Open"), nothing("x")}, "x"},
      {"a recipe is no opener", {RecipeStep{"table"}, nothing("x")}, "x"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // checked is either success or the refusal text, which is printed when a pass was expected.
    auto checked = check_sequence(c.steps);
    if (c.refusal) {
      ASSERT_FALSE(checked);
      EXPECT_EQ(checked.error(), *c.refusal);
    } else {
      EXPECT_TRUE(checked) << checked.error();
    }
  }
}

}  // namespace
}  // namespace pelto::agent::plan
