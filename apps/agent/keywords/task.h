#pragma once
// A task run's request matched by keywords: the whole text as one clause, which must name exactly
// one operation that an unattended task may perform. Recipes are never weighed: a task has no
// document to edit.
#include <expected>
#include <string>
#include <string_view>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/plan/task.h"

namespace pelto::agent::keywords {

// Whom the keyword planner stands in for, which its refusals name.
enum class TaskPlanner {
  RulesOnly,      // no model was asked
  ModelFallback,  // the model was asked and failed
};

// The task action, or the refusal reported to the broker.
std::expected<plan::TaskAction, std::string> plan_task(std::string_view task_text,
                                                       const catalogue::Catalogue& catalogue,
                                                       TaskPlanner planner);

}  // namespace pelto::agent::keywords
