#pragma once
// Index from change hash to position in a document's history: open addressing over the first 8
// bytes of the hash (uniform, being SHA-256); a slot holds a position, whose hash is compared. Much lighter than
// a node-based map for hundreds of thousands of changes. Entries are only added; truncate() drops
// every position from a given one on (used when a failed load is undone).
#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <span>
#include <vector>

#include "interfaces/crdt/types.h"

namespace pelto::crdt {

class ChangeIndex {
 public:
  std::optional<size_t> find(const ChangeHash& h) const {
    for (size_t p = indexed_; p < hashes_.size(); ++p)
      if (hashes_[p] == h) return p;
    if (slots_.empty()) return std::nullopt;
    uint64_t key = prefix(h);
    for (size_t i = key & mask_;; i = (i + 1) & mask_) {
      uint32_t pos = slots_[i];
      if (pos == kEmpty) return std::nullopt;
      if (hashes_[pos] == h) return pos;
    }
  }
  bool contains(const ChangeHash& h) const { return find(h).has_value(); }
  // Adds the change at position `hashes().size()`.
  // Placed in batches: a slot is a cache miss in a table of hundreds of thousands, and a batch
  // asks for all its slots before it writes the first.
  void push(const ChangeHash& h) {
    hashes_.push_back(h);
    if (hashes_.size() - indexed_ >= kBatch) place_pending();
  }
  // Built while the hashes are still being computed: prepare() sizes the slots for n positions,
  // place() places positions as their hashes come in, adopt() then takes the hashes of every
  // position. find() sees nothing until adopt().
  void prepare(size_t n) {
    hashes_.clear();
    indexed_ = 0;
    size_t want = 16;
    while (want < n * 2) want *= 2;
    slots_.assign(want, kEmpty);
    mask_ = want - 1;
  }
  void place(std::span<const ChangeHash> hashes, size_t from) {
    for (size_t p = from; p < hashes.size(); ++p) place(prefix(hashes[p]), static_cast<uint32_t>(p));
  }
  void adopt(std::vector<ChangeHash> hashes) {
    hashes_ = std::move(hashes);
    indexed_ = hashes_.size();
    // An eighth more, as the history keeps: the first changes after a load do not move them all.
    hashes_.reserve(hashes_.size() + hashes_.size() / 8);
  }
  void truncate(size_t n) {
    hashes_.resize(n);
    rehash(slots_.size());
  }
  void reserve(size_t n) {
    // Geometric, since a reserve comes with every incoming message.
    if (n > hashes_.capacity()) hashes_.reserve(std::max(n, hashes_.capacity() * 2));
    size_t want = 16;
    while (want < n * 2) want *= 2;
    if (want > slots_.size()) rehash(want);
  }
  size_t size() const { return hashes_.size(); }
  const ChangeHash& hash(size_t pos) const { return hashes_[pos]; }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  static constexpr size_t kBatch = 16;
  // A slot holds a position only: the hash it stands for is one load away, and a history of
  // hundreds of thousands of changes keeps its index small.
  using Slot = uint32_t;
  static uint64_t prefix(const ChangeHash& h) {
    uint64_t v;
    std::memcpy(&v, h.bytes.data(), sizeof v);
    return v;
  }
  void place(uint64_t key, uint32_t pos) {
    size_t i = key & mask_;
    while (slots_[i] != kEmpty) i = (i + 1) & mask_;
    slots_[i] = pos;
  }
  void place_pending() {
    if (hashes_.size() * 2 > slots_.size()) {
      rehash(slots_.size() * 2);
      return;
    }
    for (size_t p = indexed_; p < hashes_.size(); ++p)
      __builtin_prefetch(&slots_[prefix(hashes_[p]) & mask_], 1);
    for (size_t p = indexed_; p < hashes_.size(); ++p) place(prefix(hashes_[p]), static_cast<uint32_t>(p));
    indexed_ = hashes_.size();
  }
  // At least `n` slots (a power of two), and twice the positions held.
  void rehash(size_t n) {
    n = std::max<size_t>(n, 16);
    while (n < hashes_.size() * 2) n *= 2;
    slots_.assign(n, kEmpty);
    mask_ = n - 1;
    for (size_t p = 0; p < hashes_.size(); ++p) place(prefix(hashes_[p]), static_cast<uint32_t>(p));
    indexed_ = hashes_.size();
  }

  std::vector<Slot> slots_;
  std::vector<ChangeHash> hashes_;
  size_t mask_ = 0;
  size_t indexed_ = 0;  // positions from here on are not in the slots yet
};

}  // namespace pelto::crdt
