// A list's element table against a hash map doing the same writes: every element found with its
// own value, unknown ones missed, across growth, for ids of one actor in order and of many actors
// in any order.
#include <map>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/crdt/elem_table.h"

namespace pelto::crdt {
namespace {

using Table = ElemTable<int>;

struct IdLess {
  bool operator()(const OpId& a, const OpId& b) const {
    return a.counter != b.counter ? a.counter < b.counter : a.actor < b.actor;
  }
};

void expect_same(const Table& t, const std::map<OpId, int, IdLess>& want) {
  EXPECT_EQ(t.size(), want.size());
  for (const auto& [id, v] : want) {
    auto* e = t.find(id);
    ASSERT_NE(e, t.end()) << id.counter << "@" << id.actor;
    EXPECT_EQ(e->first, id);
    EXPECT_EQ(e->second, v) << id.counter << "@" << id.actor;
  }
}

TEST(ElemTableTest, FindsEveryElementWithItsValueAndMissesOthers) {
  struct Case {
    const char* name;
    std::vector<OpId> ids;  // in the order they are written; repeats overwrite
  };
  std::vector<OpId> in_order, scattered, repeated;
  for (uint64_t c = 1; c <= 3000; ++c) in_order.push_back(OpId{c, 0});
  std::mt19937_64 rng(9);
  for (int i = 0; i < 3000; ++i)
    scattered.push_back(OpId{rng() % 100000 + 1, static_cast<uint32_t>(rng() % 7)});
  for (int i = 0; i < 3000; ++i) repeated.push_back(OpId{rng() % 50 + 1, static_cast<uint32_t>(rng() % 2)});
  const std::vector<Case> cases = {
      {"empty", {}},
      {"one", {OpId{1, 0}}},
      {"one actor in order", in_order},
      {"many actors scattered", scattered},
      {"few ids written often", repeated},
      // Same counter, actors apart; same actor, counters a power of two apart.
      {"near collisions",
       {OpId{5, 0}, OpId{5, 1}, OpId{5, 2}, OpId{1 << 10, 3}, OpId{1 << 20, 3}, OpId{1 << 30, 3}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Table t;
    std::map<OpId, int, IdLess> want;
    int next = 0;
    for (const auto& id : c.ids) {
      t[id] += ++next;
      want[id] += next;
    }
    expect_same(t, want);
    for (const OpId& missing : {OpId{0, 0}, OpId{200001, 0}, OpId{1, 99}}) {
      if (!want.contains(missing)) {
        EXPECT_EQ(t.find(missing), t.end());
      }
    }
  }
}

}  // namespace
}  // namespace pelto::crdt
