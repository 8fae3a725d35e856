/*
 * Encodes and decodes one operation value and one operation id as tagged bytes through the codec's
 * Writer and Reader, turning actor numbers through an ActorMap. A value is a tag byte followed by
 * its payload, while an object creation is the tag byte alone. An id is its counter, then an actor
 * only when the counter is nonzero. Each read checks the tag, the counter bound or the actor index
 * and fails with a message instead of returning a partly read value.
 */
#include "interfaces/crdt/op_body.h"

namespace pelto::crdt::format {

using codec::Reader;
using codec::Writer;

void write_value(Writer& w, const OpValue& v) {
  if (v.make) {
    // The object type is added to kMakeMap, so this round-trips only while kMakeMap, kMakeList and
    // kMakeText sit in the same order and spacing as the ObjType values that read_value gets back
    // by subtracting kMakeMap.
    w.byte(static_cast<uint8_t>(kMakeMap + static_cast<uint8_t>(*v.make)));
    return;
  }
  std::visit(
      [&](auto&& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, Null>)
          w.byte(kNull);
        else if constexpr (std::is_same_v<T, bool>)
          w.byte(x ? kTrue : kFalse);
        else if constexpr (std::is_same_v<T, int64_t>) {
          w.byte(kInt);
          w.sleb(x);
        } else if constexpr (std::is_same_v<T, uint64_t>) {
          w.byte(kUint);
          w.uleb(x);
        } else if constexpr (std::is_same_v<T, double>) {
          w.byte(kF64);
          w.f64(x);
        } else if constexpr (std::is_same_v<T, std::string>) {
          w.byte(kStr);
          w.str(x);
        } else {
          w.byte(kBytes);
          w.bytes(x);
        }
      },
      v.scalar);
}

Result<OpValue> read_value(Reader& r) {
  PELTO_TRY(uint8_t tag, r.byte(), "value");
  OpValue v;
  switch (tag) {
    case kNull: v.scalar = Null{}; break;
    case kFalse: v.scalar = false; break;
    case kTrue: v.scalar = true; break;
    case kInt: {
      PELTO_TRY(int64_t x, r.sleb(), "int");
      v.scalar = x;
      break;
    }
    case kUint: {
      PELTO_TRY(uint64_t x, r.uleb(), "uint");
      v.scalar = x;
      break;
    }
    case kF64: {
      PELTO_TRY(double x, r.f64(), "float");
      v.scalar = x;
      break;
    }
    case kStr: {
      PELTO_TRY(std::string x, r.str(), "string");
      v.scalar = std::move(x);
      break;
    }
    case kBytes: {
      PELTO_TRY(Bytes x, r.bytes(), "bytes");
      v.scalar = std::move(x);
      break;
    }
    case kMakeMap:
    case kMakeList:
    // The reverse of write_value's kMakeMap plus type; for example, kMakeText minus kMakeMap gives
    // the text type.
    case kMakeText: v.make = static_cast<ObjType>(tag - kMakeMap); break;
    default: return fail("unknown value tag");
  }
  return v;
}

void write_id(Writer& w, const OpId& id, const ActorMap& actors) {
  w.uleb(id.counter);
  // A zero counter names the root or the head of a sequence, so no actor follows; read_id reads an
  // actor only for a nonzero counter in the same way.
  if (id.counter) w.uleb(actors.out[id.actor]);
}

Result<OpId> read_id(Reader& r, const ActorMap& actors) {
  OpId id;
  PELTO_TRY(id.counter, r.uleb(), "id");
  // The bound a document body puts on the counters it names, so that a change taken alone saves.
  if (id.counter > kMaxReferencedCounter) return fail("id counter out of range");
  // The counter bound is checked before the actor is read, so an oversized id fails without
  // consuming more input.
  if (id.counter) {
    PELTO_TRY(uint64_t a, r.uleb(), "id actor");
    PELTO_TRY(id.actor, read_actor(actors, a), "id actor");
  }
  return id;
}

Result<uint32_t> read_actor(const ActorMap& actors, uint64_t written) {
  // Any written index not listed in `in` fails rather than reading past the table.
  if (written >= actors.in.size()) return fail("actor index out of range");
  return actors.in[written];
}

}  // namespace pelto::crdt::format
