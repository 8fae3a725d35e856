#pragma once
// Deciding a document request: the model's plan when every step of it resolves, otherwise the
// keyword planner's, with the reason the model's plan was set aside.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/plan/read.h"
#include "apps/agent/plan/step.h"

namespace pelto::agent::keywords {

struct DocumentDecision {
  std::vector<plan::PlannedStep> steps;
  std::string decided_by;  // texts::kDecidedByModel or texts::kDecidedByKeywords
  // The debug form of the model's step that did not resolve; nothing when the model's plan stood
  // or there was none.
  std::optional<std::string> fallback_reason;
  friend bool operator==(const DocumentDecision&, const DocumentDecision&) = default;
};

// `model_plan` is the model's read plan, or nothing when no model answered with one.
DocumentDecision decide_document(const std::optional<plan::ReadPlan>& model_plan, std::string_view request,
                                 const catalogue::Catalogue& catalogue);

}  // namespace pelto::agent::keywords
