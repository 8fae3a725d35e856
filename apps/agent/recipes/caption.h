#pragma once
// "caption": a paragraph "Figure 1" directly after the first image of the document.
#include <string>
#include <string_view>

#include "apps/agent/recipes/next.h"
#include "interfaces/docmodel/read.h"

namespace pelto::agent::recipes {

inline constexpr std::string_view kCaptionText = "Figure 1";

// "{name}: there is no image in this document to caption."
std::string no_image_reply(std::string_view agent);

class CaptionRecipe {
 public:
  RecipeNext next(const model::Snapshot& document, const RecipeContext& context);

 private:
  bool inserted_ = false;
};

}  // namespace pelto::agent::recipes
