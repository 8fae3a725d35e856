#pragma once
// Change hashes for tests of the history and its index: distinct per seed, the same on every run.
#include <cstdint>
#include <random>

#include "interfaces/crdt/types.h"

namespace pelto::crdt::test_support {

inline ChangeHash hash_of(uint64_t seed) {
  std::mt19937_64 rng(seed);
  ChangeHash h;
  for (auto& b : h.bytes) b = static_cast<uint8_t>(rng());
  return h;
}

}  // namespace pelto::crdt::test_support
