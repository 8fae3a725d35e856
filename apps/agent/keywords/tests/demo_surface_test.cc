// The keyword planner against the real word-processor surface on the demo brief, as a person
// would write to the agent there.
#include <gtest/gtest.h>

#include "apps/agent/catalogue/local_offers.h"
#include "apps/agent/catalogue/tests/room.h"
#include "apps/agent/keywords/document.h"
#include "apps/agent/plan/sequence.h"

namespace pelto::agent::keywords {
namespace {

namespace room = catalogue::testing;
using plan::NothingStep;
using plan::OperationStep;
using plan::PlannedStep;
using plan::RecipeStep;

catalogue::Catalogue catalogue_of(const Replica& document) {
  const actions::ActionContext context;
  catalogue::Catalogue catalogue;
  catalogue::add_local_offers(catalogue, {{&document}, context, room::test_store(), room::invited()});
  return catalogue;
}

// The resource id of the first image the catalogue shows, or nothing.
std::optional<std::string> first_image(const catalogue::Catalogue& catalogue) {
  for (const auto& offer : catalogue.offers)
    if (offer.descriptor.resource_kind == "word_processor.image") return offer.descriptor.resource_id;
  return std::nullopt;
}

struct DemoBrief : ::testing::Test {
  Replica brief = room::demo_replica();  // the brief, with the poster

  catalogue::Catalogue catalogue() const { return catalogue_of(brief); }
  std::string image_id() const {
    auto image = first_image(catalogue());
    EXPECT_TRUE(image) << "the brief shows no image";
    return image.value_or("");
  }
  std::vector<PlannedStep> plan(std::string_view request) const {
    return plan_document_request(request, catalogue());
  }
};

TEST_F(DemoBrief, RecipesAndOperationsEachKeepTheirOwnRequests) {
  const OperationStep insert_table{
      "word-processor.document#insert-table", nlohmann::json::object(), {}, false};
  const OperationStep delete_image{image_id() + "#delete", nlohmann::json::object(), {}, false};
  struct Case {
    const char* request;
    std::vector<PlannedStep> steps;
  } cases[] = {
      {"turn the bullets into a table", {RecipeStep{"table"}}},
      {"add a caption", {RecipeStep{"caption"}}},
      {"give this draft its structure", {RecipeStep{"heading"}}},
      {"insert a table", {insert_table}},
      {"delete the image", {delete_image}},
      {"fly to the moon", {NothingStep{"fly to the moon"}}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan(c.request), c.steps) << c.request;
}

// What no offer can do is one step carrying the words, and the check before anything runs refuses
// the whole sequence with them.
TEST_F(DemoBrief, AMissIsRefusedWholeWithItsWords) {
  auto steps = plan("fly to the moon");
  ASSERT_EQ(steps, (std::vector<PlannedStep>{NothingStep{"fly to the moon"}}));
  auto checked = plan::check_sequence(steps);
  ASSERT_FALSE(checked);
  EXPECT_EQ(checked.error(), "fly to the moon");
}

TEST_F(DemoBrief, TwoClausesGiveTwoStepsInOrder) {
  auto steps = plan("add a row, and then delete the image");
  ASSERT_EQ(steps.size(), 2u);
  // The brief has no table to add a row to, and one word of the caption recipe's description
  // ("add") is not enough to choose it: the first clause is answered, not performed.
  EXPECT_EQ(steps[0], PlannedStep(NothingStep{"add a row"}));
  EXPECT_EQ(steps[1],
            PlannedStep(OperationStep{image_id() + "#delete", nlohmann::json::object(), {}, false}));
}

}  // namespace
}  // namespace pelto::agent::keywords
