// Plans against the real word-processor surface on the demo brief: the catalogue the agent would
// offer, a model's plan read, resolved, checked and bound against it.
#include <gtest/gtest.h>

#include "apps/agent/catalogue/local_offers.h"
#include "apps/agent/catalogue/tests/room.h"
#include "apps/agent/plan/bind.h"
#include "apps/agent/plan/document.h"
#include "apps/agent/plan/sequence.h"
#include "apps/agent/plan/task.h"

namespace pelto::agent::plan {
namespace {

using nlohmann::json;
namespace room = catalogue::testing;

// Builds the catalogue of local offers from a word-processor replica of the demo brief and treats
// every offered id as shown. Reading therefore refuses only ids the catalogue lacks, such as
// recipe names.
struct Brief : ::testing::Test {
  Replica brief = room::word_processor_replica(room::demo_brief());
  actions::ActionContext context;
  // Members initialise in declaration order, so `brief` and `context` exist when this lambda uses
  // them, and `ids` and `shown` are computed from the finished catalogue.
  catalogue::Catalogue offers = [this] {
    catalogue::Catalogue c;
    catalogue::add_local_offers(c, {{&brief}, context, room::test_store(), room::invited()});
    return c;
  }();
  std::vector<std::string> ids = room::ids_of(offers);
  std::set<std::string> shown{ids.begin(), ids.end()};

  // A read failure is recorded as a test failure before the plan is resolved.
  std::expected<std::vector<PlannedStep>, ResolveError> planned(const json& plan, std::string_view request) {
    auto read = read_plan(plan, shown, kStepLimit);
    if (!read) ADD_FAILURE() << read.error();
    return document_plan(read.value(), request, offers);
  }
};

// With null arguments, the path comes from the curly-quoted name in the instruction. An object
// with a non-text path is Unusable.
TEST_F(Brief, SavingUnderANameFromTheWords) {
  auto step =
      resolve_step("word-processor.document#save-as", "save it as \u201claunch.md\u201d", nullptr, offers);
  ASSERT_TRUE(step) << step.error().debug();
  EXPECT_EQ(*step, PlannedStep(OperationStep{
                       "word-processor.document#save-as", json{{"path", "launch.md"}}, {}, false}));

  // An object was supplied, so the words "x" are never consulted and binding rejects the numeric
  // path.
  auto wrong = resolve_step("word-processor.document#save-as", "x", json{{"path", 3}}, offers);
  ASSERT_FALSE(wrong);
  EXPECT_EQ(wrong.error().kind, ResolveError::Kind::Unusable);
}

// "table" names a recipe, but recipes are not in the shown set, so reading refuses it.
TEST_F(Brief, AModelPlanOfEditsAndAFinalWord) {
  // "table" was never listed to the model.
  EXPECT_FALSE(read_plan(json{{"steps", {{{"operation", "table"}, {"arguments", json::object()}}}}}, shown,
                         kStepLimit));

  // The confirm key is stripped, leaving an empty object, and the "then" text follows as a second,
  // nothing-step. With no opener before it, the sequence check refuses with that text.
  auto edits = planned(
      {{"steps",
        {{{"operation", "word-processor.document#insert-table"}, {"arguments", {{"confirm", true}}}}}},
       {"then", "Made the table."}},
      "add a table");
  ASSERT_TRUE(edits) << edits.error().debug();
  ASSERT_EQ(edits->size(), 2u);
  EXPECT_EQ(std::get<OperationStep>(edits->front()).arguments, json::object());
  auto checked = check_sequence(*edits);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "Made the table.");
}

// The conversation opener consumes content and counts as an opener, so the trailing nothing-step
// does not refuse the sequence.
TEST_F(Brief, OpeningTheConversationOntoTheBrief) {
  auto steps = planned({{"steps", {{{"operation", "chat.app#open"}, {"arguments", json::object()}}}},
                        {"then", "Tell the team the launch moved."}},
                       "share this with the team");
  ASSERT_TRUE(steps) << steps.error().debug();
  EXPECT_TRUE(check_sequence(*steps));
  const auto& open = std::get<OperationStep>(steps->front());
  EXPECT_TRUE(open.consumes_content);
  EXPECT_EQ(std::get<NothingStep>(steps->back()).text, "Tell the team the launch moved.");

  // Run first, the opener has no earlier result. After an export that produced one content
  // resource, its "value" becomes that hash.
  auto first = bind_content(open, nullptr);
  ASSERT_FALSE(first);
  EXPECT_EQ(first.error(), "a content-consuming action has no preceding action result");
  const std::string hash(64, 'c');
  actions::Outcome exported{{actions::outcome::content_resource(hash)}, std::nullopt, false, false};
  EXPECT_EQ(bind_content(open, &exported), (json{{"value", hash}}));

  // The same opener is local, so as a task it is refused before anything else is checked.
  EXPECT_EQ(validate_task(*catalogue::find_offer(offers, "chat.app#open"), json::object()).error(),
            "Tasks cannot invoke a local-only action");
}

}  // namespace
}  // namespace pelto::agent::plan
