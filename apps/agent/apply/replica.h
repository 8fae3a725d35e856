#pragma once
// Replicas of the room's documents: the addressed document and one per other application seen.
//
// Every replica carries the agent's actor (the UTF-8 bytes of its name), so all the agent's changes
// in every document carry the same actor. Changes that arrive from the room are merged with the
// pending incremental save discarded, so the room's own history is never sent back to it.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <unordered_set>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/agent/apply/app_table.h"
#include "interfaces/base/error.h"
#include "interfaces/crdt/document.h"
#include "interfaces/docmodel/live.h"
#include "interfaces/docmodel/read.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::agent {

// What a replica's view re-read of the body since its watcher last took it: the blocks read anew,
// or everything. Holds at most kMostBodyChanges ids; past that it says everything.
inline constexpr size_t kMostBodyChanges = 1024;
struct BodyChanges {
  bool whole = true;
  bool order = false;  // blocks came, went or moved
  std::unordered_set<std::string> blocks;

  void add(const pelto::model::RefreshReport& report);
};

// The materialized document model of a replica and what it re-read since its watcher last looked.
struct ModelView {
  pelto::model::LiveSnapshot live;
  BodyChanges unseen;  // a new view has re-read everything
};

struct Replica {
  crdt::Document doc;
  const AppEntry* app = nullptr;
  // The action context of the run in progress, stamped onto every commit the run makes.
  std::optional<nlohmann::json> run_context;
  // The materialized document model, kept in step by open_model (pelto::model: the agent has a
  // model namespace of its own, the planner's).
  std::optional<ModelView> view;
  // How many changes the document held when the view was last brought up to date with nothing
  // pending. Changes are only ever added, so while the count stands and nothing is pending the view
  // is still the document's.
  std::optional<size_t> view_changes{};
};

using Bytes = std::span<const uint8_t>;

// A whole snapshot from the room, loaded once for every step that reads it (a large document's
// history takes long to load and verify). The steps that make it a replica take the document.
struct LoadedSnapshot {
  Bytes bytes;
  Result<crdt::Document> doc;
  static LoadedSnapshot load(Bytes bytes) { return {bytes, crdt::Document::load(bytes)}; }
};

// The snapshot taken as the agent's document: claimed, loaded, given the agent's actor.
Result<Replica> load_addressed_document(LoadedSnapshot& snapshot, const crdt::ActorId& actor);
Result<Replica> load_addressed_document(Bytes bytes, const crdt::ActorId& actor);
// A snapshot loaded as a replica of the given application.
Result<Replica> load_peer_snapshot(LoadedSnapshot& snapshot, const AppEntry* app, const crdt::ActorId& actor);

// Merges a whole snapshot of the same application; false (replica untouched) when it does not
// load, is not that application's document, or does not merge.
bool absorb_snapshot(Replica& replica, Bytes bytes);
// The same, saying why it did not merge.
Result<void> absorb(Replica& replica, LoadedSnapshot& snapshot);
// Applies an incremental change; false (replica untouched) when it does not decode, depends on a
// change the replica lacks, or moves nothing.
bool apply_incremental(Replica& replica, Bytes bytes);

// A snapshot that is not the addressed document: merged into the replica of the application that
// claims it, or added as a new replica. Only loading a new replica can fail.
Result<void> peer_state(std::vector<Replica>& others, LoadedSnapshot& snapshot, const crdt::ActorId& actor);
Result<void> peer_state(std::vector<Replica>& others, Bytes bytes, const crdt::ActorId& actor);

// The document model of a replica, materialized. The replica keeps the materialization and each
// open re-reads only what changed since the last, so a keystroke costs one block, not the document.
Result<const pelto::model::LiveSnapshot*> open_model(Replica& replica);
// What the view re-read of the body since the last take (everything when there is no view yet);
// one watcher takes them.
BodyChanges take_body_changes(Replica& replica);
// The replica's view when it still shows the document as it stands (no change taken in and nothing
// written since open_model last brought it up to date), else nothing: the caller reads the document.
const pelto::model::Snapshot* current_view(const Replica& replica);

// After an action ran on a replica: closes its pending change as one stamped commit (with the
// message and the replica's run context) and takes the incremental save, which is the agent's
// change for the room. Nothing when the action changed nothing.
struct StampedChange {
  std::vector<uint8_t> bytes;
  bool stamped = false;  // false: the action closed its own transaction
};
std::optional<StampedChange> stamp_commit(Replica& replica, std::string_view message, std::string_view action,
                                          const std::vector<crdt::ChangeHash>& heads_before);

}  // namespace pelto::agent
