// What an unattended task may run: validation of one offer and arguments, and a model's task plan
// checked rule by rule.
#include "apps/agent/plan/task.h"

#include <gtest/gtest.h>

#include "apps/agent/plan/tests/offers.h"

namespace pelto::agent::plan {
namespace {

using catalogue::Origin;
using nlohmann::json;
using testing::offer;

// Share, delete and purge are published through broker 7 and open through broker 0. Rename has no
// origin and so counts as local-only. Delete and purge need confirmation. The cases below pick
// offers by index, 0 to 4 in this order.
const catalogue::Catalogue kBroker = testing::catalogue_of({
    offer("files.entry:a1", "share", "Share", {testing::text_param("who")}, Origin::broker(7)),
    testing::consuming(offer("files.app", "open", "open files", {}, Origin::broker(0))),
    testing::with_confirmation(offer("files.entry:a1", "delete", "Delete", {}, Origin::broker(7)),
                               actions::Confirmation::confirm()),
    testing::with_confirmation(offer("files.entry:a1", "purge", "Purge", {}, Origin::broker(7)),
                               actions::Confirmation::with_phrase("purge it")),
    offer("files.entry:a1", "rename", "Rename", {testing::text_param("title")}),
});

TEST(ValidateTask, BrokerActionsWithoutConfirmationAndWithValidArguments) {
  auto shared = validate_task(kBroker.offers[0], json{{"who", "ana"}});
  ASSERT_TRUE(shared) << shared.error();
  // The resource id "files.entry:a1" yields the type "files.entry" and the app "files". The broker
  // room is 7 and no content is consumed.
  EXPECT_EQ(*shared, (TaskAction{"files", "files.entry:a1", "files.entry", "Entry", "share", "Share",
                                 json{{"who", "ana"}}, 7, false}));

  // Broker 0 is an accepted room, and the consuming offer takes its object unchecked, like the
  // open offer in resolution.
  auto opened = validate_task(kBroker.offers[1], json{{"anything", true}});
  ASSERT_TRUE(opened) << opened.error();
  EXPECT_EQ(opened->broker_room, 0u);
  EXPECT_TRUE(opened->consumes_content);
  EXPECT_EQ(opened->arguments, (json{{"anything", true}}));

  // Local-only and confirmation offers are refused with fixed texts. Argument errors carry the
  // binding message after the "invalid" prefix.
  struct Case {
    const char* what;
    const catalogue::Offer& offer;
    json arguments;
    const char* refusal;
  } cases[] = {
      {"local", kBroker.offers[4], json{{"title", "x"}}, "Tasks cannot invoke a local-only action"},
      {"confirm", kBroker.offers[2], json::object(),
       "Tasks cannot invoke an action requiring human confirmation"},
      {"phrase", kBroker.offers[3], json::object(),
       "Tasks cannot invoke an action requiring human confirmation"},
      {"missing", kBroker.offers[0], json::object(),
       "The planned action arguments are invalid: the required argument `who` is missing"},
      {"unknown", kBroker.offers[0], json{{"who", "ana"}, {"when", 1}},
       "The planned action arguments are invalid: `when` is not an argument of this action"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto validated = validate_task(c.offer, c.arguments);
    ASSERT_FALSE(validated);
    EXPECT_EQ(validated.error(), c.refusal);
  }
}

// Each case fixes which refusal a plan gets. A step that fails resolution is reported with the
// ResolveError's debug form; broker 9 publishes nothing, so that id is NotExported. Nothing-steps
// and recipes are refused, as are confirmations that resolution accepted, and local-only rename. A
// valid first step does not save a later "none".
TEST(TaskPlan, TheRulesInOrder) {
  struct Case {
    const char* what;
    std::vector<ModelStep> steps;
    const char* refusal;
  } cases[] = {
      {"not exported",
       {{"broker:9:files.entry:a1#share", json::object()}},
       "Model selected an unavailable action: NotExported(\"broker:9:files.entry:a1#share\")"},
      {"unusable",
       {{"broker:7:files.entry:a1#delete", json{{"confirm", "true"}}}},
       "Model selected an unavailable action: Unusable(\"Delete requires `confirm: true`\")"},
      {"nothing", {{"none", json::object()}}, "Model task plans must name broker-published actions"},
      {"a recipe", {{"heading", json::object()}}, "Model task plans must name broker-published actions"},
      {"confirmed",
       {{"broker:7:files.entry:a1#delete", json{{"confirm", true}}}},
       "An unattended task cannot satisfy an interactive confirmation"},
      {"phrase given",
       {{"broker:7:files.entry:a1#purge", json{{"confirmation_phrase", "purge it"}}}},
       "An unattended task cannot satisfy an interactive confirmation"},
      {"local", {{"files.entry:a1#rename", json{{"title", "x"}}}}, "Tasks cannot invoke a local-only action"},
      {"a later step",
       {{"broker:7:files.entry:a1#share", json{{"who", "ana"}}}, {"none", json::object()}},
       "Model task plans must name broker-published actions"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Only the steps of the plan are set here; the instruction text is the same for every case.
    auto actions = task_plan(ReadPlan{c.steps, "", std::nullopt}, "share the entry with ana", kBroker);
    ASSERT_FALSE(actions);
    EXPECT_EQ(actions.error(), c.refusal);
  }

  // confirm: false is stripped from share's arguments and null arguments for the consuming open
  // become {}. Action and resource ids come from the offers, not the prefixed step ids.
  auto actions =
      task_plan(ReadPlan{{{"broker:7:files.entry:a1#share", json{{"who", "ana"}, {"confirm", false}}},
                          {"broker:0:files.app#open", nullptr}},
                         "",
                         "Shared."},
                "share the entry with ana", kBroker);
  ASSERT_TRUE(actions) << actions.error();
  ASSERT_EQ(actions->size(), 2u);
  EXPECT_EQ((*actions)[0].arguments, (json{{"who", "ana"}}));
  EXPECT_EQ((*actions)[0].action_id, "share");
  EXPECT_EQ((*actions)[1].resource_id, "files.app");
  EXPECT_EQ((*actions)[1].arguments, json::object());
}

}  // namespace
}  // namespace pelto::agent::plan
