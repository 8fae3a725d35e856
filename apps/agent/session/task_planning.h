#pragma once
// Choosing what a task run performs: the model when the lease asks for it, else (or when the model
// yields no plan) the rules-only keyword planner; either way only broker-published actions that an
// unattended task may run.
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/model/state.h"
#include "apps/agent/plan/task.h"
#include "apps/agent/session/driver.h"

namespace pelto::agent {

struct TaskRequest {
  std::string_view text;  // the task's title
  bool model_planning = false;
};

// The actions in order, or the text the run fails with.
std::expected<std::vector<plan::TaskAction>, std::string> plan_task_run(const TaskRequest& request,
                                                                        const catalogue::Catalogue& catalogue,
                                                                        const model_planner::ModelState& model,
                                                                        const SessionClock& now);

}  // namespace pelto::agent
