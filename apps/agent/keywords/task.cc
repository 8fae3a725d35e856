/*
 * Plans a task run by matching its whole text as one clause against the offers alone, then handing
 * the chosen offer and its arguments to plan::validate_task for the final check.
 */
#include "apps/agent/keywords/task.h"

#include "apps/agent/keywords/match.h"
#include "apps/agent/keywords/texts.h"

namespace pelto::agent::keywords {

std::expected<plan::TaskAction, std::string> plan_task(std::string_view task_text,
                                                       const catalogue::Catalogue& catalogue,
                                                       TaskPlanner planner) {
  auto match = match_clause(task_text, offer_texts(catalogue));
  if (!match) {
    std::string_view prefix =
        planner == TaskPlanner::RulesOnly ? texts::kRulesOnlyMiss : texts::kModelFallbackMiss;
    // The refusal is the planner's prefix followed by the miss's debug form, e.g. Nothing or
    // Ambiguous([...]).
    return std::unexpected(std::string(prefix) + match.error().debug());
  }
  return plan::validate_task(*match->offer, match->arguments);
}

}  // namespace pelto::agent::keywords
