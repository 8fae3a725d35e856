/*
 * Runs the caption recipe on real documents and checks three things: where the "Figure 1"
 * paragraph lands, that only the first image gets one, and that a document without an image block
 * gets a reply and no edit.
 */
#include <gtest/gtest.h>

#include "apps/agent/recipes/tests/document.h"

namespace pelto::agent::recipes {
namespace {

using namespace testing;
namespace act = word_processor::act;

// The text of the body block right after each image.
std::vector<std::string> under_images(const crdt::Document& doc) {
  std::vector<std::string> out;
  model::Snapshot snap = snapshot(doc);
  const auto& blocks = snap.body().blocks;
  // The bound i + 1 < size keeps the read of blocks[i + 1] in range, so an image that is the last
  // block contributes nothing.
  for (size_t i = 0; i + 1 < blocks.size(); ++i)
    if (blocks[i].kind == "image") out.push_back(blocks[i + 1].text);
  return out;
}

TEST(CaptionRecipe, TheDemoPosterGetsItsCaption) {
  crdt::Document doc = demo_document("Vesk: caption the poster\n");
  RecipeRun run = start("caption", doc);
  Performed done = perform(run, doc);

  EXPECT_EQ(done.whats, std::vector<std::string>{"insert paragraph"});
  EXPECT_EQ(done.end, RecipeNext(RecipeDone{}));
  EXPECT_EQ(under_images(doc), std::vector<std::string>{"Figure 1"});
  // The demo's image is the third body block, so index 3 is the block right after it.
  EXPECT_EQ(body_of(doc)[3], (std::pair<std::string, std::string>{"paragraph", "Figure 1"}));
}

TEST(CaptionRecipe, OnlyTheFirstOfTwoImages) {
  crdt::Document doc = demo_document("Vesk: caption the poster\n");
  std::string quote = block_starting(doc, "Everyone reads");
  // Placing a second image inside the quote splits it, so the rest of the quote's text becomes the
  // block after that image.
  edit(doc, act::InsertImage{.block = quote, .at = 9, .bytes = poster(), .width = 32, .height = 32});
  ASSERT_EQ(under_images(doc), (std::vector<std::string>{"", "reads this before Friday."}));

  RecipeRun run = start("caption", doc);
  Performed done = perform(run, doc);
  EXPECT_EQ(done.end, RecipeNext(RecipeDone{}));
  EXPECT_EQ(under_images(doc), (std::vector<std::string>{"Figure 1", "reads this before Friday."}));
}

TEST(CaptionRecipe, NoImageIsAnswered) {
  // Markdown reads an image as its description: no image block.
  crdt::Document doc = from_markdown("A draft.\n\n![the poster](poster.png)\n\nVesk: caption the image\n");
  auto untouched = body_of(doc);
  RecipeRun run = start("caption", doc);
  Performed done = perform(run, doc);
  EXPECT_TRUE(done.whats.empty());
  EXPECT_EQ(done.end,
            RecipeNext(RecipeDone{"Vesk: there is no image in this document to caption.", std::nullopt}));
  // Compared with the body read before the run, proving that no edit at all was made.
  EXPECT_EQ(body_of(doc), untouched);
}

}  // namespace
}  // namespace pelto::agent::recipes
