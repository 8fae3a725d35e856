#include "interfaces/crdt/change.h"

#include <algorithm>
#include <memory>

#include <openssl/sha.h>

#include "interfaces/crdt/op_body.h"
#include "interfaces/crdt/scratch.h"

namespace pelto::crdt {

using codec::Reader;
using codec::Writer;

uint32_t ActorTable::intern(std::span<const uint8_t> actor) {
  if (auto it = index_.find(key_of(actor)); it != index_.end()) return it->second;
  uint32_t idx = static_cast<uint32_t>(actors_.size());
  // The new actor ranks after every actor bytewise before it; those after it move up one.
  uint32_t rank = 0;
  for (auto& a : actors_)
    if (std::ranges::lexicographical_compare(a, actor)) ++rank;
  for (auto& r : rank_)
    if (r >= rank) ++r;
  actors_.emplace_back(actor.begin(), actor.end());
  rank_.push_back(rank);
  index_.emplace(std::string(key_of(actor)), idx);
  return idx;
}

void ActorTable::truncate(size_t n) {
  while (actors_.size() > n) {
    uint32_t gone = rank_.back();
    index_.erase(index_.find(key_of(actors_.back())));
    actors_.pop_back();
    rank_.pop_back();
    for (auto& r : rank_)
      if (r > gone) --r;
  }
}

std::optional<uint32_t> ActorTable::find(std::span<const uint8_t> actor) const {
  auto it = index_.find(key_of(actor));
  if (it == index_.end()) return std::nullopt;
  return it->second;
}

namespace {

using format::ActorMap;

// An operation's fields one after another, as the change's hash covers them.
struct ChangeFieldWriter {
  Writer& w;
  const ActorMap& actors;
  void kind(uint8_t k) { w.byte(k); }
  void object(const OpId& id) { format::write_id(w, id, actors); }
  void key(std::string_view k) { w.str(k); }
  void elem(const OpId& id) { format::write_id(w, id, actors); }
  void len(uint64_t n) { w.uleb(n); }
  void pred(const std::vector<OpId>& pred) {
    w.uleb(pred.size());
    for (auto& p : pred) format::write_id(w, p, actors);
  }
  void value(const OpValue& v) { format::write_value(w, v); }
  void text(std::string_view utf8) { w.str(utf8); }
  void mark_byte(uint8_t b) { w.byte(b); }
};

struct ChangeFieldReader {
  Reader& r;
  const ActorMap& actors;
  Result<uint8_t> kind() { return r.byte(); }
  Result<OpId> object() { return format::read_id(r, actors); }
  Result<std::string> key() { return r.str(); }
  Result<OpId> elem() { return format::read_id(r, actors); }
  Result<uint64_t> len() { return r.uleb(); }
  Result<std::vector<OpId>> pred() {
    PELTO_TRY(uint64_t n, r.count(1), "pred count");
    std::vector<OpId> pred;
    pred.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      PELTO_TRY(OpId id, format::read_id(r, actors), "pred");
      if (id.is_null()) return fail("pred names no operation");
      pred.push_back(id);
    }
    return pred;
  }
  Result<OpValue> value() { return format::read_value(r); }
  Result<std::span<const uint8_t>> text() { return r.prefixed(); }
  Result<uint8_t> mark_byte() { return r.byte(); }
};

}  // namespace

Bytes encode_change(const Change& ch, const ActorTable& actors) {
  Writer w;
  w.out().reserve(64);
  write_change(w, ch, actors);
  return w.take();
}

void write_change(Writer& w, const Change& ch, const ActorTable& actors) {
  // Kept per thread: a change is encoded for every change loaded, sealed or sent. Only the entries
  // of the actors this change names are read, so what earlier changes left in `c.out` is harmless.
  thread_local std::vector<uint32_t> others;
  thread_local ActorMap c;
  others.clear();
  // Most operations name only their author, or the actor the one before named.
  for (auto& op : ch.ops)
    format::for_each_actor(op, [&](uint32_t a) {
      if (a != ch.actor && (others.empty() || others.back() != a)) others.push_back(a);
    });
  if (others.size() > 1) {
    std::sort(others.begin(), others.end(),
              [&](uint32_t a, uint32_t b) { return actors.bytes(a) < actors.bytes(b); });
    others.erase(std::unique(others.begin(), others.end()), others.end());
  }
  if (c.out.size() < actors.size()) c.out.resize(actors.size());
  c.out[ch.actor] = 0;
  for (size_t i = 0; i < others.size(); ++i) c.out[others[i]] = static_cast<uint32_t>(i + 1);

  w.bytes(actors.bytes(ch.actor));
  w.uleb(ch.seq);
  w.uleb(ch.start_op);
  w.sleb(ch.time_ms);
  w.byte(ch.message ? format::kHasMessage : format::kNoMessage);
  if (ch.message) w.str(*ch.message);
  w.uleb(ch.deps.size());
  for (auto& d : ch.deps) w.raw(d.bytes.data(), d.bytes.size());
  w.uleb(others.size());
  for (auto a : others) w.bytes(actors.bytes(a));
  w.uleb(ch.ops.size());
  ChangeFieldWriter fields{w, c};
  for (auto& op : ch.ops) format::write_op(fields, op);
  // A large change or table does not pin its memory to the thread.
  constexpr size_t kKeptEntries = kKeptScratchBytes / sizeof(uint32_t);
  if (others.capacity() > kKeptEntries) std::vector<uint32_t>().swap(others);
  if (c.out.capacity() > kKeptEntries) std::vector<uint32_t>().swap(c.out);
}

ChangeHash hash_bytes(std::span<const uint8_t> bytes) {
  // The digest's own context on the stack: the generic interface allocates, frees and wipes a
  // context per call, which costs a third as much again as hashing a typical change.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wdeprecated-declarations"
  ChangeHash h;
  SHA256_CTX ctx;
  SHA256_Init(&ctx);
  SHA256_Update(&ctx, bytes.data(), bytes.size());
  SHA256_Final(h.bytes.data(), &ctx);
#pragma GCC diagnostic pop
  return h;
}

void seal_change(Change& change, const ActorTable& actors) {
  thread_local ScratchWriters<1> scratch;
  ScratchLease encoded(scratch);
  write_change(encoded[0], change, actors);
  change.hash = hash_bytes(encoded[0].out());
}

Result<Change> decode_change(std::span<const uint8_t> body, ActorTable& actors) {
  Reader r(body);
  Change ch;
  PELTO_TRY(auto actor, r.prefixed(), "change actor");
  PELTO_TRY(ch.seq, r.uleb(), "seq");
  PELTO_TRY(ch.start_op, r.uleb(), "start op");
  PELTO_TRY(ch.time_ms, r.sleb(), "time");
  PELTO_TRY(uint8_t has_msg, r.byte(), "message flag");
  if (has_msg != format::kNoMessage && has_msg != format::kHasMessage) return fail("bad message flag");
  if (has_msg == format::kHasMessage) {
    PELTO_TRY(std::string m, r.str(), "message");
    ch.message = std::move(m);
  }
  PELTO_TRY(uint64_t ndeps, r.count(32), "dependency count");
  ch.deps.reserve(ndeps);
  for (uint64_t i = 0; i < ndeps; ++i) {
    PELTO_TRY(auto raw, r.raw(32), "dependency");
    ChangeHash h;
    std::copy(raw.begin(), raw.end(), h.bytes.begin());
    if (!ch.deps.empty() && !(ch.deps.back() < h)) return fail("dependencies not sorted");
    ch.deps.push_back(h);
  }
  PELTO_TRY(uint64_t nothers, r.count(1), "actor count");
  std::vector<std::span<const uint8_t>> others;
  others.reserve(nothers);
  for (uint64_t i = 0; i < nothers; ++i) {
    PELTO_TRY(auto a, r.prefixed(), "actor");
    if (std::ranges::equal(a, actor) ||
        (!others.empty() && !std::ranges::lexicographical_compare(others.back(), a)))
      return fail("actors not sorted");
    others.push_back(a);
  }
  if (ch.seq == 0) return fail("seq counts from 1");
  if (!format::start_op_in_range(ch.start_op)) return fail("operation counter out of range");
  ActorMap c;
  c.in.reserve(others.size() + 1);
  ch.actor = actors.intern(actor);
  c.in.push_back(ch.actor);
  for (auto a : others) c.in.push_back(actors.intern(a));
  PELTO_TRY(uint64_t nops, r.count(2), "operation count");
  if (nops == 0) return fail("change without operations");
  ch.ops.reserve(std::min(nops, format::kMaxReservedUpFront));
  ChangeFieldReader fields{r, c};
  uint64_t width = 0;
  for (uint64_t i = 0; i < nops; ++i) {
    PELTO_CHECK(format::read_op(fields, ch.ops.emplace_back()), "operation");
    // One operation's width is far below the limit, so the sum is checked before it can wrap.
    width += ch.ops.back().width();
    if (width > format::kMaxChangeWidth) return fail("operation counter out of range");
  }
  if (!r.done()) return fail("trailing bytes after change");
  // Only the canonical form is accepted, so a change has exactly one hash.
  thread_local ScratchWriters<1> scratch;
  ScratchLease encoded(scratch);
  write_change(encoded[0], ch, actors);
  if (!std::ranges::equal(encoded[0].out(), body)) return fail("change is not in canonical form");
  ch.hash = hash_bytes(body);
  return ch;
}

}  // namespace pelto::crdt
