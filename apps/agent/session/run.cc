/*
 * Makes run records and the action context of a run, and writes a finished run into the held
 * document's run history. record_run sets the agent's actor, saves the heads, adds the history
 * entry, stamps a commit over the change since those heads, and publishes it. It then clears every
 * replica's run context, whether recording succeeded or not.
 */
#include "apps/agent/session/run.h"

#include <thread>

#include "apps/agent/session/texts.h"
#include "interfaces/ui/run_history.h"

namespace pelto::agent {

RunRecord new_run(std::string block_id, std::string request, std::optional<std::string> decision,
                  std::optional<std::string> assigned_by) {
  // Block "p12" gives the prefix followed by "p12", so each instruction block names exactly one
  // run.
  std::string run_id = std::string(texts::kRunIdPrefix) + block_id;
  return RunRecord{std::move(run_id), std::move(block_id), std::move(request),
                   decision ? std::move(*decision) : std::string(texts::kNoDecision), std::move(assigned_by)};
}

actions::ActionContext run_context(const Settings& settings, const RunRecord& run) {
  actions::ActionContext context;
  context.action_label = std::string(texts::kRunActionLabel);
  // Without a record setting, the fallback text names the resource.
  const std::string document = settings.record ? *settings.record : std::string(texts::kNoRecordResource);
  context.resource = actions::ActionResource{document, std::string(texts::kDocumentKind), document};
  context.app = actions::ActionApp{settings.app, std::string(texts::kAgentAppLabel)};
  context.group = actions::ActionGroup{run.run_id, run.request, std::string(texts::kRunGroupKind)};
  // with_facet returns the context with an added assigned-by facet; without an assigner the
  // context has no facet.
  if (run.assigned_by) return context.with_facet({std::string(texts::kAssignedByFacet), *run.assigned_by});
  return context;
}

void sleep_for_real(std::chrono::nanoseconds pause) { std::this_thread::sleep_for(pause); }

void publish_change(SessionRecord& session, std::vector<uint8_t> bytes) {
  session.connection.send(collab::DocumentMutationMessage{
      collab::DocumentMutation{collab::DocumentMutation::Kind::change, std::move(bytes)}});
}

Result<void> record_run(SessionRecord& session, const RunRecord& run, std::string_view outcome) {
  auto clear_contexts = [&] {
    if (session.document) session.document->run_context.reset();
    for (auto& replica : session.others) replica.run_context.reset();
  };
  // The contexts are cleared even on this failure, so no stale run context outlives the run.
  if (!session.document) {
    clear_contexts();
    return fail(std::string(texts::kNoDocument));
  }
  Replica& replica = *session.document;
  // The actor is set only when it differs, so the history entry is attributed to the agent.
  if (replica.doc.actor() != session.actor) replica.doc.set_actor(session.actor);
  // The heads saved here limit the stamped commit to the history entry alone.
  const auto heads_before = replica.doc.heads();
  auto recorded = ui::record_run_with_details(
      replica.doc, ui::RunDetails{run.run_id, run.request, run.decision, run.assigned_by, session.actor.hex(),
                                  std::string(outcome)});
  if (recorded) {
    // Nothing is published when recording fails or stamp_commit yields no change.
    if (auto change = stamp_commit(replica, texts::kRecordRunMessage, texts::kRecordRunMessage, heads_before))
      publish_change(session, std::move(change->bytes));
  }
  // Cleared after the commit is stamped, so that commit can still carry the context.
  clear_contexts();
  return recorded;
}

}  // namespace pelto::agent
