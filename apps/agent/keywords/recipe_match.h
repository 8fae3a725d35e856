#pragma once
// A document clause against the catalogue and the built-in word-processor recipes. A recipe is
// weighed beside the offers, its description scored with the same keywords, and is chosen only
// when it scores strictly higher than every offer: "turn the bullets into a table" is the recipe
// "table" (turn, bullets, table) rather than "Insert table" (table), while "insert a table" stays
// the operation and a tie never hands an ordinary request to a recipe. A description is long and
// shares everyday words with many requests, so one word in common ("add" of "add a row" in a
// document without a table) is no sign that the person meant the recipe: it must share at least
// kMinRecipeScore.
#include <expected>
#include <string_view>
#include <variant>
#include <vector>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/keywords/match.h"
#include "apps/agent/recipes/recipes.h"

namespace pelto::agent::keywords {

inline constexpr size_t kMinRecipeScore = 2;

// Whether the catalogue holds a word-processor document the agent may edit, which is what every
// recipe edits.
bool recipes_apply(const catalogue::Catalogue& catalogue);

// What the clauses of one document request are weighed against.
struct DocumentCandidates {
  std::vector<OfferTexts> offers;
  bool recipes = false;
};
DocumentCandidates document_candidates(const catalogue::Catalogue& catalogue);

using DocumentMatch = std::variant<OfferMatch, const recipes::Recipe*>;

std::expected<DocumentMatch, KeywordMiss> match_document_clause(std::string_view clause,
                                                                const DocumentCandidates& candidates);

}  // namespace pelto::agent::keywords
