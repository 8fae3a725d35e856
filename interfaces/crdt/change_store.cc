#include "interfaces/crdt/change_store.h"

#include <algorithm>

#include "interfaces/crdt/op_body.h"

namespace pelto::crdt {

using codec::Reader;
using codec::Writer;

namespace {

// Ids as the document numbers them: the store never leaves the document it belongs to.
void put_id(Writer& w, const OpId& id) {
  w.uleb(id.counter);
  if (id.counter) w.uleb(id.actor);
}

struct StoreFieldWriter {
  Writer& w;
  void kind(uint8_t k) { w.byte(k); }
  void object(const OpId& id) { put_id(w, id); }
  void key(std::string_view k) { w.str(k); }
  void elem(const OpId& id) { put_id(w, id); }
  void len(uint64_t n) { w.uleb(n); }
  void pred(const std::vector<OpId>& pred) {
    w.uleb(pred.size());
    for (auto& p : pred) put_id(w, p);
  }
  void value(const OpValue& v) { format::write_value(w, v); }
  void text(std::string_view utf8) { w.str(utf8); }
  void mark_byte(uint8_t b) { w.byte(b); }
};

struct StoreFieldReader {
  Reader& r;
  Result<OpId> id() {
    PELTO_TRY(uint64_t ctr, r.uleb(), "counter");
    if (!ctr) return OpId{};
    PELTO_TRY(uint64_t actor, r.uleb(), "actor");
    return OpId{ctr, static_cast<uint32_t>(actor)};
  }
  Result<uint8_t> kind() { return r.byte(); }
  Result<OpId> object() { return id(); }
  Result<std::string> key() { return r.str(); }
  Result<OpId> elem() { return id(); }
  Result<uint64_t> len() { return r.uleb(); }
  Result<std::vector<OpId>> pred() {
    PELTO_TRY(uint64_t n, r.uleb(), "pred count");
    std::vector<OpId> out;
    out.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      PELTO_TRY(OpId p, id(), "pred");
      out.push_back(p);
    }
    return out;
  }
  Result<OpValue> value() { return format::read_value(r); }
  Result<std::span<const uint8_t>> text() { return r.prefixed(); }
  Result<uint8_t> mark_byte() { return r.byte(); }
};

// Down to what a load read and an eighth more, when it was reserved for far more.
template <class T>
void trim_after_load(std::vector<T>& v) {
  const size_t want = v.size() + v.size() / 8;
  if (v.capacity() <= 2 * want + 64) return;
  std::vector<T> kept;
  kept.reserve(want);
  kept.assign(v.begin(), v.end());
  v.swap(kept);
}

}  // namespace

void ChangeStore::push(const Change& c) {
  thread_local std::vector<uint32_t> positions;
  positions.clear();
  for (auto& d : c.deps) positions.push_back(static_cast<uint32_t>(*find(d)));
  push_record(c, positions);
  index_.push(c.hash);
}

void ChangeStore::push_unhashed(const Change& c, std::span<const uint32_t> dep_positions) {
  push_record(c, dep_positions);
  if (dep_positions.size() > 1) unsorted_deps_.push_back(entries_.back().run);
}

void ChangeStore::set_hashes(std::vector<ChangeHash> hashes) {
  index_.adopt(std::move(hashes));
  for (uint32_t r : unsorted_deps_) {
    auto first = deps_.begin() + runs_[r].deps_at;
    std::sort(first, first + static_cast<std::ptrdiff_t>(deps(runs_[r].first).size()),
              [&](uint32_t a, uint32_t b) { return index_.hash(a) < index_.hash(b); });
  }
  unsorted_deps_ = {};
  trim_after_load(deps_);
  // An eighth more, as the changes have: the first runs after a load do not move them all.
  runs_.reserve(runs_.size() + runs_.size() / 8);
}

void ChangeStore::reserve_for_load(size_t changes, size_t deps) {
  // The first changes that arrive after a load then do not move the whole history. Dependencies
  // are reserved for the most there can be, and set_hashes() trims them to those of the runs.
  // Runs grow as they come: room for one per change, mostly untouched, still measured half a MB
  // more at the peak of a small document's load.
  entries_.reserve(entries_.size() + changes + changes / 8);
  deps_.reserve(deps_.size() + deps + deps / 8);
}

bool ChangeStore::continues_run(const Change& c, std::span<const uint32_t> dep_positions,
                                int32_t& time_after_run) const {
  if (entries_.empty() || dep_positions.size() != 1) return false;
  const size_t last = entries_.size() - 1;
  const Run& run = runs_.back();
  if (dep_positions[0] != last || c.actor != run.actor || c.seq != seq(last) + 1 ||
      c.start_op != entries_[last].max_op + 1)
    return false;
  int64_t after;
  if (__builtin_sub_overflow(c.time_ms, run.time_ms, &after) || after < INT32_MIN || after > INT32_MAX)
    return false;
  time_after_run = static_cast<int32_t>(after);
  return true;
}

void ChangeStore::push_record(const Change& c, std::span<const uint32_t> dep_positions) {
  Entry e;
  e.max_op = c.max_op();
  if (continues_run(c, dep_positions, e.time_after_run)) {
    e.run = static_cast<uint32_t>(runs_.size() - 1);
  } else {
    Run run;
    run.start_op = c.start_op;
    run.time_ms = c.time_ms;
    run.first = static_cast<uint32_t>(entries_.size());
    run.actor = c.actor;
    run.seq = static_cast<uint32_t>(c.seq);
    run.deps_at = static_cast<uint32_t>(deps_.size());
    deps_.insert(deps_.end(), dep_positions.begin(), dep_positions.end());
    e.run = static_cast<uint32_t>(runs_.size());
    runs_.push_back(run);
  }
  if (c.message) messages_.emplace_back(static_cast<uint32_t>(entries_.size()), *c.message);
  Writer w;
  w.out().swap(ops_);
  StoreFieldWriter fields{w};
  for (auto& op : c.ops) format::write_op(fields, op);
  ops_ = w.take();
  e.ops_end = ops_.size();
  entries_.push_back(e);
}

void ChangeStore::truncate(size_t n) {
  if (n >= entries_.size()) return;
  ops_.resize(ops_begin(n));
  // The runs that start at n or later go; one that n splits keeps its changes before n.
  size_t keep_runs = entries_[n].run + (runs_[entries_[n].run].first < n ? 1 : 0);
  if (keep_runs < runs_.size()) {
    deps_.resize(runs_[keep_runs].deps_at);
    runs_.resize(keep_runs);
  }
  while (!messages_.empty() && messages_.back().first >= n) messages_.pop_back();
  entries_.resize(n);
  index_.truncate(n);
}

void ChangeStore::reserve(size_t n) {
  // Geometric, since a reserve comes with every incoming message.
  if (n > entries_.capacity()) entries_.reserve(std::max(n, entries_.capacity() * 2));
  index_.reserve(n);
}

ChangeStore::OpCursor::OpCursor(const ChangeStore& s, size_t i) {
  size_t begin = s.ops_begin(i);
  r_ = Reader(std::span<const uint8_t>(s.ops_.data() + begin, s.entries_[i].ops_end - begin));
}

bool ChangeStore::OpCursor::next(Op& op) {
  if (r_.done()) return false;
  op.reset();
  StoreFieldReader fields{r_};
  // The store wrote these bytes itself.
  (void)format::read_op(fields, op);
  return true;
}

Change ChangeStore::at(size_t i) const {
  Change c;
  at(i, c);
  return c;
}

void ChangeStore::at(size_t i, Change& c) const {
  c.actor = actor(i);
  c.seq = seq(i);
  c.start_op = start_op(i);
  c.time_ms = time_ms(i);
  c.message = message(i);
  c.deps.clear();
  for (uint32_t d : deps(i)) c.deps.push_back(index_.hash(d));
  std::sort(c.deps.begin(), c.deps.end());
  c.ops.clear();
  OpCursor cur(*this, i);
  while (cur.next(c.ops.emplace_back())) {
  }
  c.ops.pop_back();
  c.hash = index_.hash(i);
}

}  // namespace pelto::crdt
