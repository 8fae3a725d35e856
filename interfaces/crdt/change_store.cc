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

}  // namespace

void ChangeStore::push(const Change& c) {
  const size_t deps_at = deps_.size();
  for (auto& d : c.deps) deps_.push_back(static_cast<uint32_t>(*find(d)));
  push_record(c, deps_at);
  index_.push(c.hash);
}

void ChangeStore::push_unhashed(const Change& c, std::span<const uint32_t> dep_positions) {
  const size_t deps_at = deps_.size();
  deps_.insert(deps_.end(), dep_positions.begin(), dep_positions.end());
  if (dep_positions.size() > 1) unsorted_deps_.push_back(static_cast<uint32_t>(recs_.size()));
  push_record(c, deps_at);
}

void ChangeStore::set_hashes(std::vector<ChangeHash> hashes) {
  index_.adopt(std::move(hashes));
  for (uint32_t i : unsorted_deps_) {
    auto first = deps_.begin() + recs_[i].deps_at;
    std::sort(first, first + static_cast<std::ptrdiff_t>(deps(i).size()),
              [&](uint32_t a, uint32_t b) { return index_.hash(a) < index_.hash(b); });
  }
  unsorted_deps_ = {};
}

void ChangeStore::reserve_for_load(size_t changes, size_t deps) {
  // The first changes that arrive after a load then do not move the whole history.
  recs_.reserve(recs_.size() + changes + changes / 8);
  deps_.reserve(deps_.size() + deps + deps / 8);
}

void ChangeStore::push_record(const Change& c, size_t deps_at) {
  Rec rec;
  rec.start_op = c.start_op;
  rec.max_op = c.max_op();
  rec.time_ms = c.time_ms;
  rec.ops_at = ops_.size();
  rec.actor = c.actor;
  rec.seq = static_cast<uint32_t>(c.seq);
  rec.deps_at = static_cast<uint32_t>(deps_at);
  if (c.message) {
    rec.message = static_cast<uint32_t>(messages_.size());
    messages_.push_back(*c.message);
  }
  Writer w;
  w.out().swap(ops_);
  StoreFieldWriter fields{w};
  for (auto& op : c.ops) format::write_op(fields, op);
  ops_ = w.take();
  recs_.push_back(rec);
}

void ChangeStore::truncate(size_t n) {
  if (n >= recs_.size()) return;
  const Rec& first = recs_[n];
  ops_.resize(first.ops_at);
  deps_.resize(first.deps_at);
  for (size_t i = n; i < recs_.size(); ++i)
    if (recs_[i].message != kNoMessage) {
      messages_.resize(recs_[i].message);
      break;
    }
  recs_.resize(n);
  index_.truncate(n);
}

void ChangeStore::reserve(size_t n) {
  // Geometric, since a reserve comes with every incoming message.
  if (n > recs_.capacity()) recs_.reserve(std::max(n, recs_.capacity() * 2));
  index_.reserve(n);
}

ChangeStore::OpCursor::OpCursor(const ChangeStore& s, size_t i) {
  size_t begin = s.recs_[i].ops_at;
  size_t end = i + 1 < s.recs_.size() ? s.recs_[i + 1].ops_at : s.ops_.size();
  r_ = Reader(std::span<const uint8_t>(s.ops_.data() + begin, end - begin));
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
  const Rec& rec = recs_[i];
  c.actor = rec.actor;
  c.seq = rec.seq;
  c.start_op = rec.start_op;
  c.time_ms = rec.time_ms;
  if (rec.message != kNoMessage)
    c.message = messages_[rec.message];
  else
    c.message.reset();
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
