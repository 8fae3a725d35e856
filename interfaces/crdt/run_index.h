#pragma once
// An actor's runs in one sequence, by their first counter: sorted blocks of a few hundred entries.
// Splitting a run adds a key in the middle, so one flat array would move half of itself each time,
// and a node-based map costs an allocation and some 50 bytes per run.
#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace pelto::crdt {

template <class T>
class RunIndex {
 public:
  struct Entry {
    uint64_t key;
    T value;
  };

  bool empty() const { return blocks_.empty(); }
  const Entry& last() const { return blocks_.back().back(); }

  // Sets the value at `key`, adding the key if it is new.
  void put(uint64_t key, T value) {
    if (blocks_.empty() || key > last().key) {
      // Typing: each new run starts past every counter its actor used.
      if (blocks_.empty() || blocks_.back().size() >= kBlock) blocks_.emplace_back();
      blocks_.back().push_back({key, value});
      return;
    }
    auto b = block_of(key);
    auto& block = *b;
    auto it = std::lower_bound(block.begin(), block.end(), key,
                               [](const Entry& e, uint64_t k) { return e.key < k; });
    if (it != block.end() && it->key == key) {
      it->value = value;
      return;
    }
    block.insert(it, {key, value});
    if (block.size() >= 2 * kBlock) {
      std::vector<Entry> tail(block.begin() + kBlock, block.end());
      block.resize(kBlock);
      blocks_.insert(b + 1, std::move(tail));
    }
  }

  // The entry with the greatest key not above `key`, or null.
  const Entry* floor(uint64_t key) const {
    if (blocks_.empty() || key < blocks_.front().front().key) return nullptr;
    const auto& block = *block_of(key);
    auto it = std::upper_bound(block.begin(), block.end(), key,
                               [](uint64_t k, const Entry& e) { return k < e.key; });
    return &*(it - 1);
  }

 private:
  static constexpr size_t kBlock = 256;
  using Blocks = std::vector<std::vector<Entry>>;

  // The block that holds `key`'s floor (the first block when key precedes every key).
  typename Blocks::const_iterator block_of(uint64_t key) const {
    auto b = std::upper_bound(blocks_.begin(), blocks_.end(), key,
                              [](uint64_t k, const std::vector<Entry>& blk) { return k < blk.front().key; });
    return b == blocks_.begin() ? b : b - 1;
  }
  typename Blocks::iterator block_of(uint64_t key) {
    return blocks_.begin() + (std::as_const(*this).block_of(key) - blocks_.cbegin());
  }

  Blocks blocks_;
};

}  // namespace pelto::crdt
