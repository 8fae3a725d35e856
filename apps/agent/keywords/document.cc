/*
 * Plans a document request by keywords. The request is split into clauses, the candidates (offer
 * texts and whether recipes apply) are computed once, and each clause is matched and turned into
 * one planned step. A miss or an operation that fails resolution becomes a nothing step instead of
 * being dropped, so the vector has one entry per clause.
 */
#include "apps/agent/keywords/document.h"

#include "apps/agent/catalogue/operation_id.h"
#include "apps/agent/keywords/clauses.h"
#include "apps/agent/keywords/recipe_match.h"

namespace pelto::agent::keywords {
namespace {

plan::PlannedStep step_for(std::string_view clause, const DocumentCandidates& candidates,
                           const catalogue::Catalogue& catalogue) {
  auto match = match_document_clause(clause, candidates);
  // The miss's reply is what the person reads, e.g. the bare clause when nothing matched.
  if (!match) return plan::NothingStep{match.error().reply(clause)};
  if (auto* recipe = std::get_if<const recipes::Recipe*>(&*match))
    return plan::RecipeStep{std::string((*recipe)->name)};
  const OfferMatch& chosen = std::get<OfferMatch>(*match);
  auto step = plan::resolve_step(catalogue::operation_id(*chosen.offer), clause, chosen.arguments, catalogue);
  // Resolution refusals, such as a confirmation gate, carry their debug form, e.g.
  // Unusable("...").
  if (!step) return plan::NothingStep{step.error().debug()};
  return std::move(*step);
}

}  // namespace

std::vector<plan::PlannedStep> plan_document_request(std::string_view request,
                                                     const catalogue::Catalogue& catalogue) {
  const DocumentCandidates candidates = document_candidates(catalogue);
  std::vector<plan::PlannedStep> steps;
  for (const std::string& clause : split_clauses(request))
    steps.push_back(step_for(clause, candidates, catalogue));
  return steps;
}

}  // namespace pelto::agent::keywords
