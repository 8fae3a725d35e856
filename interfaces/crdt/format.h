#pragma once
// The constants of the engine's byte formats, each defined here once: chunk framing, value tags,
// operation and anchor kinds, mark flags, and the limits every reader enforces. What they mean in
// the bytes: interfaces/crdt/doc/save-format.md. These values are in saved files and on the wire;
// they never change.
#include <cstddef>
#include <cstdint>

#include "interfaces/crdt/change.h"
#include "interfaces/crdt/types.h"

namespace pelto::crdt::format {

// ---- chunks ----
inline constexpr uint8_t kMagic[4] = {'P', 'L', 'T', 'O'};
inline constexpr uint8_t kChunkChange = 1;
inline constexpr uint8_t kChunkDocument = 2;
// A document body never inflates beyond this many bytes per input byte, nor beyond kMaxDocumentBody
// (bounded allocation).
inline constexpr size_t kMaxInflation = 64;
inline constexpr size_t kMaxDocumentBody = size_t{1} << 30;
// zstd levels of a document body: the one save() packs at (its exact bytes depend on it), and the
// fastest, for bodies framed only to be read back. Any level reads the same.
inline constexpr int kSaveZstdLevel = 12;
inline constexpr int kFastZstdLevel = -5;
// Packing's match tables hold at most 2^kZstdTableLog entries each, whatever the level: a level's
// own tables for a large body take several times the memory of the body itself, for a frame
// barely smaller. Part of what fixes a save's exact bytes, with the level.
inline constexpr int kZstdTableLog = 18;

// A count read from the bytes reserves room for at most this many items up front; beyond, they grow
// as they arrive. An operation takes two bytes of input but far more in memory, so reserving for
// what the input could hold would make every large refused input cost a large allocation.
inline constexpr uint64_t kMaxReservedUpFront = 64;

// ---- values: a tag byte, then the payload the tag names ----
enum ValueTag : uint8_t {
  kNull = 0,
  kFalse = 1,
  kTrue = 2,
  kInt = 3,
  kUint = 4,
  kF64 = 5,
  kStr = 6,
  kBytes = 7,
  kMakeMap = 8,
  kMakeList = 9,
  kMakeText = 10,
};
// A new object's tag is kMakeMap plus its ObjType.
static_assert(kMakeMap + static_cast<uint8_t>(ObjType::List) == kMakeList);
static_assert(kMakeMap + static_cast<uint8_t>(ObjType::Text) == kMakeText);

// ---- operations: the kind byte is OpKind's value, an anchor's kind byte AnchorKind's ----
inline constexpr uint8_t kFirstOpKind = static_cast<uint8_t>(OpKind::MapSet);
inline constexpr uint8_t kLastOpKind = static_cast<uint8_t>(OpKind::Mark);
inline constexpr uint8_t kLastAnchorKind = static_cast<uint8_t>(AnchorKind::End);

// A mark's flags byte: bits 0-1 its Expand, bit 2 set for an unmark (which carries no value).
inline constexpr uint8_t kMarkExpandBits = 3;
inline constexpr uint8_t kMarkUnmarkBit = 4;
inline constexpr uint8_t kMarkFlagBits = kMarkExpandBits | kMarkUnmarkBit;
static_assert(static_cast<uint8_t>(Expand::Both) == kMarkExpandBits);

// A change's message flag byte.
inline constexpr uint8_t kNoMessage = 0;
inline constexpr uint8_t kHasMessage = 1;

// ---- counter limits ----
// A change starts at a counter from 1 to kMaxStartOp and takes at most kMaxChangeWidth counters, so
// no counter of a change overflows however its operations add up.
inline constexpr uint64_t kMaxStartOp = uint64_t{1} << 48;
inline constexpr uint64_t kMaxChangeWidth = uint64_t{1} << 48;
// One delete names at most this many consecutive elements.
inline constexpr uint64_t kMaxDeleteLength = uint64_t{1} << 40;
// A document body names elements and predecessors by differences; a counter it rebuilds past this
// is refused before it is used.
inline constexpr uint64_t kMaxReferencedCounter = uint64_t{1} << 50;

inline bool start_op_in_range(uint64_t start_op) { return start_op >= 1 && start_op <= kMaxStartOp; }

}  // namespace pelto::crdt::format
