#pragma once
// The task-run loop: waits for the task runs the broker addresses to the agent and carries each
// out against the broker's permission-filtered catalogue, one action at a time, reporting its
// status and how it ended back to the broker. Work is never inferred from room traffic here; the
// replicas are only kept in step with the document changes that arrive while a run waits.
#include <chrono>

#include "apps/agent/model/state.h"
#include "apps/agent/session/brokered.h"
#include "apps/agent/session/record.h"
#include "apps/agent/session/task_status.h"
#include "interfaces/base/error.h"
#include "interfaces/collab/messages.h"

namespace pelto::agent {

// How long the broker and the action host have; tests give shorter ones.
struct TaskWaits {
  BrokerWaits action;
  std::chrono::nanoseconds cancellation = kCancellationWait;
  std::chrono::nanoseconds after_cancel = std::chrono::seconds(10);
};

// What a run works with. Every wait is measured on `now`.
struct TaskDesk {
  SessionRecord& session;
  const model_planner::ModelState& model;
  SessionClock now = Clock::now;
  TaskWaits waits = {};
};

// Carries out one run to its end (completed, failed or cancelled, each reported). An error is the
// agent's own failure (its connection, or a broker that does not say whether the run was
// cancelled) and ends the loop.
Result<void> run_task(TaskDesk& desk, const collab::TaskRun& run);

// Waits up to 100 ms for one event; a task run is carried out, anything else is dropped. Whether a
// run was carried out.
Result<bool> task_tick(TaskDesk& desk);

// Logs that the agent waits, then ticks until the connection fails.
Result<void> run_task_loop(TaskDesk& desk);

}  // namespace pelto::agent
