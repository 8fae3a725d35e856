/*
 * Adds a "Figure 1" caption paragraph right after the first image in the body, as a single edit.
 * On its first call, next scans the body blocks in order, marks itself done and returns an insert
 * edit anchored on that image's id. Every later call returns done without looking at the document.
 * With no image in the body it returns done with a reply naming the agent and makes no edit.
 */
#include "apps/agent/recipes/caption.h"

#include <fmt/format.h>

#include "interfaces/docmodel/schema.h"

namespace pelto::agent::recipes {

std::string no_image_reply(std::string_view agent) {
  return fmt::format("{}: there is no image in this document to caption.", agent);
}

RecipeNext CaptionRecipe::next(const model::Snapshot& document, const RecipeContext& context) {
  // inserted_ is set before the edit is returned, so a second call never inserts another caption
  // even though the image is still there.
  if (inserted_) return RecipeDone{};
  for (const model::Block& block : document.body().blocks) {
    if (block.kind != model::block_kind::image) continue;
    inserted_ = true;
    return RecipeEdit{
        word_processor::act::InsertParagraph{.after = block.id, .text = std::string(kCaptionText)},
        "insert paragraph", block.id};
  }
  // No image at all: the reply text is set, and the second field is left empty.
  return RecipeDone{no_image_reply(context.agent), std::nullopt};
}

}  // namespace pelto::agent::recipes
