/*
 * Waits for broker-addressed task runs and carries out each one. task_tick takes one event, and a
 * TaskRun in it starts a TaskRunner. The runner validates the envelope, reports accepted and then
 * working, refetches the catalogue, plans actions from the task title over the offers the
 * permission setting allows, and performs them through the broker one by one. Cancellation is
 * checked before planning and before each action. Every ending goes through end, which logs and
 * reports one final status. Refusals, planning failures and action failures become task statuses;
 * connection and catalogue errors are returned as errors.
 */
#include "apps/agent/session/task_loop.h"

#include <string>
#include <vector>

#include <fmt/format.h>

#include "apps/agent/catalogue/catalogue.h"
#include "apps/agent/catalogue/operation_id.h"
#include "apps/agent/session/task_envelope.h"
#include "apps/agent/session/task_planning.h"
#include "apps/agent/session/task_texts.h"
#include "apps/agent/session/texts.h"
#include "interfaces/base/log.h"

namespace pelto::agent {
namespace {

using collab::TaskStatus;
constexpr std::string_view kTarget = texts::kLogTarget;

// How one action ended, as the run reports it.
enum class ActionEnd { completed, failed, cancelled };

// text stays empty for a completed action; for the other endings it is the message reported as the
// final status.
struct ActionResult {
  ActionEnd end = ActionEnd::completed;
  std::string text;  // why it did not complete
};

class TaskRunner {
 public:
  // Holds references only, so the run and desk must outlive the runner, as they do in run_task.
  TaskRunner(TaskDesk& desk, const collab::TaskRun& run) : desk_(desk), s_(desk.session), run_(run) {}

  Result<void> carry_out() {
    auto context = validate_envelope(run_);
    if (!context) {
      log::warn(kTarget, task_texts::kRefusedMalformed,
                {{"run_id", run_.run_id}, {"message", context.error()}});
      // A malformed envelope is reported as failed without ever being accepted.
      return end(TaskStatus::failed, std::move(context.error()));
    }
    // Serialized once; every brokered action of this task carries the same context text.
    context_json_ = context->to_json().dump();
    report(TaskStatus::accepted);
    report(TaskStatus::working, std::string(task_texts::kReviewing));
    PELTO_CHECK(fetch_catalogue(s_.connection, s_.catalogue), "fetch the action catalogue");
    PELTO_TRY(auto cancelled, cancelled_now(), "check the task before planning");
    if (cancelled) return end(TaskStatus::cancelled, std::string(task_texts::kCancelledBeforePlanning));

    // With no catalogue the offers come from an empty list, and planning then gets nothing to
    // choose from.
    const auto offers = catalogue::task_catalogue(
        s_.catalogue ? std::span<const collab::CatalogueEntry>(s_.catalogue->entries)
                     : std::span<const collab::CatalogueEntry>(),
        s_.settings.permission);
    auto actions = plan_task_run({run_.title, run_.model_planning}, offers, desk_.model, desk_.now);
    if (!actions) return end(TaskStatus::failed, std::move(actions.error()));
    // A plan with no actions is a failure rather than an empty success.
    if (actions->empty()) return end(TaskStatus::failed, std::string(task_texts::kNoAction));

    const size_t n = actions->size();
    for (size_t i = 0; i < n; ++i) {
      PELTO_TRY(auto stop, cancelled_now(), "check the task before its next action");
      if (stop) return end(TaskStatus::cancelled, std::string(task_texts::kCancelledBeforeNext));
      const auto& action = (*actions)[i];
      // The counter is one-based: the second of three actions is reported with 2 and 3.
      report(TaskStatus::working,
             fmt::format(fmt::runtime(task_texts::kRunning), i + 1, n, action.action_label));
      PELTO_TRY(auto result, perform(action), "perform a task action");
      if (result.end == ActionEnd::cancelled)
        return end(TaskStatus::cancelled, std::string(task_texts::kCancelledDuring));
      if (result.end == ActionEnd::failed) return end(TaskStatus::failed, std::move(result.text));
    }
    // Reached only when every action completed; the count of actions goes into the final text.
    return end(TaskStatus::completed, fmt::format(fmt::runtime(task_texts::kCompleted), n));
  }

 private:
  void report(TaskStatus status, std::string text = {}) {
    report_status(s_.connection, run_.run_id, status, std::move(text));
  }
  Result<void> end(TaskStatus status, std::string text) {
    log::info(kTarget, task_texts::kRunEnded,
              {{"run_id", run_.run_id}, {"status", static_cast<int>(status)}, {"message", text}});
    report(status, std::move(text));
    // Always succeeds: the task's outcome travels in the reported status, not in the result.
    return {};
  }
  Result<bool> cancelled_now() {
    return run_cancelled(s_.connection, run_.run_id, desk_.now, desk_.waits.cancellation);
  }

  Result<ActionResult> perform(const plan::TaskAction& action) {
    const std::string id =
        catalogue::broker_operation_id(action.broker_room, action.resource_id, action.action_id);
    // While waiting, cancellation is polled, and document mutations are merged into the session
    // and count as handled; any other event is not handled here.
    BrokeredWatch watch{[this] { return cancelled_now(); }, desk_.waits.after_cancel,
                        [this](const collab::CollabEvent& event) {
                          if (!event.is_document_mutation()) return false;
                          merge_document_event(s_, event);
                          return true;
                        },
                        task_texts::kRequestUnanswered, task_texts::kOverdue};
    PELTO_TRY(auto outcome,
              perform_brokered(s_.connection, {id, action.arguments, context_json_}, desk_.now,
                               desk_.waits.action, watch),
              "wait for the action");
    ActionResult result;
    std::string_view ended = task_texts::kOutcomeCompleted;
    // A cancelled error ends the task as cancelled; every other error fails it with its message.
    // Timeouts are told apart only in the log.
    if (!outcome) {
      const auto& error = outcome.error();
      result.end = error.is_cancelled() ? ActionEnd::cancelled : ActionEnd::failed;
      result.text = error.is_cancelled() ? std::string(task_texts::kCancelledFromCenter) : error.message();
      ended = error.is_cancelled()   ? task_texts::kOutcomeCancelled
              : error.is_timed_out() ? task_texts::kOutcomeTimeout
                                     : task_texts::kOutcomeFailed;
    }
    log::info(
        kTarget, task_texts::kActionEnded,
        {{"run_id", run_.run_id}, {"id", id}, {"outcome", std::string(ended)}, {"message", result.text}});
    return result;
  }

  TaskDesk& desk_;
  SessionRecord& s_;
  const collab::TaskRun& run_;
  std::string context_json_;
};

}  // namespace

Result<void> run_task(TaskDesk& desk, const collab::TaskRun& run) {
  return TaskRunner(desk, run).carry_out();
}

Result<bool> task_tick(TaskDesk& desk) {
  PELTO_TRY(auto event, desk.session.connection.next_event(kTickWait), "wait for the broker");
  // A wait that yields nothing is not an error; the tick simply reports that no task ran.
  if (!event) return false;
  const auto* run = event->get<collab::TaskRun>();
  // Events other than task runs are dropped.
  if (!run) return false;
  PELTO_CHECK(run_task(desk, *run), "carry out a task run");
  return true;
}

Result<void> run_task_loop(TaskDesk& desk) {
  log::info(kTarget, task_texts::kWaiting, {{"agent", desk.session.settings.name}});
  // The loop never returns normally; only an error from a tick ends it.
  for (;;) PELTO_CHECK(task_tick(desk), "run broker-addressed tasks");
}

}  // namespace pelto::agent
