#pragma once
// "heading": a rough draft gets its structure. Among the blocks that hold text, in document order
// (table cells, images and the instruction left out), the first becomes the title (a heading of
// level 1) and every section label a heading of level 2. A section label is a paragraph of at most
// 60 characters and at most 8 words that does not end with ".", "?", "!" or ",", followed by a
// longer paragraph that is not itself a label.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/recipes/next.h"
#include "interfaces/docmodel/read.h"

namespace pelto::agent::recipes {

// What the session logs when the recipe is done, with the field `sections` (RecipeDone::sections).
inline constexpr std::string_view kMadeDocumentLog = "made the draft a document";

inline constexpr int64_t kTitleLevel = 1;
inline constexpr int64_t kSectionLevel = 2;

struct HeadingPlan {
  std::string block;
  int64_t level = 0;
  friend bool operator==(const HeadingPlan&, const HeadingPlan&) = default;
};

// The title, then the section labels, in document order.
std::vector<HeadingPlan> plan_headings(const model::RegionSnapshot& body, std::string_view instruction);

class HeadingRecipe {
 public:
  RecipeNext next(const model::Snapshot& document, const RecipeContext& context);

 private:
  bool planned_ = false;
  std::vector<HeadingPlan> plan_;
  size_t next_ = 0;
  size_t sections_ = 0;
};

}  // namespace pelto::agent::recipes
