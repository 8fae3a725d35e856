#pragma once
// The values of a list's elements by element id. An element is never forgotten (a deleted one
// keeps its emptied register), so the values sit in one array in the order their elements came,
// and an index of four-byte slots (open addressing) finds them: a read of a whole list reads the
// array nearly in order instead of a separately allocated node per element.
#include <cstdint>
#include <utility>
#include <vector>

#include "interfaces/crdt/change.h"

namespace pelto::crdt {

template <class V>
class ElemTable {
 public:
  using value_type = std::pair<OpId, V>;

  // The element's entry, or end() (null) when it has none.
  value_type* find(const OpId& id) { return const_cast<value_type*>(std::as_const(*this).find(id)); }
  const value_type* find(const OpId& id) const {
    if (slots_.empty()) return nullptr;
    const size_t mask = slots_.size() - 1;
    for (size_t i = hash(id) & mask;; i = (i + 1) & mask) {
      uint32_t s = slots_[i];
      if (!s) return nullptr;
      if (values_[s - 1].first == id) return &values_[s - 1];
    }
  }
  value_type* end() { return nullptr; }
  const value_type* end() const { return nullptr; }
  size_t size() const { return values_.size(); }

  // The element's value, made empty first when it has none.
  V& operator[](const OpId& id) {
    if (auto* e = find(id)) return e->second;
    // Kept at most half full, so a search that misses stops soon. A slot holds an index into the
    // values plus one: a list cannot hold 2^32 elements in memory.
    if ((values_.size() + 1) * 2 > slots_.size()) grow();
    values_.emplace_back(id, V{});
    place(hash(id), static_cast<uint32_t>(values_.size()));
    return values_.back().second;
  }

 private:
  static size_t hash(const OpId& id) {
    uint64_t h = id.counter ^ (static_cast<uint64_t>(id.actor) << 40);
    h = (h ^ (h >> 30)) * 0xbf58476d1ce4e5b9ull;
    h = (h ^ (h >> 27)) * 0x94d049bb133111ebull;
    return static_cast<size_t>(h ^ (h >> 31));
  }
  void place(size_t h, uint32_t slot) {
    const size_t mask = slots_.size() - 1;
    size_t i = h & mask;
    while (slots_[i]) i = (i + 1) & mask;
    slots_[i] = slot;
  }
  void grow() {
    slots_.assign(slots_.empty() ? 8 : slots_.size() * 2, 0);
    for (size_t k = 0; k < values_.size(); ++k) place(hash(values_[k].first), static_cast<uint32_t>(k + 1));
  }

  std::vector<uint32_t> slots_;  // 0: free
  std::vector<value_type> values_;
};

}  // namespace pelto::crdt
