// A map object's key table against an ordered map doing the same inserts and erasures: the same
// keys in the same order, found and missed alike, whatever order the keys come in and however far
// past one run the table grows and shrinks back.
#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/crdt/key_table.h"

namespace pelto::crdt {
namespace {

using Table = KeyTable<int>;

void expect_same(const Table& t, const std::map<std::string, int, std::less<>>& want) {
  std::vector<std::pair<std::string, int>> got(t.begin(), t.end());
  std::vector<std::pair<std::string, int>> expected(want.begin(), want.end());
  ASSERT_EQ(got, expected);
  EXPECT_EQ(t.size(), want.size());
  EXPECT_EQ(t.empty(), want.empty());
  for (const auto& [k, v] : want) {
    auto it = t.find(k);
    ASSERT_NE(it, t.end()) << k;
    EXPECT_EQ(it->second, v) << k;
  }
  for (const char* missing : {"", "a", "k~", "zzzz"}) {
    if (!want.contains(missing)) {
      EXPECT_EQ(t.find(missing), t.end()) << missing;
    }
  }
}

struct Case {
  const char* name;
  std::vector<std::string> keys;  // in the order they are put
};

std::vector<std::string> numbered(int n, bool descending) {
  std::vector<std::string> keys;
  for (int i = 0; i < n; ++i) keys.push_back("k" + std::to_string(descending ? n - i : i));
  return keys;
}

std::vector<std::string> shuffled(int n, unsigned seed) {
  auto keys = numbered(n, false);
  std::shuffle(keys.begin(), keys.end(), std::mt19937(seed));
  return keys;
}

TEST(KeyTableTest, KeepsTheKeysOfAnOrderedMapThroughInsertsAndErasures) {
  const std::vector<Case> cases = {
      {"one key", {"k"}},
      {"a block's fields", {"text", "kind", "attrs", "deleted"}},
      {"exactly one full run", numbered(64, false)},
      {"one past a run", numbered(65, false)},
      {"ascending, many runs", numbered(1000, false)},
      {"descending, many runs", numbered(1000, true)},
      {"random, many runs", shuffled(1000, 3)},
      {"repeated keys", {"b", "a", "b", "c", "a", "b"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table t;
    std::map<std::string, int, std::less<>> want;
    int next = 0;
    for (const auto& k : c.keys) {
      t[k] = ++next;
      want[k] = next;
    }
    expect_same(t, want);

    // Erase every other key in a random order, then the rest, checking as the runs empty out
    // (the first run included, which is refilled from the next).
    std::vector<std::string> keys;
    for (const auto& [k, v] : want) keys.push_back(k);
    std::shuffle(keys.begin(), keys.end(), std::mt19937(11));
    for (size_t i = 0; i < keys.size(); ++i) {
      t.erase(t.find(keys[i]));
      want.erase(keys[i]);
      if (i % 97 == 0 || i + 1 == keys.size()) expect_same(t, want);
    }
    EXPECT_TRUE(t.empty());

    // An emptied table takes keys again.
    for (const auto& k : c.keys) t[k] = 1;
    for (const auto& k : c.keys) want[k] = 1;
    expect_same(t, want);
  }
}

TEST(KeyTableTest, AValueStaysWithItsKeyWhileOtherKeysComeAndGo) {
  Table t;
  std::map<std::string, int, std::less<>> want;
  std::mt19937 rng(5);
  for (int step = 0; step < 5000; ++step) {
    std::string k = "id" + std::to_string(rng() % 400);
    if (rng() % 3 == 0) {
      if (auto it = t.find(k); it != t.end()) t.erase(it);
      want.erase(k);
    } else {
      t[k] += step;
      want[k] += step;
    }
  }
  expect_same(t, want);
}

}  // namespace
}  // namespace pelto::crdt
