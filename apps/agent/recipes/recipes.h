#pragma once
// The built-in word-processor recipes: edits the agent knows how to make on a document without any
// application offering them. Step resolution recognises their names exactly; planners weigh their
// descriptions beside the catalogue's offers.

#include <span>
#include <string_view>

namespace pelto::agent::recipes {

struct Recipe {
  std::string_view name;
  std::string_view description;
};

inline constexpr std::string_view kTable = "table";
inline constexpr std::string_view kCaption = "caption";
inline constexpr std::string_view kHeading = "heading";

inline constexpr Recipe kRecipes[] = {
    {kTable, "Turn the run of bullets immediately above the instruction into a table."},
    {kCaption, "Add a caption paragraph underneath the first image in the document."},
    {kHeading,
     "Give a rough draft its structure: make the first line the document's title, and promote the "
     "section labels under it to headings."},
};

// The recipe with exactly this name, or nullptr.
constexpr const Recipe* find_recipe(std::string_view name) {
  for (const Recipe& recipe : kRecipes)
    if (recipe.name == name) return &recipe;
  return nullptr;
}

}  // namespace pelto::agent::recipes
