#pragma once
// A recipe performed as a sequence of single edits. Each edit is computed from the document as it
// stands right before it, so the session can perform, publish and pace every edit on its own and
// people watch the result grow (a table appears, then fills cell by cell).
//
// A run works on the addressed word-processor document only: it reads the body of the snapshot it
// is given and names body blocks alone, and every edit it gives is one a person's document allows
// (within the word processor's safe limits).
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include "apps/agent/recipes/caption.h"
#include "apps/agent/recipes/heading.h"
#include "apps/agent/recipes/next.h"
#include "apps/agent/recipes/table.h"
#include "interfaces/base/error.h"
#include "interfaces/docmodel/read.h"

namespace pelto::agent::recipes {

class RecipeRun {
 public:
  // The run of the recipe with exactly this name (see kRecipes) for the instruction paragraph
  // `instruction`, speaking as `agent`; an unknown name is refused.
  static Result<RecipeRun> start(std::string_view name, std::string instruction, std::string agent);

  std::string_view name() const { return name_; }

  // The next edit, or the end. Once the run has ended it keeps giving the same end.
  RecipeNext next(const model::Snapshot& document);

 private:
  using Steps = std::variant<TableRecipe, CaptionRecipe, HeadingRecipe>;
  RecipeRun(std::string_view name, Steps steps, RecipeContext context)
      : name_(name), steps_(std::move(steps)), context_(std::move(context)) {}

  std::string_view name_;
  Steps steps_;
  RecipeContext context_;
  std::optional<RecipeNext> end_;
};

}  // namespace pelto::agent::recipes
