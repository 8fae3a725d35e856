// History and sync: commit, rollback, ingesting remote changes, heads, merge and forks.
#include <algorithm>
#include <chrono>
#include <queue>
#include <span>

#include "interfaces/crdt/document_impl.h"
#include "interfaces/crdt/save_format.h"

namespace pelto::crdt {

Result<OpId> Document::Impl::local(Op op) {
  if (!pending) {
    pending.emplace();
    pending->actor = self;
    pending->seq = seq_of(self) + 1;
    pending->start_op = max_op + 1;
    pending->deps = heads;
  }
  OpId id{max_op + 1, self};
  PELTO_CHECK(ops->apply(op, id), "apply operation");
  max_op += op.width();
  pending->ops.push_back(std::move(op));
  return id;
}

std::optional<ChangeHash> Document::Impl::commit(CommitOptions options) {
  if (!pending) return std::nullopt;
  Change c = std::move(*pending);
  pending.reset();
  ++pending_epoch;
  if (c.ops.empty()) return std::nullopt;
  c.message = std::move(options.message);
  c.time_ms = options.time_ms ? *options.time_ms
                              : std::chrono::duration_cast<std::chrono::milliseconds>(
                                    std::chrono::system_clock::now().time_since_epoch())
                                    .count();
  seal_change(c, actors);
  ChangeHash h = c.hash;
  record(std::move(c));
  return h;
}

size_t Document::Impl::rollback() {
  if (!pending) return 0;
  size_t n = pending->width();
  pending.reset();
  ++pending_epoch;
  if (n) rebuild();
  return n;
}

Result<size_t> Document::Impl::rollback_to(const Savepoint& point) {
  if (point.epoch != pending_epoch) return fail("the savepoint's change is no longer pending");
  const size_t width = pending ? pending->width() : 0;
  if (point.pending_ops > width) return fail("the savepoint lies beyond the pending change");
  if (point.pending_ops == width) return size_t{0};
  // Operations are whole: the point falls between two of them.
  size_t keep = 0, kept_width = 0;
  while (kept_width < point.pending_ops) kept_width += pending->ops[keep++].width();
  if (kept_width != point.pending_ops) return fail("the savepoint splits an operation");
  pending->ops.erase(pending->ops.begin() + static_cast<std::ptrdiff_t>(keep), pending->ops.end());
  // The op set cannot undo an operation in place: replay the history, then the writes kept.
  rebuild();
  uint64_t ctr = pending->start_op;
  for (auto& op : pending->ops) {
    (void)ops->apply(op, OpId{ctr, pending->actor});  // applied once already, in this order
    ctr += op.width();
  }
  max_op = std::max(max_op, ctr - 1);
  if (pending->ops.empty()) pending.reset();
  return width - point.pending_ops;
}

void Document::Impl::record(const Change& c) {
  for (auto& d : c.deps) {
    auto it = std::lower_bound(heads.begin(), heads.end(), d);
    if (it != heads.end() && *it == d) heads.erase(it);
  }
  heads.insert(std::lower_bound(heads.begin(), heads.end(), c.hash), c.hash);
  if (actor_seq.size() <= c.actor) {
    actor_seq.resize(c.actor + 1, 0);
    actor_max_op.resize(c.actor + 1, 0);
  }
  actor_seq[c.actor] = c.seq;
  actor_max_op[c.actor] = c.max_op();
  max_op = std::max(max_op, c.max_op());
  history.push(c);
}

void Document::Impl::rebuild() {
  ops = std::make_unique<OpSet>(&actors);
  max_op = 0;
  for (size_t i = 0; i < history.size(); ++i) {
    // Every change here applied once already, in this order.
    history.for_each_op(i, [&](const Op& op, const OpId& id) { (void)ops->apply(op, id); });
    max_op = std::max(max_op, history.max_op(i));
  }
}

Result<void> Document::Impl::apply_remote(Change& c) {
  if (c.seq != seq_of(c.actor) + 1) return failf("change seq {} does not follow {}", c.seq, seq_of(c.actor));
  if (c.actor < actor_max_op.size() && c.start_op <= actor_max_op[c.actor] && c.seq > 1)
    return fail("change reuses operation ids of its actor");
  for (auto& d : c.deps)
    if (history.max_op(*history.find(d)) >= c.start_op)
      return fail("change counter does not follow its dependencies");
  uint64_t ctr = c.start_op;
  for (auto& op : c.ops) {
    PELTO_CHECK(ops->apply(op, OpId{ctr, c.actor}), "apply change");
    ctr += op.width();
  }
  record(c);
  return {};
}

size_t held_size(const Change& c) {
  size_t n = sizeof(Change) + c.deps.size() * sizeof(ChangeHash) + (c.message ? c.message->size() : 0);
  for (auto& op : c.ops) {
    n += sizeof(Op) + op.key.size() + op.text.size() * sizeof(char32_t) + op.pred.size() * sizeof(OpId);
    if (auto* str = std::get_if<std::string>(&op.value.scalar)) n += str->size();
    if (auto* bytes = std::get_if<Bytes>(&op.value.scalar)) n += bytes->size();
  }
  return n;
}

Result<IncrementalReport> Document::Impl::ingest(std::vector<Change> incoming) {
  commit({});
  IncrementalReport report;
  size_t history_before = history.size();
  auto heads_before = heads;
  auto seq_before = actor_seq;
  auto max_before = actor_max_op;
  uint64_t max_op_before = max_op;

  // What this ingest did to the waiting changes, undone on failure and settled on success: the
  // waiting lists stay append-only until then.
  std::vector<ChangeHash> added;           // incoming changes set to wait
  std::vector<ChangeHash> blocked_pushes;  // keys of blocked_on appended to, in order
  std::vector<ChangeHash> released;        // waiting changes applied
  std::vector<ChangeHash> arrived;         // every change applied
  size_t added_bytes = 0, released_bytes = 0;
  bool touched = false;  // the op set saw an operation

  auto restore = [&](Error e) -> Result<IncrementalReport> {
    for (auto& h : added) waiting.changes.erase(h);
    for (auto it = blocked_pushes.rbegin(); it != blocked_pushes.rend(); ++it) {
      auto list = waiting.blocked_on.find(*it);
      list->second.pop_back();
      if (list->second.empty()) waiting.blocked_on.erase(list);
    }
    history.truncate(history_before);
    heads = std::move(heads_before);
    actor_seq = std::move(seq_before);
    actor_max_op = std::move(max_before);
    max_op = max_op_before;
    if (touched) rebuild();
    return fail(std::move(e));
  };
  auto held = [&](const ChangeHash& h) { return history.contains(h); };

  // Applies a ready change, then every waiting change it makes ready.
  auto apply_and_wake = [&](Change& c) -> Result<void> {
    touched = true;
    ChangeHash first = c.hash;
    PELTO_CHECK(apply_remote(c), "load changes");
    ++report.applied;
    arrived.push_back(first);
    for (size_t next = arrived.size() - 1; next < arrived.size(); ++next) {
      // Nothing is added to or erased from blocked_on while changes are applied.
      auto list = waiting.blocked_on.find(arrived[next]);
      if (list == waiting.blocked_on.end()) continue;
      for (size_t k = 0; k < list->second.size(); ++k) {
        ChangeHash h = list->second[k];
        auto it = waiting.changes.find(h);
        if (it == waiting.changes.end() || held(h)) continue;
        if (!std::ranges::all_of(it->second.deps, held)) continue;
        size_t size = held_size(it->second);
        auto r = apply_remote(it->second);
        if (!r) return fail(std::move(r.error()).context("load changes"));
        ++report.applied;
        released.push_back(h);
        released_bytes += size;
        arrived.push_back(h);
      }
    }
    return {};
  };

  history.reserve(history.size() + incoming.size());
  for (auto& c : incoming) {
    if (held(c.hash) || waiting.changes.contains(c.hash)) {
      ++report.duplicates;
      continue;
    }
    if (std::ranges::all_of(c.deps, held)) {
      if (auto r = apply_and_wake(c); !r) return restore(std::move(r.error()));
      continue;
    }
    size_t size = held_size(c);
    size_t count_after = waiting.changes.size() - released.size() + 1;
    size_t bytes_after = waiting.bytes - released_bytes + added_bytes + size;
    if (count_after > kMaxWaitingChanges || bytes_after > kMaxWaitingBytes)
      return restore(
          Error(fmt::format("load changes: refused, {} changes ({} bytes) would wait for their dependencies, "
                            "more than {} changes or {} bytes",
                            count_after, bytes_after, kMaxWaitingChanges, kMaxWaitingBytes)));
    for (auto& d : c.deps)
      if (!held(d)) {
        waiting.blocked_on[d].push_back(c.hash);
        blocked_pushes.push_back(d);
      }
    added.push_back(c.hash);
    added_bytes += size;
    waiting.changes.emplace(c.hash, std::move(c));
  }

  for (auto& h : released) waiting.changes.erase(h);
  for (auto& h : arrived) waiting.blocked_on.erase(h);
  waiting.bytes = waiting.bytes - released_bytes + added_bytes;
  report.waiting = waiting.changes.size();
  return report;
}

// ---- Document: history and sync ----

std::vector<ChangeHash> Document::heads() {
  commit();
  return impl_->heads;
}

Result<IncrementalReport> Document::load_incremental(std::span<const uint8_t> bytes) {
  commit();
  // Bytes that are refused leave no actor behind: a peer cannot grow the table with them.
  const size_t actors_before = impl_->actors.size();
  auto changes = format::read_chunks(bytes, impl_->actors);
  if (!changes) {
    impl_->actors.truncate(actors_before);
    return fail(std::move(changes.error()).context("load incremental"));
  }
  auto report = impl_->ingest(std::move(*changes));
  if (!report) impl_->actors.truncate(actors_before);
  return report;
}

Result<bool> Document::Impl::load_saved(std::span<const uint8_t> body, size_t input_size) {
  ops->defer_texts();
  // The document is empty, so positions read are positions held. Once a change does not fit, the
  // rest are only read (the bytes are still checked whole).
  struct Build : format::BuildSink {
    Impl& doc;
    bool fits = true;
    bool built = false;
    explicit Build(Impl& d) : doc(d) {}
    void start(size_t changes, size_t max_deps) override { doc.history.reserve_for_load(changes, max_deps); }
    void take(const Change& c, std::span<const uint32_t> deps) override { fits = fits && doc.apply_loaded(c, deps); }
    // The texts are built and the hash index filled while the hashes are still being computed.
    void taken() override {
      built = fits && doc.ops->build_texts();
      // Sized by the changes read, not by the count the bytes claim.
      if (built) doc.history.prepare_unhashed(doc.history.size());
    }
    void hashed(std::span<const ChangeHash> hashes, size_t from) override {
      if (built) doc.history.place_hashes(hashes, from);
    }
  } build(*this);
  PELTO_TRY(auto read, format::read_document(body, input_size, actors, build), "document chunk");
  if (!build.built) return false;
  history.set_hashes(std::move(read.hashes));
  heads = std::move(read.heads);
  return true;
}

bool Document::Impl::apply_loaded(const Change& c, std::span<const uint32_t> deps) {
  // The checks of apply_remote, on positions.
  if (c.seq != seq_of(c.actor) + 1) return false;
  if (c.actor < actor_max_op.size() && c.start_op <= actor_max_op[c.actor] && c.seq > 1) return false;
  for (uint32_t d : deps)
    if (history.max_op(d) >= c.start_op) return false;
  uint64_t ctr = c.start_op;
  for (auto& op : c.ops) {
    if (!ops->apply(op, OpId{ctr, c.actor})) return false;
    ctr += op.width();
  }
  if (actor_seq.size() <= c.actor) {
    actor_seq.resize(c.actor + 1, 0);
    actor_max_op.resize(c.actor + 1, 0);
  }
  actor_seq[c.actor] = c.seq;
  actor_max_op[c.actor] = ctr - 1;
  max_op = std::max(max_op, ctr - 1);
  history.push_unhashed(c, deps);
  return true;
}

namespace {
// A whole-document chunk at the start of `bytes`: its body, and the bytes after it.
std::optional<std::pair<std::span<const uint8_t>, std::span<const uint8_t>>> leading_document(
    std::span<const uint8_t> bytes) {
  codec::Reader r(bytes);
  auto magic = r.raw(4);
  auto kind = r.byte();
  if (!magic || !std::equal(magic->begin(), magic->end(), format::kMagic) || !kind || *kind != format::kChunkDocument)
    return std::nullopt;
  auto len = r.uleb();
  if (!len) return std::nullopt;
  auto body = r.raw(*len);
  if (!body) return std::nullopt;
  return std::pair{*body, r.rest()};
}
}  // namespace

Result<Document> Document::load(std::span<const uint8_t> bytes) {
  // A saved document is built from its columns in one pass, its texts without inserting run by
  // run; whatever that cannot take as it is (and any other bytes) is applied change by change.
  if (auto lead = leading_document(bytes)) {
    Document doc;
    Impl& impl = *doc.impl_;
    impl.actors = ActorTable{};
    auto built = impl.load_saved(lead->first, bytes.size());
    if (!built) return fail(std::move(built.error()).context("load incremental").context("load"));
    if (*built) {
      impl.self = impl.actors.intern(impl.self_id.bytes);
      auto more = format::read_chunks(lead->second, impl.actors);
      if (!more) return fail(std::move(more.error()).context("load incremental").context("load"));
      if (!more->empty()) {
        PELTO_TRY(auto report, impl.ingest(std::move(*more)), "load");
        if (report.waiting) return failf("load: {} changes lack their dependencies", report.waiting);
      }
      impl.saved_upto = impl.history.size();
      return doc;
    }
  }
  // The bytes are read before a document is set up, so what is no document is turned away cheaply.
  ActorTable actors;
  auto changes = format::read_chunks(bytes, actors);
  if (!changes) return fail(std::move(changes.error()).context("load incremental").context("load"));
  Document doc;
  // The changes name actors by their place in `actors`: the document takes that table and adds itself.
  doc.impl_->actors = std::move(actors);
  doc.impl_->self = doc.impl_->actors.intern(doc.impl_->self_id.bytes);
  PELTO_TRY(auto report, doc.impl_->ingest(std::move(*changes)), "load");
  if (report.waiting) return failf("load: {} changes lack their dependencies", report.waiting);
  doc.impl_->saved_upto = doc.impl_->history.size();
  return doc;
}

Result<IncrementalReport> Document::merge(Document& other) {
  commit();
  other.commit();
  std::vector<Change> incoming;
  auto& theirs = other.impl_->history;
  for (size_t i = 0; i < theirs.size(); ++i)
    if (!impl_->history.contains(theirs.hash(i)))
      incoming.push_back(translate(theirs.at(i), other.impl_->actors, impl_->actors));
  return impl_->ingest(std::move(incoming));
}

std::vector<ChangeHash> Document::get_missing_deps(std::span<const ChangeHash> heads) {
  commit();
  std::vector<ChangeHash> out;
  auto want = [&](const ChangeHash& h) {
    if (!impl_->history.contains(h) && !impl_->waiting.changes.contains(h)) out.push_back(h);
  };
  for (auto& [hash, w] : impl_->waiting.changes)
    for (auto& d : w.deps) want(d);
  for (auto& h : heads) want(h);
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

namespace {
// Read from the change's record alone: its operations stay encoded.
ChangeMeta meta_of(const ChangeStore& history, size_t i, const ActorTable& actors) {
  std::vector<ChangeHash> deps;
  deps.reserve(history.deps(i).size());
  for (uint32_t d : history.deps(i)) deps.push_back(history.hash(d));
  std::sort(deps.begin(), deps.end());
  return ChangeMeta{history.hash(i), ActorId{actors.bytes(history.actor(i))}, history.seq(i),
                    history.start_op(i), history.time_ms(i), history.message(i), std::move(deps),
                    static_cast<size_t>(history.max_op(i) + 1 - history.start_op(i))};
}
}  // namespace

std::optional<ChangeMeta> Document::get_change_meta(const ChangeHash& hash) const {
  auto it = impl_->history.find(hash);
  if (!it) return std::nullopt;
  return meta_of(impl_->history, *it, impl_->actors);
}

std::optional<Bytes> Document::get_change_by_hash(const ChangeHash& hash) const {
  auto it = impl_->history.find(hash);
  if (!it) return std::nullopt;
  Bytes out;
  format::write_change_chunk(out, encode_change(impl_->history.at(*it), impl_->actors));
  return out;
}

std::vector<ChangeMeta> Document::changes() const {
  std::vector<ChangeMeta> out;
  out.reserve(impl_->history.size());
  for (size_t i = 0; i < impl_->history.size(); ++i) out.push_back(meta_of(impl_->history, i, impl_->actors));
  return out;
}

size_t Document::change_count() const { return impl_->history.size(); }

Document Document::fork(std::optional<ActorId> actor) {
  commit();
  Document copy(actor ? *actor : impl_->self_id);
  copy.impl_->actors = impl_->actors;
  copy.impl_->self = copy.impl_->actors.intern(copy.impl_->self_id.bytes);
  copy.impl_->ops = std::make_unique<OpSet>(&copy.impl_->actors);
  // Same actor table, so the history is taken as it is.
  copy.impl_->history = impl_->history;
  copy.impl_->heads = impl_->heads;
  copy.impl_->actor_seq = impl_->actor_seq;
  copy.impl_->actor_max_op = impl_->actor_max_op;
  copy.impl_->rebuild();
  return copy;
}

Result<Document> Document::fork_at(std::span<const ChangeHash> heads, std::optional<ActorId> actor) {
  commit();
  std::vector<bool> keep(impl_->history.size(), false);
  std::vector<size_t> stack;
  for (auto& h : heads) {
    auto it = impl_->history.find(h);
    if (!it) return failf("fork at unknown change {}", h.hex());
    stack.push_back(*it);
  }
  while (!stack.empty()) {
    size_t i = stack.back();
    stack.pop_back();
    if (keep[i]) continue;
    keep[i] = true;
    for (uint32_t d : impl_->history.deps(i)) stack.push_back(d);
  }
  Document copy(actor ? *actor : impl_->self_id);
  copy.impl_->actors = impl_->actors;
  copy.impl_->self = copy.impl_->actors.intern(copy.impl_->self_id.bytes);
  copy.impl_->ops = std::make_unique<OpSet>(&copy.impl_->actors);
  for (size_t i = 0; i < impl_->history.size(); ++i)
    if (keep[i]) copy.impl_->record(impl_->history.at(i));
  copy.impl_->rebuild();
  return copy;
}

Change translate(const Change& c, const ActorTable& from, ActorTable& to) {
  std::vector<uint32_t> map(from.size(), UINT32_MAX);
  auto tr = [&](OpId& id) {
    if (id.is_null()) return;
    if (map[id.actor] == UINT32_MAX) map[id.actor] = to.intern(from.bytes(id.actor));
    id.actor = map[id.actor];
  };
  Change out = c;
  OpId self{1, out.actor};
  tr(self);
  out.actor = self.actor;
  for (auto& op : out.ops) {
    tr(op.obj);
    tr(op.elem);
    for (auto& p : op.pred) tr(p);
    tr(op.start.elem);
    tr(op.end.elem);
  }
  return out;
}

// ---- save ----

format::SaveOrder Document::Impl::canonical_order() const {
  // Dependencies first; among the ready, the smallest hash first.
  const size_t n = history.size();
  size_t m = 0;
  for (size_t i = 0; i < n; ++i) m += history.deps(i).size();
  // Every table in one block, since saving is frequent and most documents are small. Per change:
  // deps not yet placed, where its deps and its children start, its place in the order; per
  // dependency edge: the dependency's index and the dependent's.
  std::vector<uint32_t> block(4 * n + 2 + 2 * m, 0);
  std::span<uint32_t> all(block);
  auto indeg = all.subspan(0, n);
  auto dep_begin = all.subspan(n, n + 1);
  auto child_start = all.subspan(2 * n + 1, n + 1);
  auto pos = all.subspan(3 * n + 2, n);
  auto dep_index = all.subspan(4 * n + 2, m);
  auto children = all.subspan(4 * n + 2 + m, m);
  uint32_t edge = 0;
  for (size_t i = 0; i < n; ++i) {
    dep_begin[i] = edge;
    indeg[i] = static_cast<uint32_t>(history.deps(i).size());
    for (uint32_t j : history.deps(i)) {
      dep_index[edge++] = static_cast<uint32_t>(j);
      ++child_start[j + 1];
    }
  }
  dep_begin[n] = edge;
  for (size_t i = 0; i < n; ++i) child_start[i + 1] += child_start[i];
  // `pos` is free until changes are placed: here it is each change's next free child slot.
  std::copy(child_start.begin(), child_start.end() - 1, pos.begin());
  for (size_t i = 0; i < n; ++i)
    for (uint32_t k = dep_begin[i]; k < dep_begin[i + 1]; ++k)
      children[pos[dep_index[k]]++] = static_cast<uint32_t>(i);

  // An actor's changes also wait for its previous one, which their dependencies need not name (a
  // peer may leave it out): a loader numbers each actor's changes by their place in the order.
  constexpr uint32_t kNone = UINT32_MAX;
  std::vector<uint32_t> next_of_actor(n, kNone), last(actors.size(), kNone);
  for (size_t i = 0; i < n; ++i) {
    uint32_t& prev = last[history.actor(i)];
    if (prev != kNone) {
      next_of_actor[prev] = static_cast<uint32_t>(i);
      ++indeg[i];
    }
    prev = static_cast<uint32_t>(i);
  }

  auto cmp = [&](uint32_t a, uint32_t b) { return history.hash(b) < history.hash(a); };
  std::vector<uint32_t> ready;
  ready.reserve(n);
  std::priority_queue<uint32_t, std::vector<uint32_t>, decltype(cmp)> q(cmp, std::move(ready));
  for (size_t i = 0; i < n; ++i)
    if (!indeg[i]) q.push(static_cast<uint32_t>(i));
  format::SaveOrder out;
  out.history = &history;
  out.changes.reserve(n);
  out.dep_back.reserve(m);
  while (!q.empty()) {
    uint32_t i = q.top();
    q.pop();
    pos[i] = static_cast<uint32_t>(out.changes.size());
    for (uint32_t k = dep_begin[i]; k < dep_begin[i + 1]; ++k)
      out.dep_back.push_back(pos[i] - pos[dep_index[k]]);
    out.changes.push_back(i);
    for (uint32_t k = child_start[i]; k < child_start[i + 1]; ++k)
      if (--indeg[children[k]] == 0) q.push(children[k]);
    if (next_of_actor[i] != kNone && --indeg[next_of_actor[i]] == 0) q.push(next_of_actor[i]);
  }
  return out;
}

Bytes Document::save() {
  commit();
  impl_->saved_upto = impl_->history.size();
  return format::write_document(impl_->canonical_order(), impl_->heads, impl_->actors);
}

Bytes Document::save_incremental() {
  commit();
  Bytes out;
  for (size_t i = impl_->saved_upto; i < impl_->history.size(); ++i)
    format::write_change_chunk(out, encode_change(impl_->history.at(i), impl_->actors));
  impl_->saved_upto = impl_->history.size();
  return out;
}

void Document::discard_pending_incremental() {
  commit();
  impl_->saved_upto = impl_->history.size();
}

}  // namespace pelto::crdt
