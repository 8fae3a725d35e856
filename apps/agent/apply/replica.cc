/*
 * Builds replicas from the room's snapshots and changes, keeps each one's document-model view in
 * step, and closes the agent's edits into commits. take_as_agent and absorb are the two ways room
 * state enters a replica, and both end by dropping the pending incremental save. open_model writes
 * the view and view_changes that current_view reads, and take_body_changes drains what open_model
 * accumulated. stamp_commit expects heads captured before the action it follows.
 */
#include "apps/agent/apply/replica.h"

#include <utility>

#include "interfaces/base/log.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::agent {
namespace {

constexpr std::string_view kTarget = "agent::apply";

// The loaded document made the agent's: its actor, and nothing of the room's history pending to be
// sent back.
Result<crdt::Document> take_as_agent(LoadedSnapshot& snapshot, const crdt::ActorId& actor) {
  if (!snapshot.doc) return fail(snapshot.doc.error());
  crdt::Document doc = std::move(*snapshot.doc);
  // Leaves an error in the snapshot so any later step that reads its document fails instead of
  // using a moved-from one.
  snapshot.doc = fail("the snapshot was taken as a replica");
  doc.set_actor(actor);
  doc.discard_pending_incremental();
  return doc;
}

}  // namespace

Result<Replica> load_addressed_document(LoadedSnapshot& snapshot, const crdt::ActorId& actor) {
  // Claims before taking, so on an unclaimed document the snapshot still holds its loaded
  // document.
  const AppEntry* app = snapshot.doc ? claim(*snapshot.doc) : nullptr;
  if (app == nullptr) return fail("no app the agent speaks to claims this document");
  PELTO_TRY(auto doc, take_as_agent(snapshot, actor), "load the document snapshot");
  return Replica{std::move(doc), app, std::nullopt, std::nullopt};
}

Result<Replica> load_addressed_document(Bytes bytes, const crdt::ActorId& actor) {
  auto snapshot = LoadedSnapshot::load(bytes);
  return load_addressed_document(snapshot, actor);
}

Result<Replica> load_peer_snapshot(LoadedSnapshot& snapshot, const AppEntry* app,
                                   const crdt::ActorId& actor) {
  PELTO_TRY(auto doc, take_as_agent(snapshot, actor), "load a peer snapshot");
  return Replica{std::move(doc), app, std::nullopt, std::nullopt};
}

Result<void> absorb(Replica& replica, LoadedSnapshot& snapshot) {
  if (!snapshot.doc) return fail(std::move(snapshot.doc.error()).context("load the snapshot"));
  // Only a document of the replica's own application may merge into it.
  if (replica.app == nullptr || !replica.app->claims(*snapshot.doc))
    return fail("the snapshot is not a document of the replica's application");
  // A document created apart is another document, even with the same text: it must not merge.
  PELTO_CHECK(model::same_document(replica.doc, *snapshot.doc), "merge the snapshot");
  PELTO_CHECK(replica.doc.merge(*snapshot.doc), "merge the snapshot");
  replica.doc.discard_pending_incremental();
  return {};
}

bool absorb_snapshot(Replica& replica, Bytes bytes) {
  auto snapshot = LoadedSnapshot::load(bytes);
  return absorb(replica, snapshot).has_value();
}

bool apply_incremental(Replica& replica, Bytes bytes) {
  // Read apart first to see what it depends on; the replica's actor spares drawing a random one.
  crdt::Document decoded(replica.doc.actor());
  if (!decoded.load_incremental(bytes)) return false;
  // A change missing a dependency would sit waiting inside the replica; refusing it keeps the
  // replica untouched until its dependency arrives first.
  for (const auto& dep : decoded.get_missing_deps())
    if (!replica.doc.get_change_meta(dep)) return false;
  auto before = replica.doc.heads();
  if (!replica.doc.load_incremental(bytes)) return false;
  replica.doc.discard_pending_incremental();
  // Unchanged heads mean the change was already held, so a repeat delivery returns false.
  return replica.doc.heads() != before;
}

Result<void> peer_state(std::vector<Replica>& others, LoadedSnapshot& snapshot, const crdt::ActorId& actor) {
  const AppEntry* app = snapshot.doc ? claim(*snapshot.doc) : nullptr;
  const size_t bytes = snapshot.bytes.size();
  if (app == nullptr) {
    log::debug(kTarget, "ignored a peer's state: no app here claims it", {{"bytes", bytes}});
    return {};
  }
  for (auto& replica : others) {
    if (replica.app != app) continue;
    // A failed merge only warns: the room's state for this application goes unseen, but the call
    // still succeeds.
    if (auto merged = absorb(replica, snapshot); !merged) {
      log::warn(kTarget,
                "this app's own state would not merge into the replica held for it, so the agent "
                "cannot see what the room is doing there: " +
                    merged.error().display(),
                {{"app", app->id}, {"bytes", bytes}});
    }
    // One replica per application: the first match ends the loop.
    return {};
  }
  PELTO_TRY(auto replica, load_peer_snapshot(snapshot, app, actor), "take a second application's document");
  others.push_back(std::move(replica));
  log::info(kTarget, "a second application's document joined the room", {{"app", app->id}, {"bytes", bytes}});
  return {};
}

Result<void> peer_state(std::vector<Replica>& others, Bytes bytes, const crdt::ActorId& actor) {
  auto snapshot = LoadedSnapshot::load(bytes);
  return peer_state(others, snapshot, actor);
}

void BodyChanges::add(const model::RefreshReport& report) {
  if (whole) return;
  constexpr auto body = static_cast<size_t>(model::Region::Body);
  // Example: 600 held plus a report of 600 more is 1200, over 1024, so the set is dropped and
  // whole is set, as the tests show.
  if (report.whole || blocks.size() + report.reread[body].size() > kMostBodyChanges) {
    *this = BodyChanges{};
    return;
  }
  order = order || report.order_reread[body];
  blocks.insert(report.reread[body].begin(), report.reread[body].end());
}

Result<const model::LiveSnapshot*> open_model(Replica& replica) {
  // Cleared first so a failed open leaves no stale count behind and current_view reports nothing.
  replica.view_changes.reset();
  auto opened = model::open(replica.doc);
  if (!opened) return failf("the document has no folio schema: {}", opened.error().display());
  // An existing view refreshes only what changed, and its report accumulates in unseen for the
  // watcher; a new view starts with unseen at its whole default.
  if (replica.view)
    replica.view->unseen.add(replica.view->live.refresh(replica.doc, *opened));
  else
    replica.view.emplace(ModelView{model::LiveSnapshot(replica.doc, *opened), BodyChanges{}});
  // Recorded only with nothing pending; after an open with a write pending, current_view stays
  // null until a later open finds nothing pending.
  if (replica.doc.pending_ops() == 0) replica.view_changes = replica.doc.change_count();
  return &replica.view->live;
}

BodyChanges take_body_changes(Replica& replica) {
  if (!replica.view) return BodyChanges{};
  return std::exchange(replica.view->unseen, BodyChanges{.whole = false, .order = false, .blocks = {}});
}

const model::Snapshot* current_view(const Replica& replica) {
  // A change taken in or committed raises change_count, and an open write shows in pending_ops;
  // either makes the view stale. A rolled-back write leaves both as they were, so the view stays
  // current.
  if (!replica.view || replica.view_changes != replica.doc.change_count() || replica.doc.pending_ops() != 0)
    return nullptr;
  return &replica.view->live.snapshot();
}

std::optional<StampedChange> stamp_commit(Replica& replica, std::string_view message, std::string_view action,
                                          const std::vector<crdt::ChangeHash>& heads_before) {
  StampedChange change;
  // Pending ops mean the action left its transaction open, so it is closed here with the message
  // and run context.
  if (replica.doc.pending_ops() > 0) {
    history::commit_stamped_with_message(replica.doc, message, replica.run_context);
    change.stamped = true;
  } else if (replica.doc.heads() != heads_before) {
    log::warn(kTarget,
              "this action closed its own transaction before the commit could be stamped, so its "
              "change carries no wall clock",
              {{"action", action}});
  } else {
    return std::nullopt;
  }
  change.bytes = replica.doc.save_incremental();
  return change;
}

}  // namespace pelto::agent
