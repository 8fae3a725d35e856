// The actor table: interning keeps each actor's rank equal to its place in bytewise order, and
// truncating (after a refused load) forgets the newest actors as if they never came.
#include <algorithm>
#include <random>

#include <gtest/gtest.h>

#include "interfaces/crdt/change.h"

namespace pelto::crdt {
namespace {

Bytes actor(std::string_view name) { return ActorId::from_string(name).bytes; }

// Every rank is the actor's position among all of them sorted bytewise.
void expect_ranks_sorted(const ActorTable& t) {
  std::vector<uint32_t> order(t.size());
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) { return t.bytes(a) < t.bytes(b); });
  for (uint32_t r = 0; r < order.size(); ++r) EXPECT_EQ(t.rank(order[r]), r) << "actor " << order[r];
}

TEST(ActorTableTest, RanksFollowBytewiseOrderWhateverTheInterningOrder) {
  std::mt19937 rng(7);
  ActorTable t;
  for (int i = 0; i < 200; ++i) {
    Bytes a(1 + rng() % 4);
    for (auto& b : a) b = static_cast<uint8_t>(rng() % 3);  // short, often prefixes of each other
    uint32_t index = t.intern(a);
    EXPECT_EQ(t.intern(a), index);
    EXPECT_EQ(t.bytes(index), a);
  }
  expect_ranks_sorted(t);
}

TEST(ActorTableTest, TruncateForgetsTheNewestActors) {
  ActorTable t;
  ASSERT_EQ(t.intern(actor("mallory")), 0u);
  ASSERT_EQ(t.intern(actor("carol")), 1u);
  t.intern(actor("zed"));
  t.intern(actor("alice"));
  t.truncate(2);
  EXPECT_EQ(t.size(), 2u);
  EXPECT_EQ(t.find(actor("zed")), std::nullopt);
  EXPECT_EQ(t.find(actor("alice")), std::nullopt);
  EXPECT_EQ(t.find(actor("carol")), 1u);
  EXPECT_EQ(t.rank(0), 1u);
  EXPECT_EQ(t.rank(1), 0u);
  // An actor forgotten and interned again takes the next free index.
  EXPECT_EQ(t.intern(actor("alice")), 2u);
  expect_ranks_sorted(t);
}

}  // namespace
}  // namespace pelto::crdt
