/*
 * Sends task-run status reports and asks the broker whether a run was cancelled. The query pumps
 * room events until the matching CancellationStatus arrives or the wait runs out. Every other
 * event it sees is kept and handed back to the connection for later readers.
 */
#include "apps/agent/session/task_status.h"

#include <optional>
#include <vector>

#include "apps/agent/session/pump.h"
#include "apps/agent/session/task_texts.h"

namespace pelto::agent {

void report_status(wire::RoomConnection& connection, std::string_view run_id, collab::TaskStatus status,
                   std::string text) {
  connection.send(collab::TaskRunStatus{std::string(run_id), status, std::move(text)});
}

Result<bool> run_cancelled(wire::RoomConnection& connection, std::string_view run_id, const SessionClock& now,
                           std::chrono::nanoseconds wait) {
  connection.send(collab::CancellationQuery{std::string(run_id)});
  std::optional<bool> cancelled;
  std::vector<collab::CollabEvent> held;
  // The deadline is fixed once, at now() plus wait, after the query is sent.
  auto pumped = pump_until(
      connection, now, now() + wait,
      [&](const collab::CollabEvent& event) {
        const auto* status = event.get<collab::CancellationStatus>();
        // A status for another run is ignored; the pump stops as soon as this run's answer sets
        // cancelled.
        if (status && status->run_id == run_id) cancelled = status->cancelled;
        return cancelled.has_value();
      },
      held);
  // Events are put back before the pump result is checked, so none are lost even when pumping
  // fails.
  connection.put_back(std::move(held));
  PELTO_CHECK(pumped, "wait for the task's cancellation status");
  if (!cancelled) return fail(std::string(task_texts::kCancellationUnanswered));
  return *cancelled;
}

}  // namespace pelto::agent
