/*
 * Recipes are offered exactly when the catalogue's namespaces include the word processor's, and
 * name lookup is gated on that.
 */
#include "apps/agent/tools/recipe_offers.h"

#include <algorithm>

#include "interfaces/base/apps.h"

namespace pelto::agent::tools {

bool offers_recipes(const catalogue::Catalogue& catalogue) {
  return std::ranges::find(catalogue.namespaces, apps::kWordProcessor.ns) != catalogue.namespaces.end();
}

const recipes::Recipe* offered_recipe(const catalogue::Catalogue& catalogue, std::string_view name) {
  return offers_recipes(catalogue) ? recipes::find_recipe(name) : nullptr;
}

}  // namespace pelto::agent::tools
