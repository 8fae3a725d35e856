#include "interfaces/crdt/save_format.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <functional>
#include <system_error>
#include <thread>
#include <unordered_map>
#include <utility>
#include <zstd.h>

#include "interfaces/crdt/compress.h"
#include "interfaces/crdt/op_body.h"
#include "interfaces/crdt/scratch.h"

namespace pelto::crdt::format {

using codec::Reader;
using codec::Writer;

namespace {

// Largest header: magic, kind and a 64-bit length.
constexpr size_t kMaxChunkHeader = sizeof kMagic + 1 + 10;

void write_chunk(Bytes& out, uint8_t kind, std::span<const uint8_t> body) {
  Writer w;
  w.out().swap(out);
  // One allocation per chunk; geometric when chunks are appended one after another.
  size_t need = w.size() + kMaxChunkHeader + body.size();
  if (need > w.out().capacity()) w.out().reserve(std::max(need, 2 * w.out().capacity()));
  w.raw(kMagic, sizeof kMagic);
  w.byte(kind);
  w.uleb(body.size());
  w.raw(body.data(), body.size());
  out = w.take();
}
}  // namespace

void write_change_chunk(Bytes& out, const Bytes& canonical) { write_chunk(out, kChunkChange, canonical); }

namespace {

// The document body is a set of columns; each field of each change and operation goes to its
// column in order, so like values sit together and compress well. Element counters are written as
// the difference to the previous element reference (typing and deleting runs give constant steps).
enum Column : uint8_t {
  kChangeActor,
  kChangeStart,
  kChangeTime,
  kChangeMsgFlag,
  kChangeMsg,
  kChangeDepCount,
  kChangeDep,
  kChangeOpCount,
  kOpKind,
  kOpObj,
  kOpKey,
  kOpElemActor,
  kOpElem,
  kOpLen,
  kOpPredCount,
  kOpPred,
  kOpPredActor,
  kOpValue,
  kOpTextLen,
  kOpText,
  kOpMark,
  kColumns
};

// An operation's fields, each to its column. `own` is the counter of the operation being written.
struct ColumnWriter {
  ScratchWriters<kColumns>& col;
  const ActorMap* actors = nullptr;
  uint64_t own = 0;
  uint64_t last_elem = 0;
  void kind(uint8_t k) { col[kOpKind].byte(k); }
  void object(const OpId& id) { write_id(col[kOpObj], id, *actors); }
  void key(std::string_view k) { col[kOpKey].str(k); }
  void elem(const OpId& elem) {
    if (elem.is_null()) {
      col[kOpElemActor].uleb(0);
      return;
    }
    col[kOpElemActor].uleb(uint64_t{actors->out[elem.actor]} + 1);
    col[kOpElem].sleb(static_cast<int64_t>(elem.counter - last_elem));
    last_elem = elem.counter;
  }
  void len(uint64_t n) { col[kOpLen].uleb(n); }
  void pred(const std::vector<OpId>& pred) {
    col[kOpPredCount].uleb(pred.size());
    for (auto& p : pred) {
      col[kOpPred].sleb(static_cast<int64_t>(own - p.counter));
      col[kOpPredActor].uleb(actors->out[p.actor]);
    }
  }
  void value(const OpValue& v) { write_value(col[kOpValue], v); }
  void text(std::string_view utf8) {
    col[kOpTextLen].uleb(utf8.size());
    col[kOpText].raw(utf8.data(), utf8.size());
  }
  void mark_byte(uint8_t b) { col[kOpMark].byte(b); }
};

// Column reads fail as one value built at the end (`bad`), not one per integer read: a load reads
// a dozen integers per change.
[[gnu::cold, gnu::noinline]] std::unexpected<Error> bad(const char* field) {
  return failf("{}: truncated or malformed integer", field);
}

struct ColumnReader {
  Reader col[kColumns];
  const ActorMap* actors = nullptr;
  uint64_t own = 0;
  uint64_t last_elem = 0;
  Result<uint8_t> kind() { return col[kOpKind].byte(); }
  [[gnu::always_inline]] Result<OpId> object() {
    OpId id;
    if (!col[kOpObj].uleb_into(id.counter)) return bad("operation object");
    // As read_id reads an id, without a failure value per integer.
    if (id.counter > kMaxReferencedCounter) return fail("id counter out of range");
    if (id.counter) {
      uint64_t a;
      if (!col[kOpObj].uleb_into(a)) return bad("operation object actor");
      if (a >= actors->in.size()) return fail("actor index out of range");
      id.actor = actors->in[a];
    }
    return id;
  }
  Result<std::string> key() { return col[kOpKey].str(); }
  [[gnu::always_inline]] Result<OpId> elem() {
    uint64_t a;
    if (!col[kOpElemActor].uleb_into(a)) return bad("element actor");
    if (a == 0) return OpId{};
    if (a - 1 >= actors->in.size()) return fail("element actor: actor index out of range");
    int64_t d;
    if (!col[kOpElem].sleb_into(d)) return bad("element");
    uint64_t ctr = last_elem + static_cast<uint64_t>(d);
    if (ctr == 0 || ctr > kMaxReferencedCounter) return fail("element counter out of range");
    last_elem = ctr;
    return OpId{ctr, actors->in[a - 1]};
  }
  Result<uint64_t> len() { return col[kOpLen].uleb(); }
  Result<std::vector<OpId>> pred() {
    uint64_t n;
    if (!col[kOpPredCount].uleb_into(n)) return bad("pred count");
    if (n > col[kOpPredActor].left()) return fail("pred count exceeds input");
    std::vector<OpId> out;
    out.reserve(n);
    for (uint64_t i = 0; i < n; ++i) {
      int64_t d;
      uint64_t a;
      if (!col[kOpPred].sleb_into(d)) return bad("pred");
      if (!col[kOpPredActor].uleb_into(a)) return bad("pred actor");
      if (a >= actors->in.size()) return fail("pred actor: actor index out of range");
      uint64_t ctr = own - static_cast<uint64_t>(d);
      if (ctr == 0 || ctr > kMaxReferencedCounter) return fail("pred counter out of range");
      out.push_back(OpId{ctr, actors->in[a]});
    }
    return out;
  }
  Result<OpValue> value() { return read_value(col[kOpValue]); }
  Result<std::span<const uint8_t>> text() {
    uint64_t n;
    if (!col[kOpTextLen].uleb_into(n)) return bad("text length");
    return col[kOpText].raw(n);
  }
  Result<uint8_t> mark_byte() { return col[kOpMark].byte(); }
};

}  // namespace

Bytes write_document(const SaveOrder& order, const std::vector<ChangeHash>& heads, const ActorTable& actors) {
  const auto& changes = order.changes;
  // Only actors that author or are named by changes; the table may hold others. Marked in the
  // table that then maps them to their written index.
  ActorMap oc;
  oc.out.assign(actors.size(), 0);
  size_t used = 0;
  auto mark_used = [&](uint32_t a) { used += std::exchange(oc.out[a], 1) == 0; };
  for (uint32_t i : changes) {
    mark_used(order.history->actor(i));
    order.history->for_each_op(i, [&](const Op& op, const OpId&) { for_each_actor(op, mark_used); });
  }
  std::vector<uint32_t> sorted;
  sorted.reserve(used);
  for (uint32_t i = 0; i < actors.size(); ++i)
    if (oc.out[i]) sorted.push_back(i);
  std::sort(sorted.begin(), sorted.end(),
            [&](uint32_t a, uint32_t b) { return actors.bytes(a) < actors.bytes(b); });
  for (size_t i = 0; i < sorted.size(); ++i) oc.out[sorted[i]] = static_cast<uint32_t>(i);

  thread_local ScratchWriters<kColumns> column_scratch;
  ScratchLease columns(column_scratch);
  ColumnWriter cw{columns.all()};
  cw.actors = &oc;
  size_t next_dep = 0;
  int64_t last_time = 0;
  uint64_t max_op = 0;
  Change c;  // one at a time: the history is held compactly
  for (size_t i = 0; i < changes.size(); ++i) {
    order.history->at(changes[i], c);
    cw.col[kChangeActor].uleb(oc.out[c.actor]);
    cw.col[kChangeStart].sleb(static_cast<int64_t>(c.start_op - (max_op + 1)));
    cw.col[kChangeTime].sleb(
        static_cast<int64_t>(static_cast<uint64_t>(c.time_ms) - static_cast<uint64_t>(last_time)));
    last_time = c.time_ms;
    cw.col[kChangeMsgFlag].byte(c.message ? kHasMessage : kNoMessage);
    if (c.message) cw.col[kChangeMsg].str(*c.message);
    cw.col[kChangeDepCount].uleb(c.deps.size());
    for (size_t k = 0; k < c.deps.size(); ++k) cw.col[kChangeDep].uleb(order.dep_back[next_dep++]);
    cw.col[kChangeOpCount].uleb(c.ops.size());
    cw.own = c.start_op;
    for (auto& op : c.ops) {
      write_op(cw, op);
      cw.own += op.width();
    }
    max_op = std::max(max_op, c.max_op());
  }

  thread_local ScratchWriters<1> body_scratch;
  ScratchLease body(body_scratch);
  Writer& w = body[0];
  // One allocation: grown by doubling, a large body would hold twice its size for a moment.
  size_t size = 3 * 10 + heads.size() * 32;
  for (auto a : sorted) size += 10 + actors.bytes(a).size();
  for (auto& col : cw.col) size += 10 + col.size();
  w.out().reserve(size);
  w.uleb(sorted.size());
  for (auto a : sorted) w.bytes(actors.bytes(a));
  w.uleb(changes.size());
  w.uleb(kColumns);
  for (auto& col : cw.col) w.uleb(col.size());
  for (auto& col : cw.col) {
    w.raw(col.out().data(), col.size());
    // Given back before packing, which needs memory of its own.
    col.reset(kKeptScratchBytes);
  }
  w.uleb(heads.size());
  for (auto& h : heads) w.raw(h.bytes.data(), 32);

  // The body saved last on this thread and its chunk: a document saved again unchanged (a snapshot
  // served twice) is not packed again, as packing costs more than all the rest of a save. Kept only
  // for bodies within kKeptScratchBytes.
  thread_local Bytes last_body, last_chunk;
  if (!last_chunk.empty() && std::ranges::equal(last_body, w.out())) return last_chunk;
  Bytes chunk = write_document_chunk(w.out());
  if (w.size() <= kKeptScratchBytes) {
    last_body.assign(w.out().begin(), w.out().end());
    last_chunk = chunk;
  } else {
    Bytes().swap(last_body);
    Bytes().swap(last_chunk);
  }
  return chunk;
}

Bytes write_document_chunk(std::span<const uint8_t> body, int level) {
  thread_local ScratchWriters<1> packed_scratch;
  ScratchLease packed(packed_scratch);
  Bytes& frame = packed[0].out();
  compress(body, level, frame);
  // A reader refuses a body that inflates beyond kMaxInflation times its input. A body repetitive
  // enough to pack tighter (a long run of like changes) is followed by a skippable frame of zeros,
  // which every zstd reader passes over, so that what a document saves it also loads.
  const size_t least = (body.size() + kMaxInflation - 1) / kMaxInflation;
  if (!frame.empty() && frame.size() < least) {
    const size_t pad = std::max<size_t>(least - frame.size(), 8) - 8;
    const uint32_t magic = 0x184D2A50, len = static_cast<uint32_t>(pad);
    for (uint32_t v : {magic, len})
      for (int b = 0; b < 4; ++b) frame.push_back(static_cast<uint8_t>(v >> (8 * b)));
    frame.resize(frame.size() + pad, 0);
  }
  Bytes out;
  write_chunk(out, kChunkDocument, frame);
  return out;
}

namespace {

// Reads the changes of a document body from its columns, one at a time, in order. Each thread that
// reads a body holds its own (the columns are views of the one body).
struct ChangeDecoder {
  ColumnReader cr;
  std::vector<uint64_t> seq;  // per written actor, changes read so far
  int64_t last_time = 0;
  uint64_t max_op = 0;

  // Change i into `c` (its deps and hash left alone), the positions of its dependencies, in the
  // order written, into `dep_at`.
  Result<void> next(uint64_t i, Change& c, std::vector<uint32_t>& dep_at) {
    const ActorMap& oc = *cr.actors;
    uint64_t a;
    if (!cr.col[kChangeActor].uleb_into(a)) return bad("change actor");
    if (a >= oc.in.size()) return fail("change actor out of range");
    c.actor = oc.in[a];
    c.seq = ++seq[a];
    int64_t ds, dt;
    if (!cr.col[kChangeStart].sleb_into(ds)) return bad("start op");
    c.start_op = max_op + 1 + static_cast<uint64_t>(ds);
    if (!cr.col[kChangeTime].sleb_into(dt)) return bad("time");
    c.time_ms = static_cast<int64_t>(static_cast<uint64_t>(last_time) + static_cast<uint64_t>(dt));
    last_time = c.time_ms;
    uint8_t has_msg;
    if (!cr.col[kChangeMsgFlag].byte_into(has_msg)) return bad("message flag");
    if (has_msg != kNoMessage && has_msg != kHasMessage) return fail("bad message flag");
    if (has_msg == kHasMessage) {
      PELTO_TRY(std::string m, cr.col[kChangeMsg].str(), "message");
      c.message = std::move(m);
    } else if (c.message) {
      c.message.reset();
    }
    uint64_t ndeps;
    if (!cr.col[kChangeDepCount].uleb_into(ndeps)) return bad("dependency count");
    if (ndeps > cr.col[kChangeDep].left()) return fail("dependency count exceeds input");
    dep_at.clear();
    for (uint64_t k = 0; k < ndeps; ++k) {
      uint64_t back;
      if (!cr.col[kChangeDep].uleb_into(back)) return bad("dependency");
      if (back == 0 || back > i) return fail("dependency out of range");
      dep_at.push_back(static_cast<uint32_t>(i - back));
    }
    if (dep_at.size() > 1) {
      thread_local std::vector<uint32_t> sorted;
      sorted.assign(dep_at.begin(), dep_at.end());
      std::sort(sorted.begin(), sorted.end());
      if (std::adjacent_find(sorted.begin(), sorted.end()) != sorted.end())
        return fail("repeated dependency");
    }
    uint64_t nops;
    if (!cr.col[kChangeOpCount].uleb_into(nops)) return bad("operation count");
    if (nops == 0) return fail("change without operations");
    if (nops > cr.col[kOpKind].left()) return fail("operation count exceeds input");
    if (!start_op_in_range(c.start_op)) return fail("operation counter out of range");
    // Operations are read into those the previous change left, so a load allocates per change
    // only what outgrows them.
    if (c.ops.size() > nops) c.ops.resize(nops);
    cr.own = c.start_op;
    for (uint64_t k = 0; k < nops; ++k) {
      Op& op = k < c.ops.size() ? c.ops[k] : c.ops.emplace_back();
      op.reset();
      PELTO_CHECK(read_op(cr, op), "operation");
      cr.own += op.width();
      if (cr.own - c.start_op > kMaxChangeWidth) return fail("operation counter out of range");
    }
    max_op = std::max(max_op, c.max_op());
    return {};
  }
};

// Sets c.deps to the hashes at `dep_at` (reordered to match, hash order) and seals the change.
template <class HashAt>
void seal_with_deps(Change& c, std::vector<uint32_t>& dep_at, const ActorTable& actors, HashAt&& hash_at) {
  if (dep_at.size() > 1)
    std::sort(dep_at.begin(), dep_at.end(), [&](uint32_t a, uint32_t b) { return hash_at(a) < hash_at(b); });
  c.deps.clear();
  for (uint32_t at : dep_at) c.deps.push_back(hash_at(at));
  seal_change(c, actors);
}

// A document body opened: its actors interned, its columns found, the heads it stores.
struct OpenBody {
  ActorMap oc;
  ChangeDecoder dec;
  uint64_t nchanges = 0;
  uint64_t dep_bytes = 0;
  std::vector<ChangeHash> heads;
  // Every column consumed; call once the changes are read.
  Result<void> check_consumed() const {
    for (auto& col : dec.cr.col)
      if (!col.done()) return fail("trailing bytes in a column");
    return {};
  }
};

// Inflates `packed` into this thread's scratch (valid until the next call on this thread that
// leases it) and opens it into `out`.
Result<void> open_body(std::span<const uint8_t> packed, size_t input_size, ActorTable& actors,
                       ScratchLease<1>& lease, OpenBody& out) {
  unsigned long long size = ZSTD_getFrameContentSize(packed.data(), packed.size());
  if (size == ZSTD_CONTENTSIZE_ERROR || size == ZSTD_CONTENTSIZE_UNKNOWN)
    return fail("document body is not compressed data");
  if (size > kMaxDocumentBody || size > input_size * kMaxInflation)
    return fail("document body too large for its input");
  Bytes& body = lease[0].out();
  body.resize(size);
  PELTO_CHECK(decompress(packed, body), "document body does not decompress");

  Reader r(body);
  PELTO_TRY(uint64_t nactors, r.count(1), "actor count");
  std::vector<std::span<const uint8_t>> seen;
  seen.reserve(nactors);
  for (uint64_t i = 0; i < nactors; ++i) {
    PELTO_TRY(auto a, r.prefixed(), "actor");
    if (!seen.empty() && !std::ranges::lexicographical_compare(seen.back(), a))
      return fail("actors not sorted");
    seen.push_back(a);
  }
  out.oc.in.reserve(seen.size());
  for (auto a : seen) out.oc.in.push_back(actors.intern(a));
  PELTO_TRY(out.nchanges, r.count(0), "change count");
  PELTO_TRY(uint64_t ncols, r.uleb(), "column count");
  if (ncols != kColumns) return fail("unexpected column count");
  uint64_t lens[kColumns];
  for (auto& l : lens) {
    PELTO_TRY(l, r.uleb(), "column length");
  }
  ChangeDecoder& dec = out.dec;
  dec.cr.actors = &out.oc;
  for (size_t k = 0; k < kColumns; ++k) {
    PELTO_TRY(auto bytes, r.raw(lens[k]), "column");
    dec.cr.col[k] = Reader(bytes);
  }
  dec.seq.assign(out.oc.in.size(), 0);
  // Every change takes at least one byte of each of its own columns, and has an operation, which
  // takes at least a byte of the kind and object columns: the count is bounded by the bytes that
  // hold what it counts before anything is sized by it.
  for (Column k : {kChangeActor, kChangeStart, kChangeTime, kChangeMsgFlag, kChangeDepCount, kChangeOpCount, kOpKind,
                   kOpObj})
    if (out.nchanges > lens[k]) return fail("change count exceeds input");
  out.dep_bytes = lens[kChangeDep];
  PELTO_TRY(uint64_t nheads, r.count(32), "head count");
  out.heads.reserve(nheads);
  for (uint64_t i = 0; i < nheads; ++i) {
    PELTO_TRY(auto raw, r.raw(32), "head");
    ChangeHash h;
    std::copy(raw.begin(), raw.end(), h.bytes.begin());
    out.heads.push_back(h);
  }
  if (!r.done()) return fail("trailing bytes in document");
  return {};
}

// One column as the canonical encoder reads it: within the body, its integers read as the main
// reading reads them (which also refuses every other malformed byte), and no failure value built.
struct RawColumn {
  const uint8_t* p = nullptr;
  const uint8_t* end = nullptr;
  size_t left() const { return static_cast<size_t>(end - p); }
  [[gnu::always_inline]] bool byte(uint8_t& b) {
    if (p == end) return false;
    b = *p++;
    return true;
  }
  [[gnu::always_inline]] bool uleb(uint64_t& v) {
    if (p != end && *p < 0x80) {
      v = *p++;
      return true;
    }
    return codec::read_uleb(p, end, v) == codec::UlebFault::none;
  }
  [[gnu::always_inline]] bool sleb(int64_t& v) {
    uint64_t u;
    if (!uleb(u)) return false;
    v = codec::unzigzag(u);
    return true;
  }
  // The next n bytes.
  bool take(uint64_t n, const uint8_t*& at) {
    if (n > left()) return false;
    at = p;
    p += n;
    return true;
  }
  // A length and the bytes it counts, as written (a minimal length reads back to itself).
  bool prefixed(const uint8_t*& at, size_t& n) {
    const uint8_t* from = p;
    uint64_t len;
    const uint8_t* bytes;
    if (!uleb(len) || !take(len, bytes)) return false;
    at = from;
    n = static_cast<size_t>(p - from);
    return true;
  }
};

// Rebuilds each change's canonical encoding (the bytes its hash is taken over) straight from the
// columns, without building its operations: fields are copied or re-based as they are read. For
// every body the main reading accepts it gives exactly what write_change gives for the change
// that reading builds; on any other it may give anything or stop, and the reading reports.
class CanonicalEncoder {
 public:
  CanonicalEncoder(const OpenBody& b, const ActorTable& actors) {
    for (size_t k = 0; k < kColumns; ++k) {
      auto rest = b.dec.cr.col[k].rest();
      col_[k] = {rest.data(), rest.data() + rest.size()};
    }
    actor_bytes_.reserve(b.oc.in.size());
    actor_len_.reserve(b.oc.in.size());
    for (uint32_t a : b.oc.in) {
      codec::Writer w;
      w.bytes(actors.bytes(a));
      actor_len_.push_back(w.size());
      // Padded, so that a short actor is copied as a block of fixed size.
      if (w.size() < kShortActor) w.out().resize(kShortActor, 0);
      actor_bytes_.push_back(w.take());
    }
    seq_.assign(b.oc.in.size(), 0);
    local_.assign(b.oc.in.size(), kUnseen);
  }

  // The canonical bytes of change i into `out` (its first written() bytes; the rest is room kept
  // for the next); `hashes` are those of the changes before it.
  bool next(uint64_t i, const ChangeHash* hashes, Bytes& out) {
    buf_ = &out;
    at_ = out.data();
    end_ = out.data() + out.size();
    uint64_t a;
    if (!col_[kChangeActor].uleb(a) || a >= actor_bytes_.size()) return false;
    put_actor(a);
    put_uleb(++seq_[a]);
    int64_t ds, dt;
    if (!col_[kChangeStart].sleb(ds) || !col_[kChangeTime].sleb(dt)) return false;
    const uint64_t start = max_op_ + 1 + static_cast<uint64_t>(ds);
    put_uleb(start);
    last_time_ = static_cast<int64_t>(static_cast<uint64_t>(last_time_) + static_cast<uint64_t>(dt));
    put_uleb(codec::zigzag(last_time_));
    uint8_t has_msg;
    if (!col_[kChangeMsgFlag].byte(has_msg) || has_msg > kHasMessage) return false;
    put(&has_msg, 1);
    if (has_msg == kHasMessage && !copy_prefixed(col_[kChangeMsg])) return false;

    uint64_t ndeps;
    if (!col_[kChangeDepCount].uleb(ndeps) || ndeps > col_[kChangeDep].left()) return false;
    deps_.clear();
    for (uint64_t k = 0; k < ndeps; ++k) {
      uint64_t back;
      if (!col_[kChangeDep].uleb(back) || back == 0 || back > i) return false;
      deps_.push_back(&hashes[i - back]);
    }
    if (deps_.size() > 1)
      std::sort(deps_.begin(), deps_.end(), [](const ChangeHash* x, const ChangeHash* y) { return *x < *y; });
    put_uleb(ndeps);
    for (const ChangeHash* d : deps_) {
      grow(sizeof d->bytes);
      std::memcpy(at_, d->bytes.data(), sizeof d->bytes);
      at_ += sizeof d->bytes;
    }

    uint64_t nops;
    if (!col_[kChangeOpCount].uleb(nops) || nops == 0 || nops > col_[kOpKind].left()) return false;
    // Written as if the operations named the author alone, as most do. Another actor's number
    // is known only once all are seen: a placeholder byte is written for it and the place noted;
    // then the list of the others goes in and the operations are copied after it, each
    // placeholder replaced by the actor's number.
    const auto author = static_cast<uint32_t>(a);
    local_[author] = 0;
    const size_t others_at = n();
    put_uleb(0);
    put_uleb(nops);
    others_.clear();
    patches_.clear();
    const size_t ops_at = n();
    uint64_t width = 0;
    bool ok = ops(nops, start, width);
    if (ok && !others_.empty()) {
      std::sort(others_.begin(), others_.end());
      for (size_t k = 0; k < others_.size(); ++k) local_[others_[k]] = static_cast<uint32_t>(k + 1);
      moved_.assign(buf_->data() + ops_at, at_);
      at_ = buf_->data() + others_at;
      put_uleb(others_.size());
      for (uint32_t o : others_) put_actor(o);
      put_uleb(nops);
      size_t from = 0;
      for (const auto& [place, written] : patches_) {
        put(moved_.data() + from, place - ops_at - from);
        put_uleb(local_[written]);
        from = place - ops_at + 1;
      }
      put(moved_.data() + from, moved_.size() - from);
    }
    local_[author] = kUnseen;
    for (uint32_t o : others_) local_[o] = kUnseen;
    if (!ok || width == 0) return false;
    max_op_ = std::max(max_op_, start + width - 1);
    written_ = n();
    return true;
  }

  size_t written() const { return written_; }

 private:
  static constexpr uint32_t kUnseen = UINT32_MAX;
  static constexpr uint32_t kSeen = UINT32_MAX - 1;

  // The bytes go through `at_` into `buf_`, which is sized ahead (its size is its room, not what
  // is written: n() is).
  size_t n() const { return static_cast<size_t>(at_ - buf_->data()); }
  [[gnu::always_inline]] void grow(size_t more) {
    if (static_cast<size_t>(end_ - at_) < more) grow_room(more);
  }
  [[gnu::noinline]] void grow_room(size_t more) {
    const size_t n = this->n();
    buf_->resize(std::max({n + more, 2 * buf_->size(), size_t{256}}));
    at_ = buf_->data() + n;
    end_ = buf_->data() + buf_->size();
  }
  [[gnu::always_inline]] void put(const uint8_t* from, size_t n) {
    grow(n);
    // Most strings here are a character or two.
    if (n <= 8) {
      for (size_t k = 0; k < n; ++k) at_[k] = from[k];
    } else {
      std::memcpy(at_, from, n);
    }
    at_ += n;
  }
  void put_actor(uint64_t written) {
    const size_t n = actor_len_[written];
    if (n > kShortActor) return put(actor_bytes_[written].data(), n);
    grow(kShortActor);
    std::memcpy(at_, actor_bytes_[written].data(), kShortActor);
    at_ += n;
  }
  [[gnu::always_inline]] void put_uleb(uint64_t v) {
    grow(10);
    at_ = codec::write_uleb(at_, v);
  }
  bool copy_prefixed(RawColumn& c) {
    const uint8_t* at;
    size_t n;
    if (!c.prefixed(at, n)) return false;
    put(at, n);
    return true;
  }
  // An actor as the change numbers it; one other than the author gets a placeholder, its place
  // noted.
  [[gnu::always_inline]] bool actor(uint64_t written) {
    if (written >= local_.size()) return false;
    uint32_t& l = local_[written];
    if (l == 0) {
      put_uleb(0);
      return true;
    }
    if (l == kUnseen) {
      l = kSeen;
      others_.push_back(static_cast<uint32_t>(written));
    }
    patches_.push_back({n(), static_cast<uint32_t>(written)});
    put_uleb(0);
    return true;
  }
  [[gnu::always_inline]] bool object() {
    uint64_t ctr;
    if (!col_[kOpObj].uleb(ctr)) return false;
    put_uleb(ctr);
    if (!ctr) return true;
    uint64_t w;
    return col_[kOpObj].uleb(w) && actor(w);
  }
  [[gnu::always_inline]] bool elem() {
    uint64_t a;
    if (!col_[kOpElemActor].uleb(a)) return false;
    if (a == 0) {
      put_uleb(0);
      return true;
    }
    int64_t d;
    if (!col_[kOpElem].sleb(d)) return false;
    last_elem_ += static_cast<uint64_t>(d);
    put_uleb(last_elem_);
    return last_elem_ != 0 && actor(a - 1);
  }
  bool pred(uint64_t own) {
    uint64_t n;
    if (!col_[kOpPredCount].uleb(n) || n > col_[kOpPredActor].left()) return false;
    put_uleb(n);
    for (uint64_t k = 0; k < n; ++k) {
      int64_t d;
      uint64_t w;
      if (!col_[kOpPred].sleb(d) || !col_[kOpPredActor].uleb(w)) return false;
      const uint64_t ctr = own - static_cast<uint64_t>(d);
      put_uleb(ctr);
      if (ctr == 0 || !actor(w)) return false;
    }
    return true;
  }
  bool value() {
    RawColumn& c = col_[kOpValue];
    uint8_t tag;
    if (!c.byte(tag)) return false;
    put(&tag, 1);
    const uint8_t* at;
    switch (tag) {
      case kNull:
      case kFalse:
      case kTrue:
      case kMakeMap:
      case kMakeList:
      case kMakeText: return true;
      case kInt:
      case kUint: {
        at = c.p;
        uint64_t v;
        if (!c.uleb(v)) return false;
        put(at, static_cast<size_t>(c.p - at));
        return true;
      }
      case kF64:
        if (!c.take(8, at)) return false;
        put(at, 8);
        return true;
      case kStr:
      case kBytes: return copy_prefixed(c);
      default: return false;
    }
  }
  bool mark_byte(uint8_t& b) {
    if (!col_[kOpMark].byte(b)) return false;
    put(&b, 1);
    return true;
  }
  // The operations of one change; `width` is what they add to its counters.
  bool ops(uint64_t nops, uint64_t own, uint64_t& width) {
    for (uint64_t k = 0; k < nops; ++k) {
      uint8_t kind;
      if (!col_[kOpKind].byte(kind) || kind < kFirstOpKind || kind > kLastOpKind) return false;
      put(&kind, 1);
      if (!object()) return false;
      uint64_t w = 1;
      bool ok = true;
      switch (static_cast<OpKind>(kind)) {
        case OpKind::MapSet: ok = copy_prefixed(col_[kOpKey]) && pred(own) && value(); break;
        case OpKind::MapDel: ok = copy_prefixed(col_[kOpKey]) && pred(own); break;
        case OpKind::InsertText: {
          uint64_t n;
          const uint8_t* at;
          ok = elem() && col_[kOpTextLen].uleb(n) && col_[kOpText].take(n, at);
          if (!ok) break;
          put_uleb(n);
          put(at, n);
          // One counter per character: every byte but UTF-8 continuation bytes starts one.
          w = 0;
          for (uint64_t b = 0; b < n; ++b) w += (at[b] & 0xC0) != 0x80;
          break;
        }
        case OpKind::InsertValue: ok = elem() && value(); break;
        case OpKind::SeqSet: ok = elem() && pred(own) && value(); break;
        case OpKind::SeqDel:
          ok = elem() && col_[kOpLen].uleb(w);
          if (!ok) break;
          put_uleb(w);
          ok = pred(own);
          break;
        case OpKind::Mark: {
          uint8_t b;
          for (int end = 0; end < 2 && ok; ++end) {
            ok = mark_byte(b) && b <= kLastAnchorKind;
            if (ok && names_element(static_cast<AnchorKind>(b))) ok = elem();
          }
          ok = ok && copy_prefixed(col_[kOpKey]) && mark_byte(b) && (b & kMarkUnmarkBit || value());
          break;
        }
      }
      if (!ok || w > kMaxChangeWidth) return false;
      own += w;
      width += w;
      if (width > kMaxChangeWidth) return false;
    }
    return true;
  }

  RawColumn col_[kColumns];
  static constexpr size_t kShortActor = 32;
  std::vector<Bytes> actor_bytes_;  // per written actor, as a change writes it (length first)
  std::vector<size_t> actor_len_;   // and how many of those bytes that takes
  std::vector<uint64_t> seq_;       // per written actor, changes read so far
  std::vector<uint32_t> local_;     // per written actor, its number in the change being written
  std::vector<uint32_t> others_;    // the actors other than the author it names
  std::vector<std::pair<size_t, uint32_t>> patches_;  // where each of them is named, which
  Bytes moved_;                                       // the operations, while the others go in
  std::vector<const ChangeHash*> deps_;
  int64_t last_time_ = 0;
  uint64_t max_op_ = 0;
  uint64_t last_elem_ = 0;
  Bytes* buf_ = nullptr;
  uint8_t* at_ = nullptr;
  uint8_t* end_ = nullptr;
  size_t written_ = 0;
};

// A saved document's changes are given room up front (their records and hashes, some 100 bytes
// each, reserved rather than touched) only up to this count.
constexpr uint64_t kMaxChangesReservedForLoad = uint64_t{1} << 22;

// Fewer changes are hashed as they are read: starting a thread costs more than hashing them.
constexpr uint64_t kMinChangesHashedBeside = 1024;

// The count of hashes a hasher has computed, with this bit set once it stops; it wakes the reader
// every kHasherWakeEvery hashes and when it stops.
constexpr uint64_t kHasherFinished = uint64_t{1} << 63;
constexpr uint64_t kHasherWakeEvery = 4096;

// The positions of the changes no other change depends on.
std::vector<uint64_t> head_positions(const std::vector<bool>& is_dep) {
  std::vector<uint64_t> out;
  for (uint64_t i = 0; i < is_dep.size(); ++i)
    if (!is_dep[i]) out.push_back(i);
  return out;
}

// The stored heads against the hashes of the changes at `heads_at`.
Result<std::vector<ChangeHash>> check_heads(const OpenBody& b, const std::vector<uint64_t>& heads_at,
                                            const std::function<const ChangeHash&(size_t)>& hash_at) {
  std::vector<ChangeHash> computed;
  computed.reserve(heads_at.size());
  for (uint64_t i : heads_at) computed.push_back(hash_at(i));
  std::sort(computed.begin(), computed.end());
  if (computed != b.heads) return fail("document heads do not match its changes");
  return computed;
}

}  // namespace

Result<void> read_document(std::span<const uint8_t> packed, size_t input_size, ActorTable& actors,
                           ChangeSink& sink) {
  thread_local ScratchWriters<1> body_scratch;
  ScratchLease body_lease(body_scratch);
  OpenBody b;
  if (auto opened = open_body(packed, input_size, actors, body_lease, b); !opened) return opened;
  // The changes go to the sink one at a time, through one reused Change.
  std::vector<bool> is_dep(b.nchanges, false);
  Change c;
  std::vector<uint32_t> dep_at;
  for (uint64_t i = 0; i < b.nchanges; ++i) {
    if (auto read = b.dec.next(i, c, dep_at); !read) return read;
    for (uint32_t at : dep_at) is_dep[at] = true;
    seal_with_deps(c, dep_at, actors, [&](uint32_t at) -> const ChangeHash& { return sink.hash(at); });
    PELTO_CHECK(sink.take(c, dep_at), "change");
  }
  if (auto consumed = b.check_consumed(); !consumed) return consumed;
  auto heads =
      check_heads(b, head_positions(is_dep), [&](size_t i) -> const ChangeHash& { return sink.hash(i); });
  if (!heads) return std::unexpected(std::move(heads.error()));
  return {};
}

Result<DocumentHashes> read_document(std::span<const uint8_t> packed, size_t input_size, ActorTable& actors,
                                     BuildSink& sink) {
  thread_local ScratchWriters<1> body_scratch;
  ScratchLease body_lease(body_scratch);
  OpenBody b;
  if (auto opened = open_body(packed, input_size, actors, body_lease, b); !opened)
    return std::unexpected(std::move(opened.error()));
  // A count within what the columns hold may still be far beyond the changes that decode: room
  // is made up front only up to kMaxChangesReservedForLoad; beyond, each change is hashed as it
  // is read, and the hashes grow as they come.
  const bool beside_ok = b.nchanges <= kMaxChangesReservedForLoad;
  sink.start(beside_ok ? b.nchanges : 0, beside_ok ? b.dep_bytes : 0);

  // The hashes: every change's canonical encoding rebuilt from the columns and hashed, in order (a
  // change's encoding holds its dependencies' hashes). Run beside the main reading when a thread
  // can be had, reading the same columns on its own (the actor table is only read meanwhile); else
  // each change is hashed by the main reading as it is read. The hasher is on cache lines of its
  // own: the reading thread's locals are beside it on the stack.
  struct alignas(64) Hasher {
    CanonicalEncoder enc;
    uint64_t n;
    std::atomic<bool> stop{false};
    // Filled up to the count in `progress`, never reallocated: room for every hash is made before
    // the start.
    std::vector<ChangeHash> hashes;
    Bytes encoded;
    std::atomic<uint64_t> progress{0};
    bool done = false;
    Hasher(const OpenBody& b, const ActorTable& a) : enc(b, a), n(b.nchanges) {}
    void run() {
      // The encoder's tables made again from this thread's own memory: made by the reading
      // thread, they can share cache lines with small blocks it writes for every change, and a
      // load then takes half as long again.
      enc = CanonicalEncoder(enc);
      hash_all();
      progress.store(hashes.size() | kHasherFinished, std::memory_order_release);
      progress.notify_one();
    }
    // Change i, all before it hashed; false when the columns end or break off.
    bool hash_next(uint64_t i) {
      if (!enc.next(i, hashes.data(), encoded)) return false;
      hashes.push_back(hash_bytes({encoded.data(), enc.written()}));
      return true;
    }
    void hash_all() {
      for (uint64_t i = 0; i < n; ++i) {
        if (stop.load(std::memory_order_relaxed)) return;
        // The main reading reports what is wrong with the bytes.
        if (!hash_next(i)) return;
        progress.store(i + 1, std::memory_order_release);
        if ((i + 1) % kHasherWakeEvery == 0) progress.notify_one();
      }
      done = true;
    }
  } hasher{b, actors};
  // Allocated here: memory the document freed on this thread is reused, where another thread's
  // allocation would add to the peak.
  if (beside_ok) hasher.hashes.reserve(b.nchanges + b.nchanges / 8);  // the room adopt() keeps
  const ChangeHash* const hashes_at = hasher.hashes.data();
  std::thread beside;
  try {
    if (beside_ok && b.nchanges >= kMinChangesHashedBeside && std::thread::hardware_concurrency() > 1)
      beside = std::thread([&hasher] { hasher.run(); });
  } catch (const std::system_error&) {
    // No thread to be had: each change is hashed as it is read.
  }
  const bool inline_hashes = !beside.joinable();
  // Whatever way this returns, the hasher is done with the body first.
  struct Join {
    std::thread& t;
    Hasher& h;
    ~Join() {
      if (!t.joinable()) return;
      h.stop = true;
      t.join();
    }
  } join{beside, hasher};

  std::vector<bool> is_dep(b.nchanges, false);
  Change c;
  std::vector<uint32_t> dep_at;
  for (uint64_t i = 0; i < b.nchanges; ++i) {
    if (auto read = b.dec.next(i, c, dep_at); !read) return std::unexpected(std::move(read.error()));
    for (uint32_t at : dep_at) is_dep[at] = true;
    if (inline_hashes && !hasher.hash_next(i)) return fail("document change could not be hashed");
    sink.take(c, dep_at);
  }
  if (auto consumed = b.check_consumed(); !consumed) return std::unexpected(std::move(consumed.error()));
  hasher.done = hasher.done || inline_hashes;
  // Found while the hashes are under way, so that only they are left to compare at the end.
  const std::vector<uint64_t> heads_at = head_positions(is_dep);
  sink.taken();
  // The hashes go to the sink as they come, so what it does with them overlaps the hashing.
  size_t given = 0;
  if (beside.joinable()) {
    for (uint64_t seen = 0;;) {
      hasher.progress.wait(seen, std::memory_order_acquire);
      seen = hasher.progress.load(std::memory_order_acquire);
      const size_t ready = seen & ~kHasherFinished;
      if (ready > given) {
        sink.hashed({hashes_at, ready}, given);
        given = ready;
      }
      if (seen & kHasherFinished) break;
    }
    beside.join();
  }
  // The encoder reads only what the main reading accepted above: it stops short only on a fault
  // of its own, which is reported rather than taken for a hash.
  if (!hasher.done) return fail("document changes could not be hashed");
  if (given < hasher.hashes.size()) sink.hashed(hasher.hashes, given);
  auto heads = check_heads(b, heads_at, [&](size_t i) -> const ChangeHash& { return hasher.hashes[i]; });
  if (!heads) return std::unexpected(std::move(heads.error()));
  return DocumentHashes{std::move(hasher.hashes), std::move(*heads)};
}

Result<std::vector<Change>> read_chunks(std::span<const uint8_t> bytes, ActorTable& actors) {
  Reader r(bytes);
  std::vector<Change> out;
  while (!r.done()) {
    PELTO_TRY(auto magic, r.raw(4), "chunk header");
    if (!std::equal(magic.begin(), magic.end(), kMagic)) return fail("not a document chunk");
    PELTO_TRY(uint8_t kind, r.byte(), "chunk kind");
    PELTO_TRY(uint64_t len, r.uleb(), "chunk length");
    PELTO_TRY(auto body, r.raw(len), "chunk body");
    if (kind == kChunkChange) {
      PELTO_TRY(Change c, decode_change(body, actors), "change chunk");
      out.push_back(std::move(c));
    } else if (kind == kChunkDocument) {
      struct Collect : ChangeSink {
        std::vector<Change>& out;
        size_t base;
        explicit Collect(std::vector<Change>& o) : out(o), base(o.size()) {}
        Result<void> take(Change& c, std::span<const uint32_t>) override {
          out.push_back(c);
          return {};
        }
        const ChangeHash& hash(size_t i) const override { return out[base + i].hash; }
      } collect(out);
      PELTO_CHECK(read_document(body, bytes.size(), actors, collect), "document chunk");
    } else {
      return fail("unknown chunk kind");
    }
  }
  return out;
}

}  // namespace pelto::crdt::format
