#pragma once
// An operation's fields in the order both formats hold them, written once. The canonical change
// encoding writes the fields one after another; the document body sends each to its own column.
// Each format supplies how a field is spelled (a field writer or reader, below); which fields an
// operation kind has, their order and the checks on what is read are here.
//
// Field writer `out`: kind(uint8_t), object(OpId), key(string_view), elem(OpId), len(uint64_t),
// pred(vector<OpId>), value(OpValue), text(string_view of UTF-8), mark_byte(uint8_t).
// Field reader `in`: the same fields returning Result<...>; elem() gives a null id for "none" and
// text() a view of the UTF-8 bytes.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/base/error.h"
#include "interfaces/crdt/change.h"
#include "interfaces/crdt/codec.h"
#include "interfaces/crdt/format.h"

namespace pelto::crdt::format {

// How one encoding numbers actors: a change its own actor list, a document body all of its actors.
struct ActorMap {
  std::vector<uint32_t> out;  // document actor index -> index written
  std::vector<uint32_t> in;   // index read -> document actor index
};

void write_value(codec::Writer& w, const OpValue& v);
Result<OpValue> read_value(codec::Reader& r);
// An id as counter and, unless the counter is 0 (the root, or the head of a sequence), actor.
void write_id(codec::Writer& w, const OpId& id, const ActorMap& actors);
Result<OpId> read_id(codec::Reader& r, const ActorMap& actors);
// The document actor that index `written` stands for.
Result<uint32_t> read_actor(const ActorMap& actors, uint64_t written);

inline bool names_element(AnchorKind kind) { return kind == AnchorKind::Before || kind == AnchorKind::After; }

// Calls fn(actor index) for every actor an operation names (repeats included).
template <class Fn>
void for_each_actor(const Op& op, Fn&& fn) {
  for (const OpId* id : {&op.obj, &op.elem, &op.start.elem, &op.end.elem})
    if (!id->is_null()) fn(id->actor);
  for (auto& p : op.pred) fn(p.actor);
}

template <class Out>
void write_op(Out& out, const Op& op) {
  out.kind(static_cast<uint8_t>(op.kind));
  out.object(op.obj);
  switch (op.kind) {
    case OpKind::MapSet:
      out.key(op.key);
      out.pred(op.pred);
      out.value(op.value);
      break;
    case OpKind::MapDel:
      out.key(op.key);
      out.pred(op.pred);
      break;
    case OpKind::InsertText: {
      out.elem(op.elem);
      std::string s;
      for (char32_t ch : op.text) codec::utf8_append(s, ch);
      out.text(s);
      break;
    }
    case OpKind::InsertValue:
      out.elem(op.elem);
      out.value(op.value);
      break;
    case OpKind::SeqSet:
      out.elem(op.elem);
      out.pred(op.pred);
      out.value(op.value);
      break;
    case OpKind::SeqDel:
      out.elem(op.elem);
      out.len(op.len);
      out.pred(op.pred);
      break;
    case OpKind::Mark:
      for (const Anchor* a : {&op.start, &op.end}) {
        out.mark_byte(static_cast<uint8_t>(a->kind));
        if (names_element(a->kind)) out.elem(a->elem);
      }
      out.key(op.key);
      out.mark_byte(static_cast<uint8_t>((op.unmark ? kMarkUnmarkBit : 0) | static_cast<uint8_t>(op.expand)));
      if (!op.unmark) out.value(op.value);
      break;
  }
}

// Reads into `op`, a fresh operation in its place in the change, so an operation is built once
// rather than moved along; on failure `op` is half read and the change is dropped.
template <class In>
Result<void> read_op(In& in, Op& op) {
  PELTO_TRY(uint8_t kind, in.kind(), "operation kind");
  if (kind < kFirstOpKind || kind > kLastOpKind) return fail("unknown operation kind");
  op.kind = static_cast<OpKind>(kind);
  PELTO_TRY(op.obj, in.object(), "operation object");
  switch (op.kind) {
    case OpKind::MapSet: {
      PELTO_TRY(op.key, in.key(), "key");
      PELTO_TRY(op.pred, in.pred(), "pred");
      PELTO_TRY(op.value, in.value(), "value");
      break;
    }
    case OpKind::MapDel: {
      PELTO_TRY(op.key, in.key(), "key");
      PELTO_TRY(op.pred, in.pred(), "pred");
      break;
    }
    case OpKind::InsertText: {
      PELTO_TRY(op.elem, in.elem(), "reference");
      PELTO_TRY(std::span<const uint8_t> utf8, in.text(), "text");
      std::string_view chars(reinterpret_cast<const char*>(utf8.data()), utf8.size());
      PELTO_TRY(op.text, codec::utf8_decode(chars), "text");
      if (op.text.empty()) return fail("empty text insert");
      break;
    }
    case OpKind::InsertValue: {
      PELTO_TRY(op.elem, in.elem(), "reference");
      PELTO_TRY(op.value, in.value(), "value");
      break;
    }
    case OpKind::SeqSet: {
      PELTO_TRY(op.elem, in.elem(), "element");
      if (op.elem.is_null()) return fail("set names no element");
      PELTO_TRY(op.pred, in.pred(), "pred");
      PELTO_TRY(op.value, in.value(), "value");
      break;
    }
    case OpKind::SeqDel: {
      PELTO_TRY(op.elem, in.elem(), "element");
      if (op.elem.is_null()) return fail("delete names no element");
      PELTO_TRY(op.len, in.len(), "length");
      if (op.len == 0 || op.len > kMaxDeleteLength) return fail("bad delete length");
      PELTO_TRY(op.pred, in.pred(), "pred");
      break;
    }
    case OpKind::Mark: {
      for (Anchor* a : {&op.start, &op.end}) {
        PELTO_TRY(uint8_t k, in.mark_byte(), "anchor");
        if (k > kLastAnchorKind) return fail("unknown anchor kind");
        a->kind = static_cast<AnchorKind>(k);
        if (names_element(a->kind)) {
          PELTO_TRY(a->elem, in.elem(), "anchor element");
          if (a->elem.is_null()) return fail("anchor names no element");
        }
      }
      PELTO_TRY(op.key, in.key(), "mark name");
      PELTO_TRY(uint8_t flags, in.mark_byte(), "mark flags");
      if (flags & ~kMarkFlagBits) return fail("bad mark flags");
      op.unmark = flags & kMarkUnmarkBit;
      op.expand = static_cast<Expand>(flags & kMarkExpandBits);
      if (!op.unmark) {
        PELTO_TRY(op.value, in.value(), "mark value");
        if (op.value.make) return fail("mark value is an object");
      }
      break;
    }
  }
  return {};
}

}  // namespace pelto::crdt::format
