#pragma once
// The materialized state of a document: every object (maps, lists, texts with their marks) as the
// operations applied so far leave it. Operations are applied in causal order; each is checked
// against the state first and either applies whole or leaves the state untouched, so a malformed
// remote change is refused before it does harm.
//
// Map keys and list elements hold registers: every value not yet overwritten or deleted, the
// greatest id first (the winner); the others are the conflicts. A write removes the values it saw
// (its pred) and adds itself; a delete only removes.
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "interfaces/base/error.h"
#include "interfaces/crdt/change.h"
#include "interfaces/crdt/elem_table.h"
#include "interfaces/crdt/key_table.h"
#include "interfaces/crdt/seq_tree.h"

namespace pelto::crdt {

struct Object;
struct Entry {
  OpId id;
  OpValue value;
  const Object* made = nullptr;  // the object this value made, so a reader need not look it up
};
// The values of one map key or list element, greatest id first. Nearly always there is one: it
// is kept in place, in the map's or list's own node, so a reader reaches it without following a
// pointer to a separate allocation; only concurrent writes spill into a vector.
class Register {
 public:
  bool empty() const { return size() == 0; }
  size_t size() const { return spilled_ ? many_.size() : one_count_; }
  Entry* begin() { return spilled_ ? many_.data() : &one_; }
  Entry* end() { return begin() + size(); }
  const Entry* begin() const { return spilled_ ? many_.data() : &one_; }
  const Entry* end() const { return begin() + size(); }
  const Entry& front() const { return *begin(); }

  // Puts `e` before `pos` (a place in this register).
  void insert(const Entry* pos, Entry e) {
    auto at = static_cast<size_t>(pos - begin());
    if (!spilled_ && one_count_ == 0) {
      one_ = std::move(e);
      one_count_ = 1;
      return;
    }
    if (!spilled_) {
      many_.reserve(2);
      many_.push_back(std::move(one_));
      one_ = Entry{};
      one_count_ = 0;
      spilled_ = true;
    }
    many_.insert(many_.begin() + static_cast<ptrdiff_t>(at), std::move(e));
  }
  template <class Pred>
  void erase_if(Pred pred) {
    if (spilled_) {
      std::erase_if(many_, pred);
    } else if (one_count_ == 1 && pred(std::as_const(one_))) {
      one_ = Entry{};
      one_count_ = 0;
    }
  }

 private:
  Entry one_;
  std::vector<Entry> many_;
  uint8_t one_count_ = 0;
  bool spilled_ = false;
};

struct MarkOp {
  OpId id;
  Anchor start, end;
  std::string name;
  Scalar value;
  bool unmark = false;
};

struct Object {
  ObjType type = ObjType::Map;
  KeyTable<Register> map;
  std::unique_ptr<SeqTree> seq;
  ElemTable<Register> elems;  // list element values
  std::vector<MarkOp> marks;
};

struct TextLog;

class OpSet {
 public:
  explicit OpSet(ActorTable* actors);
  ~OpSet();
  OpSet(const OpSet&) = delete;
  OpSet& operator=(const OpSet&) = delete;

  // Applies one operation whose id is `id`; refuses it (state unchanged) when it does not fit.
  Result<void> apply(const Op& op, const OpId& id);

  const Object* object(const OpId& id) const;
  std::optional<OpId> to_op_id(const ObjId& obj) const;
  ObjId to_obj_id(const OpId& id) const;
  Value to_value(const Entry& e) const;

  std::vector<MarkSpan> marks(const Object& text) const;
  void marks(const Object& text, std::vector<MarkSpan>& out) const;  // into `out`, cleared first
  const ActorTable& actors() const { return *actors_; }

  // Loading: from here on text inserts, text deletes and marks are collected rather than applied,
  // until build_texts() builds every text from them at once (see text_build.h). False when they
  // must be applied one by one instead; the op set is then unusable.
  void defer_texts();
  bool build_texts();

  // Objects that operations changed since the last take; `all` for a new op set (its whole state
  // is new to whoever reads it) and once the list would grow past what is worth listing.
  ChangedObjects take_changed();

 private:
  void put_register(Register& reg, const std::vector<OpId>& pred, const OpId& id, const OpValue* value);
  Object& create(const OpId& id, ObjType type);

  void note_changed(const Op& op, const OpId& id, ObjType type);

  ActorTable* actors_;
  std::unordered_map<OpId, Object, OpIdHash> objects_;  // never erased: pointers to them stay valid
  // The objects found last, by apply() and by object(); objects are never erased, so the
  // pointers stay good.
  OpId last_object_id_;
  Object* last_object_ = nullptr;
  mutable OpId last_read_id_;
  mutable const Object* last_read_ = nullptr;
  mutable uint32_t last_named_ = UINT32_MAX;  // the actor an object id named last
  std::vector<OpId> changed_;
  std::vector<std::pair<OpId, std::string>> changed_keys_;
  std::vector<std::pair<OpId, OpId>> changed_elems_;  // (list, element)
  bool changed_all_ = true;
  std::unique_ptr<TextLog> deferred_;
};

}  // namespace pelto::crdt
