/*
 * Carries out one agent edit on the held replica with live signs for the room. perform_edit sends
 * ActionStarted with the document's run context, moves the caret to the edit's target and runs the
 * Edit's change function. On a change, it publishes the commit's bytes and moves the caret to the
 * inserted end. It then sends ActionFinished and sleeps for the pace. perform_word_processor_edit
 * builds that Edit from a word-processor action, whose outcome is sorted into changed, no change
 * or refused; only faults and a missing document are returned as errors.
 */
#include "apps/agent/session/edit.h"

#include <exception>

#include <fmt/format.h>

#include "apps/agent/session/texts.h"
#include "apps/word_processor/executor.h"
#include "apps/word_processor/surface.h"
#include "interfaces/actions/invocation.h"
#include "interfaces/base/log.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent {
namespace {

namespace wp = word_processor;
constexpr std::string_view kTarget = texts::kLogTarget;

// A place without a block leaves the caret where it is.
void show_caret(SessionRecord& session, const CaretPlace& place) {
  if (place.block.empty()) return;
  session.connection.send(collab::CaretPosition{session.settings.name, place.block, place.offset});
}

// A zero pace never sleeps. The sleep goes through the desk's function, so a session can pass one
// that does not block.
void keep_pace(RunDesk& desk) {
  const auto pace = desk.session.settings.pace;
  if (!pace.is_zero()) desk.sleep(pace.to_chrono());
}

// The block an action works on, as its context names it, and where in it the caret goes first.
CaretPlace target_of(const wp::WordProcessorAction& action) {
  CaretPlace place;
  for (const auto& facet : wp::edit_context(action).facets)
    if (facet.key == "block") {
      place.block = facet.value;
      break;
    }
  if (const auto* splice = std::get_if<wp::act::SpliceText>(&action)) place.offset = splice->at;
  return place;
}

// The end of the text an action inserted, found in the changed document.
std::optional<CaretPlace> inserted_end_of(const wp::WordProcessorAction& action, Replica& replica) {
  // For a splice, the end is `at` plus the inserted length in characters. For example, inserting
  // "abc" at 5 puts the caret at 8. For a new paragraph, the block right after `after` in the
  // changed body is taken as the new one, with the caret at the end of its text. Empty text, or
  // `after` being last or absent, gives no place.
  if (const auto* splice = std::get_if<wp::act::SpliceText>(&action)) {
    if (splice->ins.empty()) return std::nullopt;
    return CaretPlace{splice->block, splice->at + utf8::length(splice->ins)};
  }
  if (const auto* paragraph = std::get_if<wp::act::InsertParagraph>(&action)) {
    if (paragraph->text.empty()) return std::nullopt;
    auto opened = open_model(replica);
    if (!opened) return std::nullopt;
    const auto& blocks = (*opened)->snapshot().body().blocks;
    for (size_t i = 0; i + 1 < blocks.size(); ++i)
      if (blocks[i].id == paragraph->after)
        return CaretPlace{blocks[i + 1].id, utf8::length(paragraph->text)};
  }
  return std::nullopt;
}

// The executor on the replica as the agent, closed as one stamped commit.
std::expected<ActOutcome, actions::DoorError> apply_on_replica(Replica& replica, const crdt::ActorId& actor,
                                                               const wp::WordProcessorAction& action,
                                                               const blobstore::Store& store,
                                                               std::string_view what) {
  // The actor is set before the edit, so the commit is made as the agent.
  if (replica.doc.actor() != actor) replica.doc.set_actor(actor);
  // The heads taken before the edit let stamp_commit close just what this edit added. When it
  // yields no change, changed_document is false and perform_edit reports no change.
  const auto heads_before = replica.doc.heads();
  Result<void> applied;
  try {
    // The view is brought up to date with what changed since the last look, so the check reads no
    // more of the document than that.
    auto opened = open_model(replica);
    // When the model does not open, the executor is called without a current view.
    const pelto::model::Snapshot* current = opened ? current_view(replica) : nullptr;
    applied = current ? wp::apply(replica.doc, action, store, *current) : wp::apply(replica.doc, action, store);
  } catch (const std::exception& e) {
    // An exception from the executor becomes a fault, which perform_edit returns as an error.
    return std::unexpected(actions::DoorError::fault(Error(e.what())));
  }
  if (!applied) {
    // Only an error the executor marks as refused becomes a Refused door error, which is reported
    // as a result; every other error is a fault.
    if (applied.error().is_refused())
      return std::unexpected(
          actions::DoorError::of(actions::DoorError::Kind::Refused, applied.error().message()));
    return std::unexpected(actions::DoorError::fault(std::move(applied.error())));
  }
  ActOutcome acted;
  acted.change = stamp_commit(replica, what, wp::variant_name(action), heads_before);
  acted.outcome.changed_document = acted.change.has_value();
  return acted;
}

}  // namespace

Result<EditResult> perform_edit(RunDesk& desk, const Edit& edit) {
  SessionRecord& session = desk.session;
  // A fresh invocation id ties this action's ActionStarted to its ActionFinished.
  const auto invocation = actions::InvocationId::new_().to_string();
  std::string context;
  // With no held document or no run context, the announced context is empty.
  if (session.document && session.document->run_context) context = session.document->run_context->dump();
  session.connection.send(collab::ActionStarted{
      invocation, context, session.settings.name, std::string(texts::kDocumentResource),
      session.settings.record ? *session.settings.record : std::string(texts::kNoRecordLabel)});
  show_caret(session, edit.target);
  // ActionFinished is sent on every path, including both failures, so the room never sees this
  // action left open.
  auto finished = [&] { session.connection.send(collab::ActionFinished{invocation}); };
  // With no document, the start and finish are still announced before the failure is returned.
  if (!session.document) {
    finished();
    return fail(std::string(texts::kNoDocument));
  }
  Replica& replica = *session.document;

  auto acted = edit.change(replica);
  EditResult result;
  if (!acted) {
    if (acted.error().is_fault()) {
      finished();
      return fail(std::move(acted.error()).context(fmt::format("perform {}", edit.what)));
    }
    result.kind = EditResult::Kind::refused;
    result.message = acted.error().message();
    finished();
    log::warn(kTarget, fmt::format(fmt::runtime(texts::kEditRefused), edit.what),
              {{"block", edit.target.block}, {"reason", result.message}});
  } else if (!acted->change) {
    result.kind = EditResult::Kind::no_change;
    result.code = std::string(texts::kNoChangeCode);
    result.message = std::string(texts::kNoChangeMessage);
    result.outcome = std::move(acted->outcome);
    finished();
    log::warn(kTarget, fmt::format(fmt::runtime(texts::kEditChangedNothing), edit.what),
              {{"block", edit.target.block}});
  } else {
    result.outcome = std::move(acted->outcome);
    // The change goes to the room before the caret moves to the inserted end, which lies in the
    // text of that change.
    publish_change(session, std::move(acted->change->bytes));
    if (edit.inserted_end)
      if (auto end = edit.inserted_end(replica)) show_caret(session, *end);
    finished();
    log::info(kTarget, fmt::format(fmt::runtime(texts::kEditApplied), edit.what),
              {{"block", edit.target.block}});
  }
  // The pace is kept after a change, a no-change or a refusal; only the error paths above return
  // without it.
  keep_pace(desk);
  return result;
}

Result<EditResult> perform_word_processor_edit(RunDesk& desk, const wp::WordProcessorAction& action,
                                               std::string_view what) {
  const crdt::ActorId& actor = desk.session.actor;
  const blobstore::Store& store = desk.store;
  // The lambdas capture the action, actor, store and `what` by reference, which holds because
  // perform_edit runs them before this call returns.
  Edit edit{std::string(what), target_of(action),
            [&](Replica& replica) { return apply_on_replica(replica, actor, action, store, what); },
            [&](Replica& replica) { return inserted_end_of(action, replica); }};
  return perform_edit(desk, edit);
}

}  // namespace pelto::agent
