/*
 * Picks the steps for a document request: the model's plan when plan::document_plan resolves every
 * step of it, otherwise the keyword planner's, tagged with which of the two decided.
 */
#include "apps/agent/keywords/decision.h"

#include "apps/agent/keywords/document.h"
#include "apps/agent/keywords/texts.h"
#include "apps/agent/plan/document.h"

namespace pelto::agent::keywords {

DocumentDecision decide_document(const std::optional<plan::ReadPlan>& model_plan, std::string_view request,
                                 const catalogue::Catalogue& catalogue) {
  std::optional<std::string> reason;
  if (model_plan) {
    auto steps = plan::document_plan(*model_plan, request, catalogue);
    if (steps) return {std::move(*steps), std::string(texts::kDecidedByModel), std::nullopt};
    // Set only when a model plan existed and failed; with no plan at all the reason stays empty.
    reason = steps.error().debug();
  }
  return {plan_document_request(request, catalogue), std::string(texts::kDecidedByKeywords),
          std::move(reason)};
}

}  // namespace pelto::agent::keywords
