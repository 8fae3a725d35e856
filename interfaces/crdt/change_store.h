#pragma once
// A document's history held compactly: changes grouped in runs (an actor's consecutive changes,
// each depending on the one before), a run holding what its changes share and each change only
// its last counter, where its operations end and its time; dependencies as positions of earlier
// changes, kept only for a run's first change; the operations encoded back to back in one shared
// byte buffer (ids by document actor index); messages by position; the hash index beside them. A
// Change is built only where a caller needs one (sync, save, forks); replaying reads the
// operations in place.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "interfaces/crdt/change.h"
#include "interfaces/crdt/change_index.h"

namespace pelto::crdt {

class ChangeStore {
 public:
  size_t size() const { return entries_.size(); }
  // How many runs the changes form (see Run).
  size_t runs() const { return runs_.size(); }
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
    if (!entries_.empty() && index_.hash(entries_.size() - 1) == h) return entries_.size() - 1;
    return index_.find(h);
  }
  bool contains(const ChangeHash& h) const { return index_.contains(h); }
  const ChangeHash& hash(size_t i) const { return index_.hash(i); }
  uint32_t actor(size_t i) const { return run_of(i).actor; }
  uint64_t seq(size_t i) const { return uint64_t{run_of(i).seq} + (i - run_of(i).first); }
  uint64_t start_op(size_t i) const {
    const Run& run = run_of(i);
    return i == run.first ? run.start_op : entries_[i - 1].max_op + 1;
  }
  uint64_t max_op(size_t i) const { return entries_[i].max_op; }
  int64_t time_ms(size_t i) const { return run_of(i).time_ms + entries_[i].time_after_run; }
  std::optional<std::string> message(size_t i) const {
    // Few changes carry one.
    if (messages_.empty() || messages_.back().first < i) return std::nullopt;
    auto it = std::lower_bound(messages_.begin(), messages_.end(), i,
                               [](const auto& m, size_t at) { return m.first < at; });
    if (it == messages_.end() || it->first != i) return std::nullopt;
    return it->second;
  }

  // Positions of a change's dependencies, in the order of their hashes: those a run's first change
  // names, or the one change before it for the rest of the run.
  class DepList {
   public:
    // Reads by index, so it does not point into the list that made it.
    class iterator {
     public:
      using iterator_category = std::input_iterator_tag;
      using value_type = uint32_t;
      using difference_type = std::ptrdiff_t;
      using pointer = const uint32_t*;
      using reference = uint32_t;
      iterator() = default;
      iterator(const uint32_t* at, uint32_t one, size_t k) : at_(at), one_(one), k_(k) {}
      uint32_t operator*() const { return at_ ? at_[k_] : one_; }
      iterator& operator++() {
        ++k_;
        return *this;
      }
      iterator operator++(int) { return std::exchange(*this, iterator(at_, one_, k_ + 1)); }
      friend bool operator==(const iterator& a, const iterator& b) { return a.k_ == b.k_; }

     private:
      const uint32_t* at_ = nullptr;
      uint32_t one_ = 0;
      size_t k_ = 0;
    };
    DepList(const uint32_t* at, size_t n) : at_(at), n_(n) {}
    explicit DepList(uint32_t one) : one_(one), n_(1) {}
    iterator begin() const { return {at_, one_, 0}; }
    iterator end() const { return {at_, one_, n_}; }
    size_t size() const { return n_; }

   private:
    const uint32_t* at_ = nullptr;
    uint32_t one_ = 0;
    size_t n_ = 0;
  };
  DepList deps(size_t i) const {
    const uint32_t r = entries_[i].run;
    if (i != runs_[r].first) return DepList(static_cast<uint32_t>(i - 1));
    size_t end = r + 1 < runs_.size() ? runs_[r + 1].deps_at : deps_.size();
    return DepList(deps_.data() + runs_[r].deps_at, end - runs_[r].deps_at);
  }

  // The change at position i, built afresh (`into` keeps its vectors' memory).
  Change at(size_t i) const;
  void at(size_t i, Change& into) const;
  // Calls f(const Op&, OpId) for each operation of change i in order, reading each into one Op.
  template <class F>
  void for_each_op(size_t i, F&& f) const {
    Op op;
    OpCursor cur(*this, i);
    uint64_t ctr = start_op(i);
    const uint32_t author = actor(i);
    while (cur.next(op)) {
      f(static_cast<const Op&>(op), OpId{ctr, author});
      ctr += op.width();
    }
  }

 private:
  // A run: consecutive changes of one actor, each after the first numbered on from the one before
  // (seq and counters) and depending on it alone. A single-author history is one run, so what a
  // change holds on its own is one Entry.
  struct Run {
    uint64_t start_op = 0;  // of its first change
    int64_t time_ms = 0;    // of its first change
    uint32_t first = 0;     // position of its first change
    uint32_t actor = 0;
    uint32_t seq = 0;       // of its first change; seqs run on, so never beyond size()
    uint32_t deps_at = 0;   // its first change's dependencies, in deps_
  };
  struct Entry {
    uint64_t max_op = 0;
    uint64_t ops_end = 0;        // where its operations end in ops_; they start where the last change's end
    uint32_t run = 0;            // index in runs_
    int32_t time_after_run = 0;  // ms after its run's first change; a change beyond int32 starts a run
  };

  const Run& run_of(size_t i) const { return runs_[entries_[i].run]; }
  size_t ops_begin(size_t i) const { return i ? entries_[i - 1].ops_end : 0; }
  // Whether change c, depending on `dep_positions`, continues the last run; its time offset if so.
  bool continues_run(const Change& c, std::span<const uint32_t> dep_positions, int32_t& time_after_run) const;

  void push_record(const Change& c, std::span<const uint32_t> dep_positions);

  class OpCursor {
   public:
    OpCursor(const ChangeStore& s, size_t i);
    bool next(Op& op);

   private:
    codec::Reader r_;
  };

  std::vector<uint32_t> unsorted_deps_;  // runs whose first change, pushed unhashed, has several dependencies
  std::vector<Entry> entries_;
  std::vector<Run> runs_;
  std::vector<uint32_t> deps_;  // of the runs' first changes
  Bytes ops_;
  std::vector<std::pair<uint32_t, std::string>> messages_;  // by position, in order
  ChangeIndex index_;
};

}  // namespace pelto::crdt
