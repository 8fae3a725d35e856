/*
 * Runs the agent's document session. Each tick asks the room again for the document while none is
 * held, waits for one event and passes it to handle_event. A document request is answered from the
 * held replica or from one of the others. A mutation is merged as a whole snapshot or as an
 * incremental change. After any change, the catalogue is refreshed when due and the held document
 * is looked at, and a settled instruction is decided and carried out through perform_plan.
 * run_document_session repeats this until `--once` is met or the give-up time passes with no
 * document.
 */
#include "apps/agent/session/driver.h"

#include <fmt/format.h>

#include "apps/agent/session/decision.h"
#include "apps/agent/session/instruction.h"
#include "apps/agent/session/perform.h"
#include "apps/agent/session/run.h"
#include "interfaces/actions/contract.h"
#include "interfaces/base/log.h"
#include "interfaces/docmodel/read.h"

namespace pelto::agent {
namespace {

constexpr std::string_view kTarget = "agent::session";

// Copies the body region's blocks, and only those, into views of id, kind and text;
// find_instruction and decide both read the document in this form.
std::vector<BlockView> body_blocks(const model::Snapshot& snapshot) {
  const auto& body = snapshot.region(model::Region::Body).blocks;
  std::vector<BlockView> blocks;
  blocks.reserve(body.size());
  for (const auto& b : body) blocks.push_back({b.id, b.kind, b.text});
  return blocks;
}

// Whether a document holds a paragraph addressed to the agent, handled or not.
bool has_addressed_paragraph(const model::Snapshot& snapshot, std::string_view name) {
  return find_instruction(body_blocks(snapshot), name).has_value();
}
// A document the model cannot open counts as holding no addressed paragraph.
bool has_addressed_paragraph(const crdt::Document& doc, std::string_view name) {
  auto opened = model::open(doc);
  return opened && has_addressed_paragraph(model::materialize(doc, *opened), name);
}
// Like the overload above, a replica whose model does not open counts as holding none.
bool has_addressed_paragraph(Replica& replica, std::string_view name) {
  auto opened = open_model(replica);
  return opened && has_addressed_paragraph((*opened)->snapshot(), name);
}

// A request for the agent's own app and record gets a full snapshot of the held document on the
// connection's plain send. Otherwise the first other replica with the wanted app id is sent back
// on the sender's route. A request that matches neither goes unanswered.
void answer_document_request(SessionRecord& s, const collab::CollabEvent& event,
                             const collab::DocumentWanted& wanted) {
  if (wanted.app == s.settings.app && wanted.record == s.settings.record && s.document) {
    s.connection.send(collab::DocumentMutationMessage{
        collab::DocumentMutation{collab::DocumentMutation::Kind::snapshot, s.document->doc.save()}});
    return;
  }
  // An event without a sender has no route to answer on, so only the held document can be offered
  // to it.
  if (!event.sender) return;
  for (auto& replica : s.others) {
    if (replica.app->id != wanted.app) continue;
    s.connection.send_to_route(event.sender->route,
                               collab::DocumentMutationMessage{collab::DocumentMutation{
                                   collab::DocumentMutation::Kind::snapshot, replica.doc.save()}});
    return;
  }
}

// Returns whether a replica changed. With no held document, a snapshot that the model opens
// becomes the held document. Anything else is kept as a peer's state and reports no change. With a
// held document, absorb merges a snapshot that shares its history.
Result<bool> take_snapshot(SessionRecord& s, const collab::Bytes& bytes) {
  auto snapshot = LoadedSnapshot::load(bytes);
  if (!s.document) {
    if (snapshot.doc && model::open(*snapshot.doc)) {
      PELTO_TRY(auto replica, load_addressed_document(snapshot, s.actor), "take the addressed document");
      s.document = std::move(replica);
      log::info(kTarget, "received the document", {{"bytes", bytes.size()}});
      return true;
    }
    // A failure to keep the peer's state becomes this call's error, which merge_document_event
    // logs as a refusal rather than ending the session.
    PELTO_CHECK(peer_state(s.others, snapshot, s.actor), "take a peer's state");
    return false;
  }
  if (absorb(*s.document, snapshot)) return true;
  // A different history: it replaces the held document only when it, and not the held one, is
  // addressed to the agent.
  if (snapshot.doc && !has_addressed_paragraph(*s.document, s.settings.name) &&
      has_addressed_paragraph(*snapshot.doc, s.settings.name)) {
    const AppEntry* app = claim(*snapshot.doc);
    PELTO_TRY(auto replica, load_peer_snapshot(snapshot, app, s.actor), "take a different document");
    s.document = std::move(replica);
    log::info(kTarget,
              fmt::format("took a different document: this is the one addressed to {}", s.settings.name),
              {{"bytes", bytes.size()}});
    return true;
  }
  PELTO_CHECK(peer_state(s.others, snapshot, s.actor), "take a peer's state");
  return false;
}

// An incremental change is offered first to the held document and then to each other replica in
// turn. The first replica that applies it stops the search. A change that no replica takes is
// dropped with false, not an error.
bool take_change(SessionRecord& s, const collab::Bytes& bytes) {
  if (s.document && apply_incremental(*s.document, bytes)) return true;
  for (auto& replica : s.others)
    if (apply_incremental(replica, bytes)) return true;
  return false;
}

// Whether the event changed a replica; an error is the reason it was refused.
Result<bool> take_mutation(SessionRecord& s, const collab::CollabEvent& event) {
  // A message that does not read as a mutation is an error here, which merge_document_event turns
  // into a refusal.
  PELTO_TRY(auto mutation, wire::mutation_of(event), "read a document mutation");
  if (mutation.kind == collab::DocumentMutation::Kind::snapshot) return take_snapshot(s, mutation.bytes);
  return take_change(s, mutation.bytes);
}

// Who sent an event, as the log names them.
std::string sender_of(const collab::CollabEvent& event) {
  return event.sender ? event.sender->connection_id : std::string("the broker");
}

// The catalogue is due when none has been fetched, or when the last fetch is at least
// kCatalogueAtMostEvery (1 s) old by the session clock. For example, after a fetch at 10.0 s, a
// change at 10.6 s does not refetch, but one at 11.0 s does.
bool catalogue_due(const SessionRecord& s, Clock::time_point now) {
  return !s.catalogue || now - s.catalogue->fetched_at >= kCatalogueAtMostEvery;
}

// A refusal or no answer keeps the previous catalogue and its instant; a new one is stamped by the
// session's clock, since that clock tells when the next fetch is due.
Result<void> refresh_catalogue(SessionRecord& s, const SessionClock& now) {
  std::optional<ActionCatalogue> fetched;
  if (auto r = fetch_catalogue(s.connection, fetched); !r || !fetched) return r;
  fetched->fetched_at = now();
  s.catalogue = std::move(fetched);
  return {};
}

// Looks at the held document after a change: whether an instruction was taken up.
Result<bool> look_at_document(SessionRecord& s, const SessionClock& clock) {
  // The instant is read once, so the settle check uses the time before the model was opened.
  const Clock::time_point now = clock();
  PELTO_TRY(auto opened, open_model(*s.document), "open the document");
  auto instruction = s.instructions.addressed.first(*opened, take_body_changes(*s.document), s.settings.name);
  log::debug(kTarget, "the document changed",
             {{"blocks", opened->snapshot().body().blocks.size()},
              {"heads", s.document->doc.heads().size()},
              {"block", instruction ? std::optional<std::string>(instruction->block_id) : std::nullopt},
              {"asked", instruction ? std::optional<std::string>(instruction->request) : std::nullopt}});
  // Answers whether a block id is still in the body by its position in the opened model. This lets
  // take_up_now drop pending entries of blocks that went away without walking every block.
  auto shows = [&](std::string_view id) {
    return opened->position(model::Region::Body, std::string(id)).has_value();
  };
  // No instruction, or one that is unsettled or already handled, is not an error: nothing is
  // carried out.
  if (!instruction || !take_up_now(s.instructions, *instruction, shows, s.settings.settle, now))
    return false;
  // The body views and the offers are built only once an instruction is to be taken up.
  auto blocks = body_blocks(opened->snapshot());
  RunRecord run = new_run(instruction->block_id, instruction->request);
  auto offers = collect_offers(s, run_context(s.settings, run));
  auto decision = decide({*instruction, blocks, offers, s.settings, s.model ? &*s.model : nullptr});
  log_decision(*instruction, offers, decision);
  // The decision's text is recorded on the run before its steps are performed.
  run.decision = decision_text(decision);
  RunDesk desk{s, s.registry, s.blobs, s.pace_sleep, clock};
  // A failure here, like a failure to open the model, reaches handle_event as an error and is
  // logged there as a warning; the session goes on.
  PELTO_TRY([[maybe_unused]] auto ended, perform_plan(desk, run, decision.steps, offers),
            "carry out the instruction");
  return true;
}

}  // namespace

std::string give_up_message(const Settings& settings) {
  // A missing record is spelled out, because the broker matches on it too.
  std::string record = settings.record ? "record " + actions::debug_quote(*settings.record)
                                       : "no record (an untitled document)";
  return fmt::format(
      "no participant answered with a document in {}s. Announced app={} room={} and {}. The broker "
      "matches all three and drops what does not match, so if the app has a file open its record is "
      "`file:<path>` and this agent must be given the same one with --record.",
      settings.await_document.seconds, settings.app, room_text(settings.room), record);
}

bool merge_document_event(SessionRecord& s, const collab::CollabEvent& event) {
  // What a participant sends is input: a mutation the agent cannot take is refused, and only the
  // agent's own failures end the session.
  auto taken = take_mutation(s, event);
  if (!taken) {
    log::warn(kTarget, "refused a document event",
              {{"from", sender_of(event)}, {"reason", taken.error().display()}});
    return false;
  }
  return *taken;
}

Result<TickOutcome> tick(SessionRecord& s, const SessionClock& now) {
  TickOutcome outcome;
  // The agent asks again only while no document is held, at most every kAskAgainEvery (750 ms) by
  // the session clock. last_ask takes a second reading of that clock.
  if (!s.document && now() - s.last_ask >= kAskAgainEvery) {
    s.connection.ask_for_document();
    s.last_ask = now();
    log::debug(kTarget, "asked the room for the document again");
  }
  // Waits up to kTickWait. An error here comes from the connection and ends the session; no event
  // gives an outcome with both flags false.
  PELTO_TRY(auto event, s.connection.next_event(kTickWait), "wait for the room");
  if (!event) return outcome;
  return handle_event(s, *event, now);
}

Result<TickOutcome> handle_event(SessionRecord& s, const collab::CollabEvent& event,
                                 const SessionClock& now) {
  TickOutcome outcome;
  if (const auto* wanted = event.get<collab::DocumentWanted>()) {
    answer_document_request(s, event, *wanted);
    return outcome;
  }
  // Only a mutation that changed some replica goes further; other events and refused mutations
  // report nothing.
  if (!event.is_document_mutation() || !merge_document_event(s, event)) return outcome;
  outcome.document_changed = true;

  // The catalogue is refreshed before the look, so the offers see it. This happens even when only
  // another replica changed, and a fetch error is returned from the tick.
  if (catalogue_due(s, now())) PELTO_CHECK(refresh_catalogue(s, now), "fetch the action catalogue");
  // A change to another replica while no document is held leaves nothing to look at.
  if (!s.document) return outcome;
  auto looked = look_at_document(s, now);
  // A failed look is logged with the sender of the change, and the tick succeeds, so a later
  // change can mend the document.
  if (!looked) {
    log::warn(kTarget,
              "the document no longer reads after a participant's change; waiting for one that mends it",
              {{"from", sender_of(event)}, {"reason", looked.error().display()}});
    return outcome;
  }
  outcome.instruction_carried_out = *looked;
  return outcome;
}

// The give-up time is counted from the first clock reading and checked only while no document is
// held; a zero wait never gives up. For example, with 10 s and no document by 10 s, the session
// fails with give_up_message. Without `--once`, only an error ends the loop.
Result<void> run_document_session(SessionRecord& s, const SessionClock& now) {
  const auto start = now();
  const auto give_up = s.settings.await_document.to_chrono();
  for (;;) {
    PELTO_TRY(auto outcome, tick(s, now), "run the document session");
    if (outcome.instruction_carried_out && s.settings.once) return {};
    if (!s.document && !s.settings.await_document.is_zero() && now() - start >= give_up)
      return fail(give_up_message(s.settings));
  }
}

}  // namespace pelto::agent
