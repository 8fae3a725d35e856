/*
 * Flattens catalogue offers and offered recipes into one Listed record each, so list_operations
 * can filter and print both kinds the same way. listable_operations puts the recipes first, and
 * only when recipes are offered.
 */
#include "apps/agent/tools/listed.h"

#include "apps/agent/catalogue/operation_id.h"
#include "apps/agent/tools/recipe_offers.h"
#include "interfaces/base/apps.h"

namespace pelto::agent::tools {
namespace {

Listed from_offer(const catalogue::Offer& offer) {
  const auto& d = offer.descriptor;
  Listed listed;
  listed.id = catalogue::operation_id(offer);
  listed.application = offer.application;
  listed.resource_id = d.resource_id;
  listed.resource_label = d.resource_label;
  listed.resource_kind = d.resource_kind;
  listed.action_label = d.action_label;
  // The note stays empty when the descriptor has none.
  if (d.note) listed.note = *d.note;
  // Only the message is kept. The availability reason is not shown in listings.
  if (d.availability) listed.unavailable_message = d.availability->message;
  listed.consumes_content = d.consumes_content();
  listed.parameters = d.parameters.size();
  return listed;
}

Listed from_recipe(const recipes::Recipe& recipe) {
  Listed listed;
  // A recipe's id is its bare name. Availability, content use and parameter count keep their
  // defaults: available, false and 0.
  listed.id = recipe.name;
  listed.application = apps::kWordProcessor.ns;
  listed.resource_id = kRecipeGroupId;
  listed.resource_label = kRecipeGroupLabel;
  listed.resource_kind = kRecipeGroupKind;
  listed.action_label = recipe.description;
  listed.note = kRecipeNote;
  return listed;
}

}  // namespace

std::vector<Listed> listable_operations(const catalogue::Catalogue& catalogue) {
  std::vector<Listed> listed;
  // Reserves room for every recipe even when none is added.
  listed.reserve(catalogue.offers.size() + std::size(recipes::kRecipes));
  if (offers_recipes(catalogue))
    for (const auto& recipe : recipes::kRecipes) listed.push_back(from_recipe(recipe));
  for (const auto& offer : catalogue.offers) listed.push_back(from_offer(offer));
  return listed;
}

}  // namespace pelto::agent::tools
