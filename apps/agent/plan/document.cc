/*
 * Resolves each step of a read plan against the catalogue in order, stopping at the first step
 * that fails to resolve. When the plan has a "then", a nothing-step carrying it is appended after
 * all operation steps.
 */
#include "apps/agent/plan/document.h"

namespace pelto::agent::plan {

std::expected<std::vector<PlannedStep>, ResolveError> document_plan(const ReadPlan& plan,
                                                                    std::string_view request,
                                                                    const catalogue::Catalogue& catalogue) {
  std::vector<PlannedStep> steps;
  for (const ModelStep& step : plan.steps) {
    auto resolved = resolve_step(step.operation, request, step.arguments, catalogue);
    // Steps already resolved are dropped, so the caller gets the failure alone.
    if (!resolved) return std::unexpected(std::move(resolved.error()));
    steps.push_back(std::move(*resolved));
  }
  if (plan.then) steps.push_back(NothingStep{*plan.then});
  return steps;
}

}  // namespace pelto::agent::plan
