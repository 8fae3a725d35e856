#pragma once
// Internal state of a Document: the actor table, the op set, the history of changes in causal
// order with its hash index and heads, the pending change, and changes waiting for dependencies.
#include <memory>
#include <optional>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "interfaces/crdt/change.h"
#include "interfaces/crdt/change_store.h"
#include "interfaces/crdt/document.h"
#include "interfaces/crdt/op_set.h"
#include "interfaces/crdt/save_format.h"

namespace pelto::crdt {

struct HashOfHash {
  size_t operator()(const ChangeHash& h) const noexcept {
    size_t v;
    std::memcpy(&v, h.bytes.data(), sizeof v);
    return v;
  }
};

struct Document::Impl {
  ActorTable actors;
  std::unique_ptr<OpSet> ops = std::make_unique<OpSet>(&actors);
  uint32_t self = 0;
  ActorId self_id;

  ChangeStore history;                 // causal order, with its hash index
  std::vector<ChangeHash> heads;       // sorted
  std::vector<uint64_t> actor_seq;     // changes held per actor
  std::vector<uint64_t> actor_max_op;  // greatest op counter of each actor's changes
  uint64_t max_op = 0;
  size_t saved_upto = 0;  // history index where the next incremental save starts

  std::optional<Change> pending;
  uint64_t pending_epoch = 0;  // see Savepoint

  // Changes held back until their dependencies arrive, and for each missing dependency the
  // changes it holds back. Kept between ingests, so taking a change costs that change only.
  struct Waiting {
    std::unordered_map<ChangeHash, Change, HashOfHash> changes;
    std::unordered_map<ChangeHash, std::vector<ChangeHash>, HashOfHash> blocked_on;
    size_t bytes = 0;  // held_size() of every waiting change
  } waiting;

  const Object* find(const ObjId& obj) const {
    auto id = ops->to_op_id(obj);
    return id ? ops->object(*id) : nullptr;
  }
  uint64_t seq_of(uint32_t actor) const { return actor < actor_seq.size() ? actor_seq[actor] : 0; }

  // Applies a local operation into the pending change (opened on first use); returns its id.
  Result<OpId> local(Op op);
  std::optional<ChangeHash> commit(CommitOptions options);
  size_t rollback();
  Result<size_t> rollback_to(const Savepoint& point);

  // Records a change whose operations are already applied.
  void record(const Change& change);
  // Replays the whole history into a fresh op set.
  void rebuild();
  // Checks and applies a remote change whose dependencies are all held; `change` is moved into
  // the history on success and left as it was on failure.
  Result<void> apply_remote(Change& change);
  // Takes changes from outside: duplicates ignored, the unready wait (within kMaxWaitingChanges
  // and kMaxWaitingBytes); all or nothing.
  Result<IncrementalReport> ingest(std::vector<Change> incoming);

  // Checks and applies a change of a saved document read into this document, which holds exactly
  // the changes before it; its dependencies are at `deps`, its hash is set later (ChangeStore::
  // push_unhashed). False when it does not fit (the document is then unusable).
  bool apply_loaded(const Change& change, std::span<const uint32_t> deps);

  // Reads a saved document's body into this empty document, building its texts at once; false
  // when its changes must be applied one by one instead (the document is then unusable).
  Result<bool> load_saved(std::span<const uint8_t> body, size_t input_size);

  // Changes in the order save() writes them.
  format::SaveOrder canonical_order() const;
};

// Memory a change holds, as counted against kMaxWaitingBytes.
size_t held_size(const Change& change);

// Copies a change from one document's actor table into another's.
Change translate(const Change& c, const ActorTable& from, ActorTable& to);

}  // namespace pelto::crdt
