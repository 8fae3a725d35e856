#pragma once
// A document's history held compactly: per change one fixed record, its dependencies as positions
// of earlier changes, its operations encoded back to back in one shared byte buffer (ids by
// document actor index), messages pooled; the hash index beside them. A Change is built only where
// a caller needs one (sync, save, forks); replaying reads the operations in place.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "interfaces/crdt/change.h"
#include "interfaces/crdt/change_index.h"

namespace pelto::crdt {

class ChangeStore {
 public:
  size_t size() const { return recs_.size(); }
  // Appends a change whose dependencies are all held.
  void push(const Change& c);
  // Appends a change whose hash is not known yet, to a store holding only such changes:
  // find(), contains() and hash() are not to be used until set_hashes() gives every change its
  // hash. prepare_unhashed() sizes the index for the changes pushed, before their hashes are
  // placed. `dep_positions` in any order.
  void prepare_unhashed(size_t n) { index_.prepare(n); }
  void push_unhashed(const Change& c, std::span<const uint32_t> dep_positions);
  // The hashes of the changes from position `from` to the end of `hashes`, ahead of set_hashes().
  void place_hashes(std::span<const ChangeHash> hashes, size_t from) { index_.place(hashes, from); }
  // The hashes of every change, in order, each placed already; each change's dependencies are
  // then put in hash order.
  void set_hashes(std::vector<ChangeHash> hashes);
  // Room for this many more changes and dependencies, and an eighth more for those that follow.
  void reserve_for_load(size_t changes, size_t deps);
  // Drops every change from position n on.
  void truncate(size_t n);
  void reserve(size_t n);

  std::optional<size_t> find(const ChangeHash& h) const {
    // Most changes depend on the change just before them.
    if (!recs_.empty() && index_.hash(recs_.size() - 1) == h) return recs_.size() - 1;
    return index_.find(h);
  }
  bool contains(const ChangeHash& h) const { return index_.contains(h); }
  const ChangeHash& hash(size_t i) const { return index_.hash(i); }
  uint32_t actor(size_t i) const { return recs_[i].actor; }
  uint64_t seq(size_t i) const { return recs_[i].seq; }
  uint64_t start_op(size_t i) const { return recs_[i].start_op; }
  uint64_t max_op(size_t i) const { return recs_[i].max_op; }
  int64_t time_ms(size_t i) const { return recs_[i].time_ms; }
  std::optional<std::string> message(size_t i) const {
    if (recs_[i].message == kNoMessage) return std::nullopt;
    return messages_[recs_[i].message];
  }
  // Positions of the change's dependencies, in the order of their hashes.
  std::span<const uint32_t> deps(size_t i) const {
    size_t end = i + 1 < recs_.size() ? recs_[i + 1].deps_at : deps_.size();
    return {deps_.data() + recs_[i].deps_at, end - recs_[i].deps_at};
  }

  // The change at position i, built afresh (`into` keeps its vectors' memory).
  Change at(size_t i) const;
  void at(size_t i, Change& into) const;
  // Calls f(const Op&, OpId) for each operation of change i in order, reading each into one Op.
  template <class F>
  void for_each_op(size_t i, F&& f) const {
    Op op;
    OpCursor cur(*this, i);
    uint64_t ctr = recs_[i].start_op;
    while (cur.next(op)) {
      f(static_cast<const Op&>(op), OpId{ctr, recs_[i].actor});
      ctr += op.width();
    }
  }

 private:
  struct Rec {
    uint64_t start_op = 0;
    uint64_t max_op = 0;
    int64_t time_ms = 0;
    uint64_t ops_at = 0;  // offset in ops_
    uint32_t actor = 0;
    uint32_t seq = 0;      // an actor's changes follow one another, so never beyond size()
    uint32_t deps_at = 0;  // offset in deps_
    uint32_t message = kNoMessage;
  };
  static constexpr uint32_t kNoMessage = UINT32_MAX;

  // Decodes the operations of one change from ops_.
  void push_record(const Change& c, size_t deps_at);

  class OpCursor {
   public:
    OpCursor(const ChangeStore& s, size_t i);
    bool next(Op& op);

   private:
    codec::Reader r_;
  };

  std::vector<uint32_t> unsorted_deps_;  // changes pushed unhashed with more than one dependency
  std::vector<Rec> recs_;
  std::vector<uint32_t> deps_;
  Bytes ops_;
  std::vector<std::string> messages_;
  ChangeIndex index_;
};

}  // namespace pelto::crdt
