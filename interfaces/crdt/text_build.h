#pragma once
// Texts of a saved document built in one pass instead of inserting run by run. While the changes
// are read, each text's inserts, deletes and marks are collected; then its element order is
// computed from the reference tree (every element follows the element it was inserted after, and
// elements inserted after the same element follow in descending id order: the order integrating
// them one by one gives), and the tree is filled in order.
//
// The build refuses (returns false) whenever the collected operations are anything but what
// applying them one by one accepts without question: a reference or delete to an element not
// inserted before it, an element id used twice, an element whose counter does not exceed that of
// the element it follows. The caller then applies the changes one by one, which decides.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "interfaces/crdt/change.h"
#include "interfaces/crdt/op_set.h"
#include "interfaces/crdt/seq_tree.h"

namespace pelto::crdt {

// Operations are logged in the order they are applied. Each logging call refuses (returns false)
// an operation that names an element of its text beyond what its actor has inserted there so far:
// an actor's inserts into a text take growing counters, so that is the check that the element was
// inserted before the operation (whether it was inserted at all is checked by the build).
struct TextLog {
  struct Insert {
    uint64_t ctr = 0;
    uint64_t ref_ctr = 0;  // 0: the head
    uint32_t actor = 0;
    uint32_t ref_actor = 0;
    uint32_t len = 0;
    uint32_t text_at = 0;  // offset in chars
  };
  struct Delete {
    uint64_t ctr = 0;
    uint64_t len = 0;
    uint32_t actor = 0;
  };
  struct Text {
    // Typing continues the last insert: it is extended rather than logged again.
    std::vector<Insert> inserts;
    std::vector<Delete> deletes;
    std::vector<MarkOp> marks;
    std::vector<uint64_t> inserted;  // per actor, the greatest counter inserted so far
    bool holds(const OpId& elem) const {
      return elem.actor < inserted.size() && elem.counter <= inserted[elem.actor];
    }
  };
  bool insert(const OpId& text, const OpId& id, const OpId& ref, const std::u32string& chars);
  bool erase(const OpId& text, const OpId& first, uint64_t len);
  bool mark(const OpId& text, MarkOp mark);

  std::unordered_map<OpId, Text, OpIdHash> texts;
  std::u32string chars;

 private:
  Text& text(const OpId& id);
  OpId last_id_;
  Text* last_ = nullptr;
};

// Fills the empty `seq` and appends to `marks`; false (both left partly filled) when the
// operations must be applied one by one instead.
bool build_text(const TextLog::Text& log, const std::u32string& chars, const ActorTable& actors, SeqTree& seq,
                std::vector<MarkOp>& marks);

}  // namespace pelto::crdt
