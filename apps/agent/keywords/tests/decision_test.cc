// A document request decided by the model's plan when it resolves, else by keywords with the
// reason.
#include "apps/agent/keywords/decision.h"

#include <gtest/gtest.h>

#include "apps/agent/keywords/tests/offers.h"

namespace pelto::agent::keywords {
namespace {

using plan::NothingStep;
using plan::OperationStep;
using Json = nlohmann::json;

// The request "add a row" names only the Add row offer, so every keyword fallback gives that
// single operation step.
TEST(DocumentDecision, TheModelsPlanWhenItResolvesElseKeywordsWithTheReason) {
  const auto catalogue =
      testing::catalogue_of({testing::offer({"Add row"}), testing::offer({"Zoom farther"})});
  const OperationStep add_row{"test.thing#Add-row", Json::object(), {}, false};
  const OperationStep zoom{"test.thing#Zoom-farther", Json::object(), {}, false};
  // Resolves to the zoom step followed by a nothing step carrying the plan's final text "done".
  const plan::ReadPlan resolves{{{"test.thing#Zoom-farther", Json::object()}}, "", "done"};
  // The second step names an id absent from the catalogue, so the whole plan is set aside even
  // though its first step resolves.
  const plan::ReadPlan names_nothing_here{
      {{"test.thing#Zoom-farther", Json::object()}, {"test.thing#gone", Json::object()}}, "", std::nullopt};
  struct Case {
    const char* what;
    std::optional<plan::ReadPlan> model_plan;
    DocumentDecision decision;
  } cases[] = {
      {"no model plan", std::nullopt, {{add_row}, "keywords", std::nullopt}},
      {"a plan that resolves", resolves, {{zoom, NothingStep{"done"}}, "model", std::nullopt}},
      {"a plan that does not",
       names_nothing_here,
       {{add_row}, "keywords", "NotExported(\"test.thing#gone\")"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(decide_document(c.model_plan, "add a row", catalogue), c.decision);
  }
}

}  // namespace
}  // namespace pelto::agent::keywords
