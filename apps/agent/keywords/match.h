#pragma once
// One clause against the catalogue: the offer its keywords name best, with the arguments its words
// supply, or why there is none. Only offers are weighed here, never the built-in recipes, so this
// is what task runs match with.
#include <array>
#include <expected>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/keywords/miss.h"
#include "apps/agent/keywords/scoring.h"

namespace pelto::agent::keywords {

struct OfferMatch {
  const catalogue::Offer* offer = nullptr;
  nlohmann::json arguments;  // an object, empty unless the words supplied the one text parameter
};

using OfferMatchResult = std::expected<OfferMatch, KeywordMiss>;

// An offer with the texts its keywords are found in: its action label, resource label and
// resource kind, lower-cased. Made once for all the clauses of a request.
struct OfferTexts {
  const catalogue::Offer* offer = nullptr;
  std::array<std::string, 3> lowered;
};

// The catalogue's offers in order, with their texts.
std::vector<OfferTexts> offer_texts(const catalogue::Catalogue& catalogue);

// The offers the keywords name best, in catalogue order.
Best<catalogue::Offer> best_offers(std::span<const std::string> keywords, std::span<const OfferTexts> offers);

// The one offer among the best that the clause means: a quoted phrase prefers offers that take
// words, its absence those that take none; several left are ambiguous; one that needs structured
// arguments takes its single text parameter from the phrase, or needs the words.
OfferMatchResult choose_offer(std::string_view clause, const Best<catalogue::Offer>& best);

OfferMatchResult match_clause(std::string_view clause, std::span<const OfferTexts> offers);

}  // namespace pelto::agent::keywords
