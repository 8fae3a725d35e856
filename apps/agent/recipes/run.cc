/*
 * Starts a run for a named recipe and forwards each turn to that recipe's step object. The first
 * result that is not an edit is cached, so every later call returns it.
 */
#include "apps/agent/recipes/run.h"

#include <fmt/format.h>

#include "apps/agent/recipes/recipes.h"

namespace pelto::agent::recipes {

Result<RecipeRun> RecipeRun::start(std::string_view name, std::string instruction, std::string agent) {
  const Recipe* recipe = find_recipe(name);
  if (!recipe) return fail(Error::not_found(fmt::format("no recipe is called \"{}\"", name)));
  RecipeContext context{std::move(instruction), std::move(agent)};
  if (recipe->name == kTable) return RecipeRun(recipe->name, TableRecipe{}, std::move(context));
  if (recipe->name == kCaption) return RecipeRun(recipe->name, CaptionRecipe{}, std::move(context));
  if (recipe->name == kHeading) return RecipeRun(recipe->name, HeadingRecipe{}, std::move(context));
  // Reached only for a name listed in kRecipes that none of the branches above handles.
  return fail(Error::unsupported(fmt::format("the recipe \"{}\" has no steps", name)));
}

RecipeNext RecipeRun::next(const model::Snapshot& document) {
  if (end_) return *end_;
  RecipeNext next = std::visit([&](auto& steps) { return steps.next(document, context_); }, steps_);
  // Done and failed both end the run here.
  if (!std::holds_alternative<RecipeEdit>(next)) end_ = next;
  return next;
}

}  // namespace pelto::agent::recipes
