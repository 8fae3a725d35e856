// A model's plan for a request in the document: read, resolved step by step, then checked as a
// sequence before anything runs.
#include "apps/agent/plan/document.h"

#include <gtest/gtest.h>

#include "apps/agent/plan/sequence.h"
#include "apps/agent/plan/tests/offers.h"

namespace pelto::agent::plan {
namespace {

using nlohmann::json;
using testing::offer;

// A rename with one required text parameter, a parameterless refresh, a content-consuming opener
// and a delete that needs `confirm: true`. All have local origin.
const catalogue::Catalogue kFiles = testing::catalogue_of({
    offer("files.entry", "rename", "Rename", {testing::text_param("title")}),
    offer("files.entry", "refresh", "Refresh"),
    testing::consuming(offer("chat.app", "open", "open the conversation")),
    testing::with_confirmation(offer("files.entry", "delete", "Delete"), actions::Confirmation::confirm()),
});
// "files.entry#gone" and "table" are shown but have no offer, so they pass reading and are settled
// by resolution: one as NotExported, the other as a recipe.
const std::set<std::string> kShown = {"files.entry#rename", "files.entry#refresh", "chat.app#open",
                                      "files.entry#delete", "files.entry#gone",    "table"};
// The instruction every step resolves with; a "none" step carries this text.
constexpr std::string_view kRequest = "rename the entry to \"Q3\" and tell me";

// A read failure is reported first, so each test is really exercising resolution.
std::expected<std::vector<PlannedStep>, ResolveError> planned(const json& plan) {
  auto read = read_plan(plan, kShown, kStepLimit);
  if (!read) ADD_FAILURE() << read.error();
  return document_plan(read.value(), kRequest, kFiles);
}

json step(const char* operation, json arguments = json::object()) {
  return {{"operation", operation}, {"arguments", std::move(arguments)}};
}

// Steps resolve in order and the trimmed "then" is appended as a final nothing-step. "why" does
// not appear among the planned steps.
TEST(DocumentPlan, StepsThenTheThenText) {
  auto steps =
      planned({{"steps", {step("files.entry#rename", {{"title", "Q3"}}), step("none"), step("table")}},
               {"why", "asked to"},
               {"then", "  Renamed it. "}});
  ASSERT_TRUE(steps) << steps.error().debug();
  EXPECT_EQ(*steps,
            (std::vector<PlannedStep>{OperationStep{"files.entry#rename", {{"title", "Q3"}}, {}, false},
                                      NothingStep{std::string(kRequest)}, RecipeStep{"table"},
                                      NothingStep{"Renamed it."}}));

  // A missing, empty or whitespace-only "then" adds no trailing step.
  for (json then : {json(nullptr), json(""), json("   ")}) {
    json plan = {{"steps", {step("files.entry#refresh")}}};
    if (!then.is_null()) plan["then"] = then;
    auto only = planned(plan);
    ASSERT_TRUE(only) << then;
    EXPECT_EQ(*only,
              (std::vector<PlannedStep>{OperationStep{"files.entry#refresh", json::object(), {}, false}}))
        << then;
  }
}

// Resolution stops at the first failing step: refresh resolves and then "gone" is NotExported. A
// rename without "title" fails binding. A delete whose confirm is the text "true" fails before
// "gone" is looked at.
TEST(DocumentPlan, TheFirstStepThatDoesNotResolveFailsThePlan) {
  struct Case {
    const char* what;
    json steps;
    const char* debug;
  } cases[] = {
      {"shown but no longer offered",
       json::array({step("files.entry#refresh"), step("files.entry#gone")}),
       "NotExported(\"files.entry#gone\")"},
      {"a required argument missing",
       json::array({step("files.entry#rename")}),  // one element: braces alone would copy it
       "Unusable(\"the required argument `title` is missing\")"},
      {"the first failure only",
       json::array({step("files.entry#delete", {{"confirm", "true"}}), step("files.entry#gone")}),
       "Unusable(\"Delete requires `confirm: true`\")"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The "then" text is irrelevant here, because every case fails during resolution.
    auto steps = planned({{"steps", c.steps}, {"then", "Done."}});
    ASSERT_FALSE(steps);
    EXPECT_EQ(steps.error().debug(), c.debug);
  }
}

// After the opener, the trailing "then" step passes the sequence check. After a plain refresh, the
// same text becomes the refusal.
TEST(DocumentPlan, ThenRunsAfterAnOpenerAndRefusesAfterAnOrdinaryOperation) {
  auto opened = planned({{"steps", {step("chat.app#open")}}, {"then", "Say hello there."}});
  ASSERT_TRUE(opened) << opened.error().debug();
  ASSERT_EQ(opened->size(), 2u);
  EXPECT_TRUE(std::get<OperationStep>(opened->front()).consumes_content);
  EXPECT_TRUE(check_sequence(*opened));

  auto refreshed = planned({{"steps", {step("files.entry#refresh")}}, {"then", "Say hello there."}});
  ASSERT_TRUE(refreshed) << refreshed.error().debug();
  auto checked = check_sequence(*refreshed);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Say hello there.");
}

}  // namespace
}  // namespace pelto::agent::plan
