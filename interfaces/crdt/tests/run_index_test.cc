// The index of an actor's runs answers as an ordered map would.
#include "interfaces/crdt/run_index.h"

#include <gtest/gtest.h>

#include <map>
#include <random>

namespace pelto::crdt {
namespace {

// The index must answer as an ordered map does, whatever order the keys arrive in: runs split
// anywhere, and blocks split once they fill.
TEST(RunIndex, AnswersAsAnOrderedMapWhateverTheOrderOfKeys) {
  struct Case {
    const char* name;
    int keys;
    bool ascending;
  };
  for (const Case& c : {Case{"typing", 3000, true}, Case{"splits anywhere", 3000, false},
                        Case{"one block", 40, false}}) {
    SCOPED_TRACE(c.name);
    RunIndex<int> index;
    std::map<uint64_t, int> expected;
    std::mt19937_64 rng(7);
    for (int i = 0; i < c.keys; ++i) {
      // Ascending keys run 10, 13, 16 and so on up to 9007 for i = 2999, with each one past the
      // last, like typing. Otherwise keys fall anywhere in [10, 100009] and may repeat, so a
      // repeated key overwrites its earlier value in both the index and the map.
      uint64_t key = c.ascending ? 10 + 3 * static_cast<uint64_t>(i) : 10 + rng() % 100000;
      index.put(key, i);
      expected[key] = i;
    }
    ASSERT_FALSE(index.empty());
    EXPECT_EQ(index.last().key, expected.rbegin()->first);
    for (uint64_t probe : {uint64_t{0}, uint64_t{9}, uint64_t{10}, uint64_t{11}, uint64_t{50000},
                           uint64_t{100009}, uint64_t{1} << 40}) {
      // The expected floor is the greatest key not above the probe. upper_bound gives the first
      // key above it, and one step back gives the floor. If upper_bound is begin, no key is at or
      // below the probe, as for probes 0 and 9, so floor must return null.
      auto it = expected.upper_bound(probe);
      auto* e = index.floor(probe);
      if (it == expected.begin()) {
        EXPECT_EQ(e, nullptr) << probe;
        continue;
      }
      --it;
      ASSERT_NE(e, nullptr) << probe;
      EXPECT_EQ(e->key, it->first) << probe;
      EXPECT_EQ(e->value, it->second) << probe;
    }
    for (auto [key, value] : expected) {
      auto* e = index.floor(key);
      ASSERT_NE(e, nullptr);
      ASSERT_EQ(e->key, key);
      ASSERT_EQ(e->value, value);
      // Every key is at least 10, so key - 1 never wraps. It probes the gap just below each key,
      // which must land on the previous key in the map.
      auto* before = index.floor(key - 1);
      auto it = expected.find(key);
      if (it == expected.begin())
        EXPECT_EQ(before, nullptr);
      else
        EXPECT_EQ(before->key, std::prev(it)->first);
    }
  }
}

// put(5, 3) comes after 9 is already the last key. It must replace 5's value in place, leaving
// floor(7) at 5 with value 3 and last() still 9.
TEST(RunIndex, PuttingAKeyAgainReplacesItsValue) {
  RunIndex<int> index;
  EXPECT_TRUE(index.empty());
  EXPECT_EQ(index.floor(5), nullptr);
  index.put(5, 1);
  index.put(9, 2);
  index.put(5, 3);
  EXPECT_EQ(index.floor(7)->value, 3);
  EXPECT_EQ(index.floor(9)->value, 2);
  EXPECT_EQ(index.last().value, 2);
}

}  // namespace
}  // namespace pelto::crdt
