#pragma once
// The built-in word-processor recipes, as the model is offered them.
//
// A recipe is no application's operation, so the catalogue never holds one. When the catalogue
// holds a word-processor document (the word processor has a surface in the room, which a task
// run's catalogue never says), the listings also print the recipes as operations of the word
// processor, under a group of their own ahead of the applications' operations, and record their
// names in the shown ids; describe_operation describes them. A plan may then name a recipe by its
// name, which step resolution recognises. Without a word-processor document nothing here shows
// and every rendering is exactly what the catalogue alone gives.
#include <string_view>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/recipes/recipes.h"

namespace pelto::agent::tools {

// The group the recipes are listed under, written like a resource: id, label and kind.
inline constexpr std::string_view kRecipeGroupId = "agent.recipes";
inline constexpr std::string_view kRecipeGroupLabel = "edits the agent makes on this document itself";
inline constexpr std::string_view kRecipeGroupKind = "agent.recipe";
inline constexpr std::string_view kRecipeNote =
    "no application exports this; the agent performs it itself as edits on this document, named by this id "
    "alone, with no arguments.";

// Whether the recipes are offered: the catalogue holds a word-processor document.
bool offers_recipes(const catalogue::Catalogue& catalogue);

// The recipe with exactly this name when recipes are offered, or nullptr.
const recipes::Recipe* offered_recipe(const catalogue::Catalogue& catalogue, std::string_view name);

}  // namespace pelto::agent::tools
