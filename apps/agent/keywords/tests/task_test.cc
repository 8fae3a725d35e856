// Task runs matched by keywords: one clause, one broker-published operation, refusals the broker
// is told, naming whom the keyword planner stood in for.
#include "apps/agent/keywords/task.h"

#include <gtest/gtest.h>

#include "apps/agent/keywords/tests/offers.h"

namespace pelto::agent::keywords {
namespace {

using testing::offer;
using testing::text_param;

catalogue::Offer brokered(catalogue::Offer o) {
  o.origin = catalogue::Origin::broker(7);
  return o;
}

TEST(TaskRun, MatchesOneBrokerPublishedOperation) {
  auto confirmed = brokered(offer({"Delete file"}));
  confirmed.descriptor.confirmation = actions::Confirmation::confirm();
  // A word-processor edit held here would make the recipes candidates in a document; never in a task.
  auto local_edit = offer({"Rename file"});
  local_edit.application = "word-processor";
  const auto catalogue = testing::catalogue_of({
      brokered(offer({"Archive file"})),
      local_edit,
      confirmed,
      brokered(offer({"Tag file", "Thing", "test.thing", {text_param("tag")}})),
      brokered(offer({"Insert table"})),
  });
  struct Case {
    const char* task;
    std::string expected;  // the action label performed, or the refusal
  } cases[] = {
      {"archive the file", "Archive file"},
      {"tag the file \"urgent\"", "Tag file"},
      {"turn the bullets into a table", "Insert table"},
      {"rename the file", "Tasks cannot invoke a local-only action"},
      {"delete the file", "Tasks cannot invoke an action requiring human confirmation"},
      {"fly to the moon", "Rules-only planner could not choose an action: Nothing"},
      {"tag the file", "Rules-only planner could not choose an action: NeedsText(\"Tag file\")"},
      {"file",
       "Rules-only planner could not choose an action: Ambiguous([\"Archive file\", \"Rename file\", "
       "\"Delete "
       "file\"])"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.task);
    auto action = plan_task(c.task, catalogue, TaskPlanner::RulesOnly);
    EXPECT_EQ(action ? action->action_label : action.error(), c.expected);
  }
  auto tagged = plan_task("tag the file \"urgent\"", catalogue, TaskPlanner::RulesOnly);
  ASSERT_TRUE(tagged) << tagged.error();
  EXPECT_EQ(tagged->arguments, nlohmann::json({{"tag", "urgent"}}));
  EXPECT_EQ(tagged->broker_room, 7u);

  EXPECT_EQ(plan_task("tag the file", catalogue, TaskPlanner::ModelFallback).error(),
            "Model fallback could not choose an action: NeedsText(\"Tag file\")");
  EXPECT_EQ(plan_task("", catalogue::Catalogue{}, TaskPlanner::ModelFallback).error(),
            "Model fallback could not choose an action: Nothing");
}

}  // namespace
}  // namespace pelto::agent::keywords
