// The history reads back every change as it was pushed, however its changes group into runs, and
// a truncation anywhere (inside a run or at its start) leaves a store that takes the same changes
// again.
#include "interfaces/crdt/change_store.h"

#include <gtest/gtest.h>

#include "interfaces/crdt/tests/seeded_hash.h"

namespace pelto::crdt {
namespace {

using test_support::hash_of;

struct Step {
  uint32_t actor;
  uint64_t seq, start_op;
  int64_t time_ms;
  std::vector<size_t> deps;  // positions
  size_t ops;                // map sets, one counter each
  const char* message;
  bool new_run;  // what the step is about: whether it may not continue the run before it
};

constexpr int64_t kBase = 1'700'000'000'000;
const std::vector<Step> kSteps = {
    {0, 1, 1, kBase, {}, 2, nullptr, true},
    {0, 2, 3, kBase + 5, {0}, 1, nullptr, false},
    {0, 3, 4, kBase + 5, {1}, 0, nullptr, false},  // no operations: the counters go on from 3
    {0, 4, 4, kBase + 2'147'483'647, {2}, 1, nullptr, false},  // the last time offset a run holds
    {0, 5, 5, kBase + 2'147'483'648, {3}, 1, nullptr, true},   // one beyond it
    {0, 6, 6, kBase, {4}, 1, nullptr, false},  // the lowest offset a run holds, -2^31
    {0, 7, 7, kBase, {5}, 1, nullptr, false},
    {1, 1, 1, kBase, {}, 3, nullptr, true},  // another actor
    {1, 2, 10, kBase, {7}, 1, nullptr, true},  // a gap in the counters
    {1, 3, 11, kBase, {8}, 1, "a message", false},  // a message does not end a run
    {1, 4, 12, kBase, {9}, 1, nullptr, false},      // and is its change's alone
    {0, 8, 13, kBase, {7, 10}, 1, nullptr, true},  // two dependencies
    {0, 9, 14, kBase, {10}, 1, nullptr, true},     // not the change before
    {0, 10, 15, INT64_MAX, {12}, 1, nullptr, true},
    {0, 11, 16, INT64_MIN, {13}, 1, nullptr, true},  // a difference beyond int64
    {0, 12, 17, INT64_MIN + 1, {14}, 1, nullptr, false},
};

Change change_of(size_t i) {
  const Step& s = kSteps[i];
  Change c;
  c.actor = s.actor;
  c.seq = s.seq;
  c.start_op = s.start_op;
  c.time_ms = s.time_ms;
  if (s.message) c.message = s.message;
  for (size_t d : s.deps) c.deps.push_back(hash_of(d));
  std::sort(c.deps.begin(), c.deps.end());
  for (size_t k = 0; k < s.ops; ++k) {
    Op op;
    op.kind = OpKind::MapSet;
    op.key = "k" + std::to_string(i) + "." + std::to_string(k);
    op.value.scalar = static_cast<int64_t>(i * 100 + k);
    if (k) op.pred = {OpId{s.start_op + k - 1, s.actor}};
    c.ops.push_back(op);
  }
  c.hash = hash_of(i);
  return c;
}

size_t runs_of_all_steps() {
  size_t n = 0;
  for (const Step& s : kSteps) n += s.new_run;
  return n;
}

void expect_holds(const ChangeStore& store, size_t i) {
  SCOPED_TRACE(i);
  const Change want = change_of(i);
  ASSERT_EQ(store.find(want.hash), i);
  EXPECT_EQ(store.actor(i), want.actor);
  EXPECT_EQ(store.seq(i), want.seq);
  EXPECT_EQ(store.start_op(i), want.start_op);
  EXPECT_EQ(store.max_op(i), want.max_op());
  EXPECT_EQ(store.time_ms(i), want.time_ms);
  EXPECT_EQ(store.message(i), want.message);
  std::vector<size_t> deps(store.deps(i).begin(), store.deps(i).end());
  std::vector<size_t> want_deps = kSteps[i].deps;
  std::sort(want_deps.begin(), want_deps.end(), [](size_t a, size_t b) { return hash_of(a) < hash_of(b); });
  EXPECT_EQ(deps, want_deps);
  const Change got = store.at(i);
  EXPECT_EQ(got.deps, want.deps);
  EXPECT_EQ(got.hash, want.hash);
  ASSERT_EQ(got.ops.size(), want.ops.size());
  for (size_t k = 0; k < got.ops.size(); ++k) {
    EXPECT_EQ(got.ops[k].key, want.ops[k].key);
    EXPECT_EQ(got.ops[k].value, want.ops[k].value);
    EXPECT_EQ(got.ops[k].pred, want.ops[k].pred);
  }
  uint64_t ctr = want.start_op;
  store.for_each_op(i, [&](const Op& op, OpId id) {
    EXPECT_EQ(id, (OpId{ctr, want.actor}));
    ctr += op.width();
  });
  EXPECT_EQ(ctr, want.max_op() + 1);
}

TEST(ChangeStore, ReadsBackEveryChangeWhereverItsRunsBreak) {
  ChangeStore store;
  size_t runs = 0;
  for (size_t i = 0; i < kSteps.size(); ++i) {
    store.push(change_of(i));
    runs += kSteps[i].new_run;
    ASSERT_EQ(store.runs(), runs) << "after change " << i;
  }
  for (size_t i = 0; i < kSteps.size(); ++i) expect_holds(store, i);
}

TEST(ChangeStore, TakesTheSameChangesAgainAfterATruncationAnywhere) {
  for (size_t n = 0; n <= kSteps.size(); ++n) {
    SCOPED_TRACE(n);
    ChangeStore store;
    for (size_t i = 0; i < kSteps.size(); ++i) store.push(change_of(i));
    store.truncate(n);
    ASSERT_EQ(store.size(), n);
    for (size_t i = n; i < kSteps.size(); ++i) EXPECT_FALSE(store.contains(hash_of(i)));
    for (size_t i = n; i < kSteps.size(); ++i) store.push(change_of(i));
    // A run the truncation split goes on with the same changes.
    EXPECT_EQ(store.runs(), runs_of_all_steps());
    for (size_t i = 0; i < kSteps.size(); ++i) expect_holds(store, i);
  }
}

// A history loaded without hashes: each change's dependencies come as positions in any order, and
// set_hashes() puts them in hash order.
TEST(ChangeStore, ChangesPushedUnhashedReadBackOnceHashed) {
  ChangeStore store;
  store.reserve_for_load(kSteps.size(), 20);
  std::vector<ChangeHash> hashes;
  for (size_t i = 0; i < kSteps.size(); ++i) {
    std::vector<uint32_t> deps(kSteps[i].deps.rbegin(), kSteps[i].deps.rend());
    store.push_unhashed(change_of(i), deps);
    hashes.push_back(hash_of(i));
  }
  store.prepare_unhashed(store.size());
  store.place_hashes(hashes, 0);
  store.set_hashes(std::move(hashes));
  EXPECT_EQ(store.runs(), runs_of_all_steps());
  for (size_t i = 0; i < kSteps.size(); ++i) expect_holds(store, i);
}

}  // namespace
}  // namespace pelto::crdt
