// Document requests planned by keywords over hand-built catalogues: a step per clause, misses as
// texts for the person, matches through step resolution, recipes only beside a word processor.
#include "apps/agent/keywords/document.h"

#include <gtest/gtest.h>

#include "apps/agent/catalogue/app_offers.h"
#include "apps/agent/keywords/recipe_match.h"
#include "apps/agent/keywords/tests/offers.h"

namespace pelto::agent::keywords {
namespace {

using plan::NothingStep;
using plan::OperationStep;
using plan::PlannedStep;
using plan::RecipeStep;
using testing::catalogue_of;
using testing::offer;
using testing::text_param;
using Steps = std::vector<PlannedStep>;
using Json = nlohmann::json;

// Builds an expected operation step; consumes marks one that takes what the previous step
// produced.
OperationStep operation(std::string id, Json arguments = Json::object(), bool consumes = false) {
  return {std::move(id), std::move(arguments), {}, consumes};
}

// Offers chosen to exercise each path: plain matches, a text parameter, two zoom offers that tie,
// a confirmation gate and a content-consuming offer.
catalogue::Catalogue table_catalogue() {
  auto confirmed = offer({"Delete everything"});
  // The keyword match passes an empty argument object for an offer without parameters, so step
  // resolution refuses this one for lacking confirm: true.
  confirmed.descriptor.confirmation = actions::Confirmation::confirm();
  return catalogue_of({
      offer({"Add row"}),
      offer({"Delete image"}),
      offer({"Add comment", "Thing", "test.thing", {text_param("text")}}),
      offer({"Zoom nearer"}),
      offer({"Zoom farther"}),
      confirmed,
      testing::consuming(offer({"Publish content"})),
  });
}

// The quoted "and then" stays in its clause and becomes Add comment's text; "zoom" ties the two
// zoom offers, neither needing words, so it is ambiguous.
TEST(DocumentRequest, OneStepPerClauseInOrder) {
  auto catalogue = table_catalogue();
  struct Case {
    const char* request;
    Steps steps;
  } cases[] = {
      {"add a row, and then delete the image",
       {operation("test.thing#Add-row"), operation("test.thing#Delete-image")}},
      {"add a comment \"and then\" and zoom farther",
       {operation("test.thing#Add-comment", {{"text", "and then"}}), operation("test.thing#Zoom-farther")}},
      {"publish it", {operation("test.thing#Publish-content", Json::object(), true)}},
      // Misses answer the person; three clauses give three steps, all failing.
      {"fly to the moon and do it for me, then zoom",
       {NothingStep{"fly to the moon"}, NothingStep{"do it for me"},
        NothingStep{"zoom — that could mean zoom nearer or zoom farther. Which one?"}}},
      {"add a comment", {NothingStep{"add a comment — add comment needs the words to use, in quotes"}}},
      // A match the gate refuses carries the refusal's debug form.
      {"delete everything", {NothingStep{"Unusable(\"Delete everything requires `confirm: true`\")"}}},
      {"  , and then  ", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(plan_document_request(c.request, catalogue), c.steps) << c.request;
}

// The word processor's own surface, as the catalogue lists it when it holds a document.
catalogue::Offer word_processor_edit(std::string label,
                                     actions::Permission permission = actions::Permission::Write) {
  // Sets the application, resource id and permission that recipes_apply examines, with a
  // permission parameter so a read-only case can be built.
  auto o = offer({std::move(label), "Document", "word_processor.document"});
  o.application = "word-processor";
  o.descriptor.resource_id = "word-processor.document";
  o.descriptor.permission = permission;
  return o;
}

// Each case after the first takes away one condition recipes_apply needs; the first meets them all
// through its Zoom in edit.
TEST(DocumentRequest, RecipesOnlyWhereAWordProcessorDocumentMayBeEdited) {
  // recipes_apply skips offers that catalogue::opened_application recognises, which this opener is
  // built to be.
  auto opener = offer({"open the word processor", "the word processor", "applications.app"});
  opener.application = "word-processor";
  opener.descriptor.resource_id = "word-processor.app";
  opener.descriptor.action_id = "open";
  auto brokered = word_processor_edit("Insert table");
  // A broker origin is not local, so this otherwise qualifying edit does not enable recipes.
  brokered.origin = catalogue::Origin::broker(7);
  struct Case {
    const char* what;
    catalogue::Catalogue catalogue;
    bool recipes;
  } cases[] = {
      {"an edit of the word processor",
       catalogue_of({offer({"Insert table"}), word_processor_edit("Zoom in")}), true},
      {"only its opener", catalogue_of({offer({"Insert table"}), opener}), false},
      {"only reading", catalogue_of({word_processor_edit("Insert table", actions::Permission::Read)}), false},
      {"at another participant", catalogue_of({brokered}), false},
      {"another application", catalogue_of({offer({"Insert table"})}), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(recipes_apply(c.catalogue), c.recipes);
    // Exactly one step either way: a recipe when recipes apply, else the Insert table offer
    // through ordinary matching.
    auto steps = plan_document_request("turn the bullets into a table", c.catalogue);
    ASSERT_EQ(steps.size(), 1u);
    EXPECT_EQ(std::holds_alternative<RecipeStep>(steps[0]), c.recipes);
  }
}

// Every offer here is a qualifying word-processor edit, so recipes are always weighed and only the
// score rules decide.
TEST(DocumentRequest, ARecipeMustScoreStrictlyHigherThanEveryOffer) {
  auto catalogue = catalogue_of({word_processor_edit("Insert table"), word_processor_edit("Delete image"),
                                 word_processor_edit("Add comment")});
  struct Case {
    const char* request;
    PlannedStep step;
  } cases[] = {
      {"turn the bullets into a table", RecipeStep{"table"}},
      {"add a caption", RecipeStep{"caption"}},
      {"give this draft its structure", RecipeStep{"heading"}},
      {"insert a table", operation("word-processor.document#Insert-table")},
      {"delete the image", operation("word-processor.document#Delete-image")},
      // Tied at one keyword: the offer keeps it.
      {"image", operation("word-processor.document#Delete-image")},
      // One word of a description is not enough, even with no offer named at all.
      {"caption", NothingStep{"caption"}},
      {"turn", NothingStep{"turn"}},
      // Two recipes tied above every offer.
      {"first document", NothingStep{"first document — that could mean caption or heading. Which one?"}},
  };
  for (const auto& c : cases)
    EXPECT_EQ(plan_document_request(c.request, catalogue), Steps{c.step}) << c.request;
}

}  // namespace
}  // namespace pelto::agent::keywords
