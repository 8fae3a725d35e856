/*
 * Chooses the actions of a task run: when the request asks for model planning, the model planner
 * runs under plan::kStepLimit and its plan is turned into task actions by plan::task_plan. If the
 * model yields no plan, its reason is logged and the keyword planner runs in ModelFallback mode.
 * Without model planning the keyword planner runs rules-only.
 */
#include "apps/agent/session/task_planning.h"

#include "apps/agent/keywords/task.h"
#include "apps/agent/model/planner.h"
#include "apps/agent/plan/read.h"
#include "apps/agent/session/task_texts.h"
#include "apps/agent/session/texts.h"
#include "interfaces/base/log.h"

namespace pelto::agent {
namespace {

using Planned = std::expected<std::vector<plan::TaskAction>, std::string>;

// Wraps the keyword planner's single action as a one-element list and passes its error text
// through unchanged.
Planned by_keywords(std::string_view text, const catalogue::Catalogue& catalogue,
                    keywords::TaskPlanner planner) {
  auto action = keywords::plan_task(text, catalogue, planner);
  if (!action) return std::unexpected(std::move(action.error()));
  return std::vector<plan::TaskAction>{std::move(*action)};
}

}  // namespace

Planned plan_task_run(const TaskRequest& request, const catalogue::Catalogue& catalogue,
                      const model_planner::ModelState& model, const SessionClock& now) {
  if (!request.model_planning) return by_keywords(request.text, catalogue, keywords::TaskPlanner::RulesOnly);
  auto planned = model_planner::plan(model, request.text, {}, catalogue, plan::kStepLimit, now);
  if (!planned) {
    log::info(texts::kLogTarget, task_texts::kModelFallback, {{"reason", model_planner::outcome_text(planned)}});
    return by_keywords(request.text, catalogue, keywords::TaskPlanner::ModelFallback);
  }
  // The model's plan is checked against the same title and catalogue, and that result is returned
  // as it stands.
  return plan::task_plan(*planned, request.text, catalogue);
}

}  // namespace pelto::agent
