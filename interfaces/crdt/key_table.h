#pragma once
// The keys of a map object with their values, in key order, kept in sorted runs of bounded length.
// A small map (a block's few fields) is one run held in the table itself, so a reader reaches its
// keys in one step and reads them side by side instead of following a pointer per key; a large map
// (a body's thousands of blocks) is many runs, so a new key moves at most one run's entries, and a
// walk over all keys reads memory in order.
#include <algorithm>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace pelto::crdt {

template <class V>
class KeyTable {
 public:
  using value_type = std::pair<std::string, V>;
  using Run = std::vector<value_type>;
  // A run that grows past this is cut in two.
  static constexpr size_t kMaxRun = 64;

  template <bool Const>
  class Iter {
   public:
    using Table = std::conditional_t<Const, const KeyTable, KeyTable>;
    using iterator_category = std::forward_iterator_tag;
    using difference_type = std::ptrdiff_t;
    using value_type = KeyTable::value_type;
    using reference = std::conditional_t<Const, const value_type&, value_type&>;
    using pointer = std::conditional_t<Const, const value_type*, value_type*>;

    Iter() = default;
    reference operator*() const { return t_->run(run_)[at_]; }
    pointer operator->() const { return &t_->run(run_)[at_]; }
    Iter& operator++() {
      if (++at_ == t_->run(run_).size()) {
        ++run_;
        at_ = 0;
      }
      return *this;
    }
    Iter operator++(int) {
      Iter old = *this;
      ++*this;
      return old;
    }
    friend bool operator==(const Iter& a, const Iter& b) { return a.run_ == b.run_ && a.at_ == b.at_; }

   private:
    friend class KeyTable;
    Iter(Table* t, size_t run, size_t at) : t_(t), run_(run), at_(at) {}
    Table* t_ = nullptr;
    size_t run_ = 0, at_ = 0;
  };
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  bool empty() const { return first_.empty(); }
  size_t size() const {
    size_t n = first_.size();
    for (const auto& r : more_) n += r.size();
    return n;
  }
  iterator begin() { return {this, 0, 0}; }
  iterator end() { return {this, runs(), 0}; }
  const_iterator begin() const { return {this, 0, 0}; }
  const_iterator end() const { return {this, runs(), 0}; }
  // Where the first key is, for a reader to ask for it ahead of time (null when empty).
  const value_type* front_data() const { return first_.empty() ? nullptr : first_.data(); }
  size_t front_run_size() const { return first_.size(); }

  iterator find(std::string_view key) {
    Place p = locate(key);
    return p.found ? iterator{this, p.run, p.at} : end();
  }
  const_iterator find(std::string_view key) const {
    Place p = locate(key);
    return p.found ? const_iterator{this, p.run, p.at} : end();
  }

  // The value of `key`, made empty first when the key is new.
  V& operator[](std::string_view key) {
    Place p = locate(key);
    if (p.found) return run(p.run)[p.at].second;
    if (p.run == runs()) {  // past every key: the end of the last run
      p.run = empty() ? 0 : runs() - 1;
      p.at = run(p.run).size();
    }
    Run& r = run(p.run);
    r.emplace(r.begin() + static_cast<std::ptrdiff_t>(p.at), std::string(key), V{});
    if (r.size() > kMaxRun) {
      const size_t half = r.size() / 2;
      Run tail(std::make_move_iterator(r.begin() + static_cast<std::ptrdiff_t>(half)),
               std::make_move_iterator(r.end()));
      r.erase(r.begin() + static_cast<std::ptrdiff_t>(half), r.end());
      more_.insert(more_.begin() + static_cast<std::ptrdiff_t>(p.run), std::move(tail));
      if (p.at >= half) {
        ++p.run;
        p.at -= half;
      }
    }
    return run(p.run)[p.at].second;
  }

  void erase(iterator it) {
    Run& r = run(it.run_);
    r.erase(r.begin() + static_cast<std::ptrdiff_t>(it.at_));
    if (!r.empty()) return;
    // No run stays empty; the one held in the table is refilled from the next.
    if (it.run_ > 0) {
      more_.erase(more_.begin() + static_cast<std::ptrdiff_t>(it.run_ - 1));
    } else if (!more_.empty()) {
      first_ = std::move(more_.front());
      more_.erase(more_.begin());
    }
  }

 private:
  struct Place {
    size_t run, at;
    bool found;
  };
  size_t runs() const { return empty() ? 0 : 1 + more_.size(); }
  Run& run(size_t i) { return i == 0 ? first_ : more_[i - 1]; }
  const Run& run(size_t i) const { return i == 0 ? first_ : more_[i - 1]; }

  // The first run whose last key is not below `key` (runs() when none is) and the place of the
  // first key there not below it.
  Place locate(std::string_view key) const {
    size_t lo = 0, hi = runs();
    while (lo < hi) {
      size_t mid = lo + (hi - lo) / 2;
      if (std::string_view(run(mid).back().first) < key)
        lo = mid + 1;
      else
        hi = mid;
    }
    if (lo == runs()) return {lo, 0, false};
    const Run& r = run(lo);
    auto it = std::partition_point(r.begin(), r.end(),
                                   [&](const value_type& e) { return std::string_view(e.first) < key; });
    // The run's last key is not below `key`, so `it` is inside the run.
    return {lo, static_cast<size_t>(it - r.begin()), it->first == key};
  }

  Run first_;              // the first run; empty only when the table is
  std::vector<Run> more_;  // the runs after it, none empty
};

}  // namespace pelto::crdt
