#include "apps/agent/keywords/recipe_match.h"

#include <algorithm>
#include <array>

#include "apps/agent/catalogue/opener.h"
#include "apps/agent/keywords/keywords.h"
#include "interfaces/base/apps.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent::keywords {
namespace {

Best<recipes::Recipe> best_recipes(std::span<const std::string> keywords) {
  static const auto descriptions = [] {
    std::vector<std::array<std::string, 1>> lowered;
    for (const recipes::Recipe& recipe : recipes::kRecipes)
      lowered.push_back({utf8::to_lower(recipe.description)});
    return lowered;
  }();
  Best<recipes::Recipe> best;
  for (size_t i = 0; i < descriptions.size(); ++i)
    best.weigh(recipes::kRecipes[i], score(keywords, descriptions[i]));
  return best;
}

}  // namespace

// The word processor's surface offers its edits only for a document the agent holds, and an edit
// is listed only when the permission check let it through. Its opener is no sign: it is listed
// precisely when no word-processor document is here. Broker offers run elsewhere.
bool recipes_apply(const catalogue::Catalogue& catalogue) {
  return std::ranges::any_of(catalogue.offers, [](const catalogue::Offer& offer) {
    return offer.origin.is_local() && offer.application == apps::kWordProcessor.ns &&
           !catalogue::opened_application(offer.descriptor) &&
           offer.descriptor.permission >= actions::Permission::Write;
  });
}

DocumentCandidates document_candidates(const catalogue::Catalogue& catalogue) {
  return {offer_texts(catalogue), recipes_apply(catalogue)};
}

std::expected<DocumentMatch, KeywordMiss> match_document_clause(std::string_view clause,
                                                                const DocumentCandidates& candidates) {
  std::vector<std::string> keywords = keywords_of(clause);
  Best<catalogue::Offer> offers = best_offers(keywords, candidates.offers);
  if (candidates.recipes && !keywords.empty()) {
    Best<recipes::Recipe> recipes = best_recipes(keywords);
    if (recipes.score >= kMinRecipeScore && recipes.score > offers.score) {
      if (recipes.tied.size() == 1) return recipes.tied.front();
      std::vector<std::string> names;
      for (const recipes::Recipe* recipe : recipes.tied) names.emplace_back(recipe->name);
      return std::unexpected(KeywordMiss::ambiguous(std::move(names)));
    }
  }
  auto match = choose_offer(clause, offers);
  if (!match) return std::unexpected(std::move(match.error()));
  return std::move(*match);
}

}  // namespace pelto::agent::keywords
