#pragma once
// Writers kept per thread and reused: saving and loading build their intermediate bytes (columns,
// document bodies, change encodings) in them instead of allocating afresh for every document and
// change. Each user holds its own set, leased for one call (none of them calls itself). When the
// lease ends, a writer that grew past kKeptScratchBytes gives its memory back, so one large
// document does not pin memory to the thread.
#include <cstddef>

#include "interfaces/crdt/codec.h"

namespace pelto::crdt {

inline constexpr size_t kKeptScratchBytes = size_t{64} << 10;

template <size_t N>
using ScratchWriters = codec::Writer[N];

template <size_t N>
class ScratchLease {
 public:
  explicit ScratchLease(ScratchWriters<N>& writers) : writers_(writers) { reset(); }
  ~ScratchLease() { reset(); }
  ScratchLease(const ScratchLease&) = delete;
  ScratchLease& operator=(const ScratchLease&) = delete;

  codec::Writer& operator[](size_t i) { return writers_[i]; }
  ScratchWriters<N>& all() { return writers_; }

 private:
  void reset() {
    for (auto& w : writers_) w.reset(kKeptScratchBytes);
  }
  ScratchWriters<N>& writers_;
};

}  // namespace pelto::crdt
