/*
 * Carries out a plan for one instruction run, one step at a time, under one action context.
 * perform_plan stamps that context on every replica, refuses the whole sequence when
 * check_sequence fails, then passes each step to perform_step with the outcome of the step before
 * it, so later steps can bind content from it. A step either produces an outcome and the loop goes
 * on, or yields a reply, which end_with_reply writes into the instruction paragraph and records as
 * the run's outcome. Operations whose id has the broker prefix go to perform_brokered; other
 * operations run through their offer on a local replica, as a live edit when that replica is the
 * addressed document. After the last step the instruction paragraph is removed and the run is
 * recorded as done.
 */
#include "apps/agent/session/perform.h"

#include <fmt/format.h>

#include "apps/agent/apply/act.h"
#include "apps/agent/apply/replica_surface.h"
#include "apps/agent/catalogue/operation_id.h"
#include "apps/agent/plan/bind.h"
#include "apps/agent/plan/sequence.h"
#include "apps/agent/recipes/heading.h"
#include "apps/agent/recipes/run.h"
#include "apps/agent/session/edit.h"
#include "apps/agent/session/reply.h"
#include "apps/agent/session/texts.h"
#include "interfaces/base/log.h"

namespace pelto::agent {
namespace {

constexpr std::string_view kTarget = texts::kLogTarget;

// How one step ended: the run goes on with what it produced, or the agent answers and stops.
struct StepEnd {
  // Empty when the step finished without an outcome, as a recipe does; the next step is then
  // handed a null previous outcome.
  std::optional<actions::Outcome> produced;
  std::optional<std::string> reply;
};

// Any reply, even an empty string, makes perform_plan stop and write it into the paragraph.
StepEnd answer(std::string text) { return StepEnd{std::nullopt, std::move(text)}; }

// desk, run, catalogue and waits are borrowed from perform_plan's caller for the length of the
// run; the context is built once and reused by every step.
struct RunState {
  RunDesk& desk;
  const RunRecord& run;
  const catalogue::Catalogue& catalogue;
  const BrokerWaits& waits;
  actions::ActionContext context;
  const std::string& name() const { return desk.session.settings.name; }
};

// The replica of an application's document, the addressed document first.
Replica* replica_of(SessionRecord& session, std::string_view ns) {
  // The addressed document is checked before the others, so it wins when another replica has the
  // same namespace; replicas without an app are skipped.
  if (session.document && session.document->app && session.document->app->ns == ns) return &*session.document;
  for (auto& replica : session.others)
    if (replica.app && replica.app->ns == ns) return &replica;
  // perform_local turns a null result into a "not open here" reply.
  return nullptr;
}

// The block an operation on the document works on: its "block" argument, or the first part of its
// resource's instance ("word-processor.section:{block}", "word-processor.cell:{block}") when that
// names a block of the document. Nothing otherwise: the caret stays where it is.
CaretPlace caret_target(Replica& document, const actions::OperationDescriptor& descriptor,
                        const nlohmann::json& arguments) {
  // An explicit string "block" argument is used as it stands, without checking that the block
  // exists.
  if (arguments.is_object())
    if (auto it = arguments.find("block"); it != arguments.end() && it->is_string())
      return CaretPlace{it->get<std::string>(), 0};
  // The block is what lies between the first and second colons: "word-processor.section:b7:x"
  // gives "b7", and "word-processor.cell:b7" also gives "b7".
  const auto colon = descriptor.resource_id.find(':');
  if (colon == std::string::npos) return {};
  std::string instance = descriptor.resource_id.substr(colon + 1);
  instance = instance.substr(0, instance.find(':'));
  auto opened = open_model(document);
  // A model that cannot be opened, or a block that is not in the body, leaves the caret where it
  // is.
  if (!opened || !(*opened)->snapshot().body().find(instance)) return {};
  return CaretPlace{std::move(instance), 0};
}

Result<StepEnd> perform_local(RunState& state, const catalogue::Offer& offer, const plan::OperationStep& step,
                              const nlohmann::json& arguments) {
  SessionRecord& session = state.desk.session;
  Replica* replica = replica_of(session, offer.application);
  // Without a surface that has resources there is nothing to act on, so the step is answered
  // instead of failing the session.
  if (!replica || !replica->app->surface || !replica->app->surface->resources)
    return answer(reply::could_not(state.name(), texts::kNotOpenHere));
  // The view brought up to date first: the tree is read from it, not from the whole document.
  (void)open_model(*replica);
  const auto resources = surface_resources(*replica, state.context, state.desk.store);
  // The change message comes from the run's context when it has one, and from the action's label
  // otherwise.
  const std::string message = state.context.change_message().value_or(offer.descriptor.action_label);
  // The confirmation flag is set for every confirmation kind except NotRequired.
  ActRequest request{resources, offer.descriptor, arguments,
                     step.confirmation.kind != plan::GivenConfirmation::Kind::NotRequired, message};
  // The lambda captures request by reference, so it is only usable inside this function.
  auto act = [&](Replica& target) {
    return act_on_replica(target, session.actor, request, state.desk.registry);
  };

  std::optional<actions::Outcome> outcome;
  bool changed = false;
  // The pointer is compared, not the namespace: only the document replica itself goes through
  // perform_edit.
  if (session.document && replica == &*session.document) {
    // The addressed document: shown live, paced by the edit itself.
    Edit edit{offer.descriptor.action_label, caret_target(*replica, offer.descriptor, arguments), act,
              nullptr};
    PELTO_TRY(auto edited, perform_edit(state.desk, edit), fmt::format("perform {}", step.id));
    if (edited.kind == EditResult::Kind::refused)
      return answer(reply::could_not(state.name(), edited.message));
    // An outcome that reports replication counts as a change even when the edit itself reports
    // none.
    changed = edited.kind == EditResult::Kind::changed || edited.outcome.replicated;
    outcome = std::move(edited.outcome);
  } else {
    auto acted = act(*replica);
    if (!acted) {
      // Faults end the session as errors; every other failure is answered in the paragraph, and
      // the run stops.
      if (acted.error().is_fault())
        return fail(std::move(acted.error()).context(fmt::format("perform {}", step.id)));
      return answer(reply::could_not(state.name(), acted.error().message()));
    }
    // Changes to other replicas are not shown live, so their bytes are published to the room here.
    if (acted->change) publish_change(session, std::move(acted->change->bytes));
    changed = acted->change.has_value() || acted->outcome.replicated;
    outcome = std::move(acted->outcome);
    // A zero pace skips the sleep. The document branch gets its pacing from the edit.
    if (const auto pace = session.settings.pace; !pace.is_zero()) state.desk.sleep(pace.to_chrono());
  }
  // An operation that changes nothing stops the run rather than letting later steps build on it.
  if (!changed) {
    log::warn(kTarget, texts::kOperationChangedNothing, {{"id", step.id}});
    return answer(reply::could_not(state.name(), texts::kOperationChangedNothing));
  }
  log::info(kTarget, texts::kPerformedOperation, {{"id", step.id}});
  return StepEnd{std::move(outcome), std::nullopt};
}

Result<StepEnd> perform_operation(RunState& state, const plan::OperationStep& step,
                                  const actions::Outcome* previous) {
  // previous is null for the first step and after a step that produced nothing; a binding that
  // fails is answered, not treated as an error.
  auto arguments = plan::bind_content(step, previous);
  if (!arguments) return answer(reply::could_not(state.name(), arguments.error()));
  if (step.id.starts_with(catalogue::kBrokerIdPrefix)) {
    const std::string context = state.context.to_json().dump();
    auto done = perform_brokered(state.desk.session.connection, {step.id, *arguments, context},
                                 state.desk.now, state.waits);
    // Two levels of failure: the outer one means the wait itself failed (an "unobserved" reply),
    // the inner one means the operation reported a failure.
    if (!done) return answer(reply::unobserved(state.name(), done.error().display()));
    if (!*done) return answer(reply::could_not(state.name(), done->error().message()));
    return StepEnd{outcome_of_output(**done), std::nullopt};
  }
  const catalogue::Offer* offer = catalogue::find_offer(state.catalogue, step.id);
  // The offer can be missing from the catalogue by now, so the step is answered with the vanished
  // text.
  if (!offer) return answer(reply::could_not(state.name(), actions::kVanishedText));
  return perform_local(state, *offer, step, *arguments);
}

// A built-in word-processor recipe: its edits, computed one at a time from the document as it stands,
// each performed live and paced. An edit that is refused or changes nothing ends the recipe, so a
// recipe can never turn in place.
Result<StepEnd> perform_recipe(RunState& state, const plan::RecipeStep& step) {
  SessionRecord& session = state.desk.session;
  PELTO_TRY(auto run, recipes::RecipeRun::start(step.name, state.run.block_id, state.name()), "start the recipe");
  // The model is reopened on every pass, so each edit is computed from the document after the
  // previous edit.
  for (;;) {
    // Losing the document in the middle of a recipe is an error, not a reply.
    if (!session.document) return fail(std::string(texts::kNoDocument));
    PELTO_TRY(auto opened, open_model(*session.document), "read the document");
    auto next = run.next(opened->snapshot());
    if (auto* failed = std::get_if<recipes::RecipeFailed>(&next))
      return answer(reply::could_not(state.name(), failed->reason));
    if (auto* done = std::get_if<recipes::RecipeDone>(&next)) {
      if (done->sections) log::info(kTarget, recipes::kMadeDocumentLog, {{"sections", *done->sections}});
      if (done->reply) return answer(std::move(*done->reply));
      // A recipe that finishes without a reply produces no outcome for the next step.
      return StepEnd{};
    }
    auto& edit = std::get<recipes::RecipeEdit>(next);
    PELTO_TRY(auto edited, perform_word_processor_edit(state.desk, edit.action, edit.what),
              fmt::format("perform the {} recipe", step.name));
    if (edited.kind == EditResult::Kind::refused) return answer(reply::could_not(state.name(), edited.message));
    if (edited.kind == EditResult::Kind::no_change)
      return answer(reply::could_not(state.name(), texts::kOperationChangedNothing));
  }
}

Result<StepEnd> perform_step(RunState& state, const plan::PlannedStep& step,
                             const actions::Outcome* previous) {
  // A NothingStep only carries a text, which is answered with the "cannot" reply.
  if (const auto* nothing = std::get_if<plan::NothingStep>(&step))
    return answer(reply::cannot(state.name(), nothing->text));
  if (const auto* recipe = std::get_if<plan::RecipeStep>(&step)) return perform_recipe(state, *recipe);
  return perform_operation(state, std::get<plan::OperationStep>(step), previous);
}

// Answers in the instruction paragraph and records the run with the answer.
Result<std::string> end_with_reply(RunState& state, std::string text) {
  // A refused reply edit is not an error; the run is recorded with the text either way.
  PELTO_TRY(auto written, write_reply(state.desk, state.run, text), "reply");
  (void)written;
  // Recording comes after the reply is written, so the history holds the text that was written.
  PELTO_CHECK(record_run(state.desk.session, state.run, text), "record the run");
  return text;
}

// A model that cannot be opened counts as no paragraph.
bool paragraph_exists(Replica& replica, std::string_view block_id) {
  auto opened = open_model(replica);
  return opened && (*opened)->snapshot().body().find(block_id) != nullptr;
}

}  // namespace

Result<std::string> perform_plan(RunDesk& desk, const RunRecord& run,
                                 std::span<const plan::PlannedStep> steps,
                                 const catalogue::Catalogue& catalogue, const BrokerWaits& waits) {
  SessionRecord& session = desk.session;
  RunState state{desk, run, catalogue, waits, run_context(session.settings, run)};
  // The same JSON goes on every replica so that their commits carry the run; record_run clears it
  // again.
  const nlohmann::json stamped(state.context.to_json());
  if (session.document) session.document->run_context = stamped;
  for (auto& replica : session.others) replica.run_context = stamped;

  // The sequence is checked before any step runs, so a refused plan leaves the document untouched
  // except for the reply.
  if (auto checked = plan::check_sequence(steps); !checked) {
    log::warn(kTarget, texts::kRefusedWhole, {{"what", checked.error()}, {"steps", steps.size()}});
    return end_with_reply(state, reply::refused_whole(state.name(), checked.error()));
  }
  std::optional<actions::Outcome> previous;
  for (const auto& step : steps) {
    // Each step needs the addressed document, so losing it ends the session with an error.
    if (!session.document) return fail(std::string(texts::kNoDocument));
    PELTO_TRY(auto ended, perform_step(state, step, previous ? &*previous : nullptr), "perform a step");
    if (ended.reply) return end_with_reply(state, std::move(*ended.reply));
    previous = std::move(ended.produced);
  }
  // The paragraph is removed only if it still exists, since a step or another participant may
  // already have removed it.
  if (session.document && paragraph_exists(*session.document, run.block_id)) {
    namespace wp = word_processor;
    PELTO_TRY(
        auto removed,
        perform_word_processor_edit(desk, wp::WordProcessorAction{wp::act::RemoveBlocks{{run.block_id}}},
                                    texts::kRemoveInstructionEdit),
        "remove the instruction");
    (void)removed;
  }
  // A run that goes through every step is recorded with the done text, and that text is returned
  // as its outcome.
  PELTO_CHECK(record_run(session, run, texts::kRunDone), "record the run");
  return std::string(texts::kRunDone);
}

}  // namespace pelto::agent
