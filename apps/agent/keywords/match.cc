/*
 * Matches a clause against catalogue offers in three steps. offer_texts lower-cases each offer's
 * labels once, best_offers scores each offer by the clause keywords found in those texts and keeps
 * the top ties, and choose_offer narrows the ties to one and fills its arguments. match_clause
 * chains them for callers that weigh no recipes.
 */
#include "apps/agent/keywords/match.h"

#include "apps/agent/keywords/keywords.h"
#include "apps/agent/plan/words.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent::keywords {
namespace {

// Content-consuming operations take what the previous step produced, not words.
bool needs_structured_arguments(const actions::OperationDescriptor& d) {
  // Such an offer needs words from the clause, e.g. a quoted comment text; one without parameters
  // or that consumes content gets an empty object.
  return !d.parameters.empty() && !d.consumes_content();
}

std::vector<std::string> labels_of(const std::vector<const catalogue::Offer*>& offers) {
  std::vector<std::string> labels;
  for (const catalogue::Offer* offer : offers) labels.push_back(offer->descriptor.action_label);
  return labels;
}

}  // namespace

std::vector<OfferTexts> offer_texts(const catalogue::Catalogue& catalogue) {
  std::vector<OfferTexts> offers;
  offers.reserve(catalogue.offers.size());
  for (const catalogue::Offer& offer : catalogue.offers) {
    const auto& d = offer.descriptor;
    offers.push_back({&offer,
                      {utf8::to_lower(d.action_label), utf8::to_lower(d.resource_label),
                       utf8::to_lower(d.resource_kind)}});
  }
  return offers;
}

Best<catalogue::Offer> best_offers(std::span<const std::string> keywords,
                                   std::span<const OfferTexts> offers) {
  Best<catalogue::Offer> best;
  if (keywords.empty()) return best;
  for (const OfferTexts& offer : offers) best.weigh(*offer.offer, score(keywords, offer.lowered));
  return best;
}

OfferMatchResult choose_offer(std::string_view clause, const Best<catalogue::Offer>& best) {
  if (best.tied.empty()) return std::unexpected(KeywordMiss::nothing());
  std::vector<const catalogue::Offer*> kept = best.tied;
  if (kept.size() > 1) {
    bool has_phrase = plan::quoted_phrase(clause).has_value();
    std::vector<const catalogue::Offer*> told_apart;
    for (const catalogue::Offer* offer : kept)
      if (needs_structured_arguments(offer->descriptor) == has_phrase) told_apart.push_back(offer);
    // When the filter would remove every tie, all ties stay and are reported as ambiguous below.
    if (!told_apart.empty()) kept = std::move(told_apart);
    if (kept.size() > 1) return std::unexpected(KeywordMiss::ambiguous(labels_of(kept)));
  }
  const catalogue::Offer& offer = *kept.front();
  if (!needs_structured_arguments(offer.descriptor)) return OfferMatch{&offer, nlohmann::json::object()};
  auto arguments = plan::arguments_from_words(offer.descriptor, clause);
  // When the clause's words supply no arguments, the miss names the offer's label so the reply can
  // ask for them.
  if (!arguments) return std::unexpected(KeywordMiss::needs_text(offer.descriptor.action_label));
  return OfferMatch{&offer, std::move(*arguments)};
}

OfferMatchResult match_clause(std::string_view clause, std::span<const OfferTexts> offers) {
  return choose_offer(clause, best_offers(keywords_of(clause), offers));
}

}  // namespace pelto::agent::keywords
