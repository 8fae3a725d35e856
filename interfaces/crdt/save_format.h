#pragma once
// The byte formats that leave a document: chunks. save() writes one document chunk,
// save_incremental() and get_change_by_hash() write change chunks; a byte string is any sequence of
// chunks, so outputs may be concatenated. Layout (interfaces/crdt/doc/save-format.md has the long form):
//
//   chunk    := magic "PLTO" (4 bytes) | kind (1 byte) | body length (LEB128) | body
//   kind 1   := one change in its canonical encoding (the bytes its hash is taken over)
//   kind 2   := a whole document: the zstd-compressed document body
//
// The document body lists the document's changes in a fixed causal order (dependencies first, ties
// by hash), column by column, with dependencies as back-references instead of hashes, and ends with
// the heads, which the reader checks against the hashes it recomputes. Same changes, same bytes.
#include <span>
#include <vector>

#include "interfaces/base/error.h"
#include "interfaces/crdt/change.h"
#include "interfaces/crdt/change_store.h"
#include "interfaces/crdt/format.h"

namespace pelto::crdt::format {

void write_change_chunk(Bytes& out, const Bytes& canonical);

// The changes of a document (positions in its history) in the order they are written
// (dependencies first), and for each, in the order of its deps, how many places back each
// dependency sits.
struct SaveOrder {
  const ChangeStore* history = nullptr;
  std::vector<uint32_t> changes;
  std::vector<uint32_t> dep_back;
};
Bytes write_document(const SaveOrder& order, const std::vector<ChangeHash>& heads, const ActorTable& actors);
// A document chunk holding `body` (compressed here, at zstd level `level`).
Bytes write_document_chunk(std::span<const uint8_t> body, int level = kSaveZstdLevel);

// Decodes every chunk into changes (hashes computed). Fails on any malformed byte.
Result<std::vector<Change>> read_chunks(std::span<const uint8_t> bytes, ActorTable& actors);

// Where read_document puts the changes it reads, and where it finds their hashes again (it keeps
// none itself: the sink holds them anyway).
class ChangeSink {
 public:
  virtual ~ChangeSink() = default;
  // The next change, its hash computed, reused from one call to the next; `deps` are the positions
  // (in this body) of its dependencies, in the order of change.deps.
  virtual Result<void> take(Change& change, std::span<const uint32_t> deps) = 0;
  // The hash of the change taken at position i.
  virtual const ChangeHash& hash(size_t i) const = 0;
};
// Decodes the body of one document chunk into `sink`. `input_size` bounds inflation.
Result<void> read_document(std::span<const uint8_t> packed, size_t input_size, ActorTable& actors, ChangeSink& sink);

// Where a fresh document's changes go when it is built from a save: each as soon as it is read,
// before its hash is known. The hashes are computed beside the reading (on a second thread when
// one can be had) and verified against the stored heads at the end.
class BuildSink {
 public:
  virtual ~BuildSink() = default;
  // Before the first change: room to make for changes and their dependencies (no more than the
  // body can hold; 0 when their count is too large to be taken on trust).
  virtual void start(size_t changes, size_t max_deps) = 0;
  // The next change, reused from one call to the next; its deps and hash are not set: `deps` are
  // the positions (in this body) of its dependencies, in the order written.
  virtual void take(const Change& change, std::span<const uint32_t> deps) = 0;
  // Every change taken and the body well formed; the hashes may still be under way.
  virtual void taken() = 0;
  // After taken() (so only once every change is read without fault): the hashes of the changes
  // from position `from` to the end of `hashes` are computed, not yet checked against the heads.
  // Called until every hash is given.
  virtual void hashed(std::span<const ChangeHash> hashes, size_t from) = 0;
};
// The hashes of a document's changes in order, and its heads (checked, sorted).
struct DocumentHashes {
  std::vector<ChangeHash> hashes;
  std::vector<ChangeHash> heads;
};
// Decodes the body of one document chunk into `sink`. `actors` is only read from the moment the
// first change is read until this returns.
Result<DocumentHashes> read_document(std::span<const uint8_t> packed, size_t input_size, ActorTable& actors,
                                     BuildSink& sink);

}  // namespace pelto::crdt::format
