// Document: the pending change, local writes and reads over the op set.
#include "interfaces/crdt/document.h"

#include "interfaces/crdt/document_impl.h"

namespace pelto::crdt {

Document::Document() : Document(ActorId::random()) {}
Document::Document(ActorId actor) : impl_(std::make_unique<Impl>()) {
  // The actor is interned into the document's actor table. `self` is the index that local
  // operation ids carry, and `self_id` keeps the full id that actor() returns.
  impl_->self = impl_->actors.intern(actor.bytes);
  impl_->self_id = std::move(actor);
}
Document::~Document() = default;
Document::Document(Document&&) noexcept = default;
Document& Document::operator=(Document&&) noexcept = default;

const ActorId& Document::actor() const { return impl_->self_id; }

void Document::set_actor(ActorId actor) {
  commit();
  // This comes after commit() so the committed operations keep the old index and only later writes
  // get the new one.
  impl_->self = impl_->actors.intern(actor.bytes);
  impl_->self_id = std::move(actor);
}

// ---- reads ----

std::optional<ObjType> Document::object_type(const ObjId& obj) const {
  auto o = impl_->find(obj);
  if (!o) return std::nullopt;
  return o->type;
}

std::optional<Value> Document::get(const ObjId& map, std::string_view key) const {
  auto o = impl_->find(map);
  if (!o || o->type != ObjType::Map) return std::nullopt;
  auto it = o->map.find(key);
  // A register that is present but empty means the key was deleted. A non-empty one holds its
  // winning value at the front.
  if (it == o->map.end() || it->second.empty()) return std::nullopt;
  return impl_->ops->to_value(it->second.front());
}

std::vector<Value> Document::get_all(const ObjId& map, std::string_view key) const {
  std::vector<Value> out;
  auto o = impl_->find(map);
  if (!o || o->type != ObjType::Map) return out;
  auto it = o->map.find(key);
  if (it == o->map.end()) return out;
  for (auto& e : it->second) out.push_back(impl_->ops->to_value(e));
  return out;
}

std::vector<std::string> Document::keys(const ObjId& map) const {
  std::vector<std::string> out;
  auto o = impl_->find(map);
  if (!o || o->type != ObjType::Map) return out;
  // Deleted keys keep an empty register in the map, so they are skipped here.
  for (auto& [k, reg] : o->map)
    if (!reg.empty()) out.push_back(k);
  return out;
}

size_t Document::length(const ObjId& seq) const {
  auto o = impl_->find(seq);
  if (!o) return 0;
  // A map's length is found by building its visible key list.
  if (o->type == ObjType::Map) return keys(seq).size();
  return o->seq->visible();
}

std::optional<Value> Document::get(const ObjId& list, size_t index) const {
  auto o = impl_->find(list);
  // The index is checked against the visible count before find_visible is called, so the lookup
  // only ever gets an index in range.
  if (!o || o->type == ObjType::Map || index >= o->seq->visible()) return std::nullopt;
  auto p = o->seq->find_visible(index);
  if (o->type == ObjType::Text) {
    std::string s;
    // Text stores scalar values in the sequence tree, so the one character is re-encoded as a
    // UTF-8 string.
    codec::utf8_append(s, o->seq->chars(*p.node)[p.off]);
    return Value{Scalar{std::move(s)}};
  }
  // List values live in `elems`, keyed by element id. An element with an empty register reads as
  // nothing.
  auto it = o->elems.find(p.id());
  if (it == o->elems.end() || it->second.empty()) return std::nullopt;
  return impl_->ops->to_value(it->second.front());
}

std::string Document::text(const ObjId& text) const {
  auto r = ref(text);
  return r ? this->text(*r) : std::string{};
}

std::vector<Value> Document::values(const ObjId& seq) const {
  std::vector<Value> out;
  auto o = impl_->find(seq);
  if (!o || o->type == ObjType::Map) return out;
  out.reserve(o->seq->visible());
  // Each node is a run of len elements from one actor with consecutive counters from ctr, so
  // element off of the run has id (ctr + off, actor).
  o->seq->for_each_visible([&](const SeqTree::Node& n) {
    for (uint64_t off = 0; off < n.len; ++off) {
      if (o->type == ObjType::Text) {
        std::string s;
        codec::utf8_append(s, o->seq->chars(n)[off]);
        out.push_back(Value{Scalar{std::move(s)}});
        continue;
      }
      auto it = o->elems.find(OpId{n.ctr + off, n.actor});
      // A list element whose register is empty adds nothing, so the result can hold fewer values
      // than the visible count.
      if (it != o->elems.end() && !it->second.empty())
        out.push_back(impl_->ops->to_value(it->second.front()));
    }
  });
  return out;
}

ChangedObjects Document::take_changed_objects() { return impl_->ops->take_changed(); }

std::vector<MarkSpan> Document::marks(const ObjId& text) const {
  auto r = ref(text);
  return r ? marks(*r) : std::vector<MarkSpan>{};
}

// ---- writes ----

namespace {
// Builds a keyed operation. The value and sequence fields are left at their defaults for the
// caller to set.
Op make_op(OpKind kind, OpId obj, std::string key = {}, std::vector<OpId> pred = {}) {
  Op op;
  op.kind = kind;
  op.obj = obj;
  op.key = std::move(key);
  op.pred = std::move(pred);
  return op;
}
// Builds an operation over a run of len elements starting at elem, as a set or delete of sequence
// elements.
Op make_seq_op(OpKind kind, OpId obj, OpId elem, uint64_t len) {
  Op op;
  op.kind = kind;
  op.obj = obj;
  op.elem = elem;
  op.len = len;
  return op;
}

// Resolves an ObjId to its operation id and checks that the object has one of `types`. `id` is
// written only on success.
Result<const Object*> need(const OpSet& ops, const ObjId& obj, std::initializer_list<ObjType> types,
                           OpId& id) {
  auto op = ops.to_op_id(obj);
  const Object* o = op ? ops.object(*op) : nullptr;
  if (!o) return failf("unknown object {}", obj.to_string());
  bool ok = false;
  for (auto t : types) ok = ok || o->type == t;
  if (!ok) return failf("object {} has another type", obj.to_string());
  id = *op;
  return o;
}

// The new operation lists every current value of the register as its predecessor, so one write
// supersedes all conflicting values at once.
std::vector<OpId> ids_of(const Register& reg) {
  std::vector<OpId> out;
  for (auto& e : reg) out.push_back(e.id);
  return out;
}

Result<void> drop_id(Result<OpId> r) {
  if (!r) return std::unexpected(std::move(r.error()));
  return {};
}

OpValue scalar_value(Scalar s) { return OpValue{std::move(s), std::nullopt}; }
// An object is created by a set whose value is Null tagged with the new object's type.
OpValue make_value(ObjType t) { return OpValue{Null{}, t}; }
}  // namespace

Result<void> Document::put(const ObjId& map, std::string_view key, Scalar value) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, map, {ObjType::Map}, obj), "put");
  Op op = make_op(OpKind::MapSet, obj, std::string(key));
  // An absent key gives an empty pred. A deleted key's empty register gives the same.
  if (auto it = o->map.find(key); it != o->map.end()) op.pred = ids_of(it->second);
  op.value = scalar_value(std::move(value));
  return drop_id(impl_->local(std::move(op)));
}

Result<ObjId> Document::put_object(const ObjId& map, std::string_view key, ObjType type) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, map, {ObjType::Map}, obj), "put object");
  Op op = make_op(OpKind::MapSet, obj, std::string(key));
  if (auto it = o->map.find(key); it != o->map.end()) op.pred = ids_of(it->second);
  op.value = make_value(type);
  PELTO_TRY(OpId id, impl_->local(std::move(op)), "put object");
  return impl_->ops->to_obj_id(id);
}

namespace {
Result<Op> list_set(const Object* o, const OpId& obj, size_t index) {
  // Only an existing element can be overwritten, so index must be below the visible count.
  if (index >= o->seq->visible()) return failf("index {} out of range (length {})", index, o->seq->visible());
  OpId elem = o->seq->find_visible(index).id();
  Op op = make_seq_op(OpKind::SeqSet, obj, elem, 1);
  if (auto it = o->elems.find(elem); it != o->elems.end()) op.pred = ids_of(it->second);
  return op;
}
Result<Op> list_insert(const Object* o, const OpId& obj, size_t index) {
  // index may equal the length, which appends. The operation names the left neighbour: index 2
  // inserts after visible element 1, and index 0 leaves elem at its default.
  if (index > o->seq->visible()) return failf("index {} out of range (length {})", index, o->seq->visible());
  Op op = make_op(OpKind::InsertValue, obj);
  if (index > 0) op.elem = o->seq->find_visible(index - 1).id();
  return op;
}
}  // namespace

Result<void> Document::put(const ObjId& list, size_t index, Scalar value) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, list, {ObjType::List}, obj), "put");
  PELTO_TRY(Op op, list_set(o, obj, index), "put");
  op.value = scalar_value(std::move(value));
  return drop_id(impl_->local(std::move(op)));
}

Result<ObjId> Document::put_object(const ObjId& list, size_t index, ObjType type) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, list, {ObjType::List}, obj), "put object");
  PELTO_TRY(Op op, list_set(o, obj, index), "put object");
  op.value = make_value(type);
  PELTO_TRY(OpId id, impl_->local(std::move(op)), "put object");
  return impl_->ops->to_obj_id(id);
}

Result<void> Document::insert(const ObjId& list, size_t index, Scalar value) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, list, {ObjType::List}, obj), "insert");
  PELTO_TRY(Op op, list_insert(o, obj, index), "insert");
  op.value = scalar_value(std::move(value));
  return drop_id(impl_->local(std::move(op)));
}

Result<ObjId> Document::insert_object(const ObjId& list, size_t index, ObjType type) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, list, {ObjType::List}, obj), "insert object");
  PELTO_TRY(Op op, list_insert(o, obj, index), "insert object");
  op.value = make_value(type);
  PELTO_TRY(OpId id, impl_->local(std::move(op)), "insert object");
  return impl_->ops->to_obj_id(id);
}

Result<void> Document::delete_key(const ObjId& map, std::string_view key) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, map, {ObjType::Map}, obj), "delete key");
  auto it = o->map.find(key);
  // Deleting an absent or already deleted key is not an error and writes nothing.
  if (it == o->map.end() || it->second.empty()) return {};
  Op op = make_op(OpKind::MapDel, obj, std::string(key), ids_of(it->second));
  return drop_id(impl_->local(std::move(op)));
}

Result<void> Document::delete_range(const ObjId& seq, size_t index, size_t count) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, seq, {ObjType::List, ObjType::Text}, obj), "delete range");
  size_t len = o->seq->visible();
  // index is checked first so that len - index cannot wrap. Comparing count against it avoids
  // overflowing index + count.
  if (index > len || count > len - index)
    return failf("range {}+{} out of range (length {})", index, count, len);
  // An empty range returns only after the bounds check, so index == len with count 0 succeeds.
  if (count == 0) return {};
  // Collect the ids first: positions move as elements go.
  std::vector<Op> ops;
  auto p = o->seq->find_visible(index);
  SeqTree::Node* n = p.node;
  uint64_t off = p.off;
  size_t left = count;
  // Nodes that are not visible hold deleted runs and are stepped over without counting. Only the
  // first node starts at a nonzero offset.
  while (left > 0) {
    if (n->vis) {
      uint64_t take = std::min<uint64_t>(n->len - off, left);
      if (o->type == ObjType::Text) {
        // Text deletions of consecutive ids from one actor merge into one SeqDel. For example, a
        // run (ctr 10, len 5) deleted from off 2 gives elem 12 with len 3, and a following visible
        // run starting at 15 of the same actor extends it.
        if (!ops.empty() && ops.back().elem.actor == n->actor &&
            ops.back().elem.counter + ops.back().len == n->ctr + off) {
          ops.back().len += take;
        } else {
          ops.push_back(make_seq_op(OpKind::SeqDel, obj, OpId{n->ctr + off, n->actor}, take));
        }
      } else {
        // List deletions go one element at a time, because each one carries its own register's
        // values as pred.
        for (uint64_t i = 0; i < take; ++i) {
          OpId elem{n->ctr + off + i, n->actor};
          Op op = make_seq_op(OpKind::SeqDel, obj, elem, 1);
          if (auto it = o->elems.find(elem); it != o->elems.end()) op.pred = ids_of(it->second);
          ops.push_back(std::move(op));
        }
      }
      left -= take;
    }
    n = SeqTree::next(n);
    off = 0;
  }
  // The operations are applied only after the walk, since each local write changes the tree that n
  // points into.
  for (auto& op : ops) PELTO_CHECK(drop_id(impl_->local(std::move(op))), "delete range");
  return {};
}

Result<void> Document::splice_text(const ObjId& text, size_t at, size_t delete_count,
                                   std::string_view insert) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, text, {ObjType::Text}, obj), "splice text");
  size_t len = o->seq->visible();
  if (at > len || delete_count > len - at)
    return failf("splice {}+{} out of range (length {})", at, delete_count, len);
  // The insert is decoded before anything is deleted, so invalid UTF-8 fails without writing any
  // deletion.
  PELTO_TRY(std::u32string chars, codec::utf8_decode(insert), "splice text");
  PELTO_CHECK(delete_range(text, at, delete_count), "splice text");
  if (chars.empty()) return {};
  Op op = make_op(OpKind::InsertText, obj);
  // Positions before `at` are untouched by the deletion, so the element at at - 1 is still the
  // same left neighbour.
  if (at > 0) op.elem = o->seq->find_visible(at - 1).id();
  // The whole inserted string goes into one InsertText operation.
  op.text = std::move(chars);
  return drop_id(impl_->local(std::move(op)));
}

namespace {
Result<Op> mark_op(const Object* o, const OpId& obj, size_t start, size_t end, std::string_view name,
                   Expand expand) {
  size_t len = o->seq->visible();
  // Callers pass empty ranges on only when they are out of bounds, so past this check start < end
  // <= len and both start and end - 1 are valid positions.
  if (start > end || end > len) return failf("mark {}..{} out of range (length {})", start, end, len);
  if (name.empty()) return fail("mark without a name");
  Op op = make_op(OpKind::Mark, obj, std::string(name));
  bool before = expand == Expand::Before || expand == Expand::Both;
  bool after = expand == Expand::After || expand == Expand::Both;
  // An expanding start is anchored after the preceding character, or at the text's start, so text
  // typed just before the span joins it. Otherwise it is anchored before the span's first
  // character.
  if (before) {
    op.start = start == 0 ? Anchor{AnchorKind::Start, {}}
                          : Anchor{AnchorKind::After, o->seq->find_visible(start - 1).id()};
  } else {
    op.start = Anchor{AnchorKind::Before, o->seq->find_visible(start).id()};
  }
  // An expanding end is anchored before the character that follows the span, or at the text's end.
  // Otherwise it is anchored after the span's last character, so text appended there stays
  // outside.
  if (after) {
    op.end =
        end == len ? Anchor{AnchorKind::End, {}} : Anchor{AnchorKind::Before, o->seq->find_visible(end).id()};
  } else {
    op.end = Anchor{AnchorKind::After, o->seq->find_visible(end - 1).id()};
  }
  op.expand = expand;
  return op;
}
}  // namespace

Result<void> Document::mark(const ObjId& text, size_t start, size_t end, std::string_view name, Scalar value,
                            Expand expand) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, text, {ObjType::Text}, obj), "mark");
  // An empty range in bounds writes nothing. An empty range out of bounds still reaches mark_op
  // and fails there.
  if (start == end && end <= o->seq->visible()) return {};
  PELTO_TRY(Op op, mark_op(o, obj, start, end, name, expand), "mark");
  op.value = scalar_value(std::move(value));
  return drop_id(impl_->local(std::move(op)));
}

Result<void> Document::unmark(const ObjId& text, size_t start, size_t end, std::string_view name,
                              Expand expand) {
  OpId obj;
  PELTO_TRY(const Object* o, need(*impl_->ops, text, {ObjType::Text}, obj), "unmark");
  if (start == end && end <= o->seq->visible()) return {};
  PELTO_TRY(Op op, mark_op(o, obj, start, end, name, expand), "unmark");
  // An unmark carries no value, only the flag, with the same anchors a mark of that range would
  // have.
  op.unmark = true;
  return drop_id(impl_->local(std::move(op)));
}

// With no pending change there are no operations to count.
size_t Document::pending_ops() const { return impl_->pending ? impl_->pending->width() : 0; }

std::optional<ChangeHash> Document::commit(CommitOptions options) {
  return impl_->commit(std::move(options));
}

size_t Document::rollback() { return impl_->rollback(); }
// Pairing the epoch with the count lets rollback_to tell a savepoint from an earlier pending
// change.
Savepoint Document::savepoint() const { return Savepoint{impl_->pending_epoch, pending_ops()}; }
Result<size_t> Document::rollback_to(const Savepoint& point) { return impl_->rollback_to(point); }

}  // namespace pelto::crdt
