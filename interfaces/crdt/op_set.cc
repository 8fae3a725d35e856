/*
 * Holds every object of a document keyed by the id of the operation that made it, and applies
 * operations to them after checking that each fits its object. Map keys and list elements keep
 * registers of concurrent values, texts and lists keep a sequence tree, and texts also keep their
 * mark operations. Each applied operation is recorded for take_changed, which reports and clears
 * the record. Between defer_texts and build_texts, text inserts, text deletes and marks go to a
 * log and are built in one pass. One-entry caches of the last object read, the last object applied
 * to and the last actor named skip repeated hash lookups.
 */
#include "interfaces/crdt/op_set.h"

#include <algorithm>

#include "interfaces/crdt/text_build.h"

namespace pelto::crdt {

// The root map exists from construction under the null id, which is the id to_op_id gives for the
// root.
OpSet::OpSet(ActorTable* actors) : actors_(actors) { objects_[OpId{}].type = ObjType::Map; }
OpSet::~OpSet() = default;

void OpSet::defer_texts() { deferred_ = std::make_unique<TextLog>(); }

bool OpSet::build_texts() {
  // Moving the log out ends the deferral even when a build fails, so later operations go straight
  // to the sequences.
  auto log = std::move(deferred_);
  if (!log) return true;
  for (auto& [id, text] : log->texts) {
    Object& o = objects_.at(id);
    // Stops at the first text that fails to build, leaving the texts after it unbuilt.
    if (!build_text(text, log->chars, *actors_, *o.seq, o.marks)) return false;
    text = {};  // what is built no longer needs its log
  }
  return true;
}

const Object* OpSet::object(const OpId& id) const {
  // Repeated reads of one id return the cached pointer without a lookup.
  if (last_read_ && last_read_id_ == id) return last_read_;
  auto it = objects_.find(id);
  if (it == objects_.end()) return nullptr;
  last_read_id_ = id;
  last_read_ = &it->second;
  return last_read_;
}

std::optional<OpId> OpSet::to_op_id(const ObjId& obj) const {
  if (obj.is_root()) return OpId{};
  // Edits name one object after another: the actor named last is compared by its bytes before
  // the table is asked (which hashes them). The table only grows or forgets its newest actors, so
  // the comparison keeps this right either way.
  if (last_named_ < actors_->size() && actors_->bytes(last_named_) == obj.actor.bytes)
    return OpId{obj.counter, last_named_};
  auto a = actors_->find(obj.actor.bytes);
  // An actor the table does not know has no OpId, so the caller gets nullopt.
  if (!a) return std::nullopt;
  last_named_ = *a;
  return OpId{obj.counter, *a};
}

ObjId OpSet::to_obj_id(const OpId& id) const {
  if (id.is_null()) return ObjId::root();
  return ObjId{id.counter, ActorId{actors_->bytes(id.actor)}};
}

Value OpSet::to_value(const Entry& e) const {
  Value v;
  if (e.value.make) {
    // An object value is named by its entry's id, since create keys each object by the id of the
    // operation that made it.
    v.v = to_obj_id(e.id);
    v.object_type = *e.value.make;
  } else {
    v.v = e.value.scalar;
  }
  return v;
}

Object& OpSet::create(const OpId& id, ObjType type) {
  // Indexing makes the object when it is absent; apply calls is_new first where an operation makes
  // a new object.
  Object& o = objects_[id];
  o.type = type;
  if (type != ObjType::Map) o.seq = std::make_unique<SeqTree>(actors_);
  return o;
}

void OpSet::put_register(Register& reg, const std::vector<OpId>& pred, const OpId& id, const OpValue* value) {
  // Entries the operation overwrites, named in pred, go first, so a delete (null value) only
  // removes them.
  if (!pred.empty())
    reg.erase_if([&](const Entry& e) { return std::find(pred.begin(), pred.end(), e.id) != pred.end(); });
  if (!value) return;
  // Inserting before the first entry with a lower id keeps the register in descending order by
  // actors_->less, so its first entry holds the greatest id.
  auto pos = std::find_if(reg.begin(), reg.end(), [&](const Entry& e) { return actors_->less(e.id, id); });
  reg.insert(pos, Entry{id, *value, value->make ? &create(id, *value->make) : nullptr});
}

namespace {
// Past this many entries a listing costs more to follow than re-reading the document whole.
constexpr size_t kChangedListLimit = 1 << 16;
}  // namespace

void OpSet::note_changed(const Op& op, const OpId& id, ObjType type) {
  if (changed_all_) return;
  // With the limit at 65536, the entry that would make the combined count reach it switches to
  // reporting everything and frees the lists.
  if (changed_.size() + changed_keys_.size() + changed_elems_.size() >= kChangedListLimit) {
    changed_all_ = true;
    changed_ = {};
    changed_keys_ = {};
    changed_elems_ = {};
    return;
  }
  // Typing touches one text many times in a row.
  if (changed_.empty() || changed_.back() != op.obj) changed_.push_back(op.obj);
  if (op.kind == OpKind::MapSet || op.kind == OpKind::MapDel)
    if (changed_keys_.empty() || changed_keys_.back().first != op.obj ||
        changed_keys_.back().second != op.key)
      changed_keys_.emplace_back(op.obj, op.key);
  if (type == ObjType::List) {
    if (op.kind == OpKind::InsertValue) changed_elems_.emplace_back(op.obj, id);
    // An insert names the new element by the operation's own id, while set and delete name an
    // existing element. Text edits record only their object.
    if (op.kind == OpKind::SeqSet || op.kind == OpKind::SeqDel) changed_elems_.emplace_back(op.obj, op.elem);
  }
}

// Sorts by counter and then by actor index, drops duplicates, and turns ids into ObjIds. All
// tracking state is reset, whether or not everything was reported.
ChangedObjects OpSet::take_changed() {
  ChangedObjects out;
  out.all = changed_all_;
  if (!out.all) {
    auto less = [](const OpId& a, const OpId& b) {
      return a.counter != b.counter ? a.counter < b.counter : a.actor < b.actor;
    };
    std::sort(changed_.begin(), changed_.end(), less);
    changed_.erase(std::unique(changed_.begin(), changed_.end()), changed_.end());
    out.objects.reserve(changed_.size());
    for (const auto& id : changed_) out.objects.push_back(to_obj_id(id));
    std::sort(changed_keys_.begin(), changed_keys_.end(), [&](const auto& a, const auto& b) {
      return a.first != b.first ? less(a.first, b.first) : a.second < b.second;
    });
    changed_keys_.erase(std::unique(changed_keys_.begin(), changed_keys_.end()), changed_keys_.end());
    out.keys.reserve(changed_keys_.size());
    // Keys are moved out because the lists are cleared just below.
    for (auto& [id, key] : changed_keys_) out.keys.emplace_back(to_obj_id(id), std::move(key));
    auto less_pair = [&](const auto& a, const auto& b) {
      return a.first != b.first ? less(a.first, b.first) : less(a.second, b.second);
    };
    std::sort(changed_elems_.begin(), changed_elems_.end(), less_pair);
    changed_elems_.erase(std::unique(changed_elems_.begin(), changed_elems_.end()), changed_elems_.end());
    out.elements.reserve(changed_elems_.size());
    for (auto& [list, elem] : changed_elems_) {
      auto e = to_obj_id(elem);
      out.elements.emplace_back(to_obj_id(list), ElemId{e.counter, std::move(e.actor)});
    }
  }
  changed_.clear();
  changed_keys_.clear();
  changed_elems_.clear();
  changed_all_ = false;
  return out;
}

Result<void> OpSet::apply(const Op& op, const OpId& id) {
  // A change's operations mostly go to one object (typing into a text).
  if (!last_object_ || !(last_object_id_ == op.obj)) {
    auto it = objects_.find(op.obj);
    if (it == objects_.end()) return fail("operation on an unknown object");
    last_object_id_ = op.obj;
    last_object_ = &it->second;
  }
  // Noted before the checks: naming an object that did not change is harmless, missing one is not.
  Object& o = *last_object_;
  note_changed(op, id, o.type);
  auto need = [&](ObjType t) -> Result<void> {
    if (o.type != t) return fail("operation does not fit the object's type");
    return {};
  };
  auto is_new = [&]() -> Result<void> {
    // Objects made by this operation must not exist yet (ids are unique).
    if (objects_.count(id)) return fail("operation id already used");
    return {};
  };
  switch (op.kind) {
    case OpKind::MapSet: {
      PELTO_CHECK(need(ObjType::Map), "map set");
      PELTO_CHECK(is_new(), "map set");
      // Indexing makes the key's register when the key is new.
      put_register(o.map[op.key], op.pred, id, &op.value);
      return {};
    }
    case OpKind::MapDel: {
      PELTO_CHECK(need(ObjType::Map), "map delete");
      auto k = o.map.find(op.key);
      // Deleting an absent key succeeds and changes nothing.
      if (k == o.map.end()) return {};
      put_register(k->second, op.pred, id, nullptr);
      // A key whose register empties is removed, so the map holds only keys that still have
      // values.
      if (k->second.empty()) o.map.erase(k);
      return {};
    }
    case OpKind::InsertText: {
      PELTO_CHECK(need(ObjType::Text), "text insert");
      if (deferred_) {
        // The log refuses an insert that does not follow its text, and the operation fails then.
        if (!deferred_->insert(op.obj, id, op.elem, op.text)) return fail("text insert does not follow its text");
        return {};
      }
      // A null elem inserts at the head. Otherwise the element it follows must already be in the
      // sequence.
      if (!op.elem.is_null() && !o.seq->find(op.elem)) return fail("insert after an unknown element");
      if (o.seq->find(id)) return fail("element id already used");
      // The whole inserted string becomes one block of op.text.size() elements under this id.
      o.seq->integrate(op.elem, id, op.text.size(), op.text);
      return {};
    }
    case OpKind::InsertValue: {
      PELTO_CHECK(need(ObjType::List), "list insert");
      if (!op.elem.is_null() && !o.seq->find(op.elem)) return fail("insert after an unknown element");
      if (o.seq->find(id)) return fail("element id already used");
      PELTO_CHECK(is_new(), "list insert");
      // A list element takes one place in the sequence, and its value goes in a register keyed by
      // the element's id.
      o.seq->integrate(op.elem, id, 1, {});
      put_register(o.elems[id], {}, id, &op.value);
      return {};
    }
    case OpKind::SeqSet: {
      PELTO_CHECK(need(ObjType::List), "list set");
      auto p = o.seq->find(op.elem);
      if (!p) return fail("set of an unknown element");
      PELTO_CHECK(is_new(), "list set");
      Register& reg = o.elems[op.elem];
      put_register(reg, op.pred, id, &op.value);
      // An element stays visible exactly while its register still holds a value.
      o.seq->set_visible(op.elem, 1, !reg.empty());
      return {};
    }
    case OpKind::SeqDel: {
      if (o.type == ObjType::Map) return fail("sequence delete on a map");
      if (deferred_ && o.type == ObjType::Text) {
        if (!deferred_->erase(op.obj, op.elem, op.len)) return fail("text delete does not follow its text");
        return {};
      }
      if (!o.seq->contains_range(op.elem, op.len)) return fail("delete of an unknown element");
      if (o.type == ObjType::Text) {
        // A text delete only hides the op.len elements starting at op.elem; no register is
        // involved.
        o.seq->set_visible(op.elem, op.len, false);
        return {};
      }
      if (op.len != 1) return fail("list deletes name one element");
      Register& reg = o.elems[op.elem];
      put_register(reg, op.pred, id, nullptr);
      // A list delete removes only the values in pred, so a value set concurrently keeps the
      // element visible.
      o.seq->set_visible(op.elem, 1, !reg.empty());
      return {};
    }
    case OpKind::Mark: {
      PELTO_CHECK(need(ObjType::Text), "mark");
      if (deferred_) {
        if (!deferred_->mark(op.obj, MarkOp{id, op.start, op.end, op.key, op.value.scalar, op.unmark}))
          return fail("mark does not follow its text");
        return {};
      }
      // Start and End anchors name no element; only Before and After need theirs to exist.
      for (const Anchor* a : {&op.start, &op.end})
        if ((a->kind == AnchorKind::Before || a->kind == AnchorKind::After) && !o.seq->find(a->elem))
          return fail("mark anchored to an unknown element");
      o.marks.push_back(MarkOp{id, op.start, op.end, op.key, op.value.scalar, op.unmark});
      return {};
    }
  }
  // Reached only for a kind that no case above handles.
  return fail("unknown operation");
}

}  // namespace pelto::crdt
