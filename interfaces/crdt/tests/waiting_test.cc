// Changes that arrive before their dependencies: they wait, within a bound, and apply when the
// dependencies come; a refused or failed batch leaves what waited as it was.
#include <gtest/gtest.h>

#include "interfaces/crdt/document.h"

namespace pelto::crdt {
namespace {

// The waiting tests expect the error message to report how many changes were refused.
ActorId actor(std::string_view name) { return ActorId::from_string(name); }

// A writer whose first change is kept back, and each later change as it was sent.
struct Stream {
  Document a{actor("alice")};
  Bytes first;
  std::vector<Bytes> later;
  // Every later change depends on the one before it. Until first arrives, each one loaded can only
  // wait.
  explicit Stream(size_t count) {
    EXPECT_TRUE(a.put(ObjId::root(), "n", int64_t{0}));
    a.commit();
    first = a.save_incremental();
    for (size_t i = 1; i <= count; ++i) {
      EXPECT_TRUE(a.put(ObjId::root(), "n", static_cast<int64_t>(i)));
      a.commit();
      later.push_back(a.save_incremental());
    }
  }
};

// 4096 changes may wait. The 4097th is refused with an error naming the count, and it is not kept.
TEST(WaitingTest, AtMost4096ChangesWaitAndTheRefusedOneLoadsLater) {
  Stream s(4097);
  Document b(actor("bob"));
  for (size_t i = 0; i < 4096; ++i) ASSERT_TRUE(b.load_incremental(s.later[i])) << i;
  auto refused = b.load_incremental(s.later[4096]);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("refused, 4097 changes"), std::string::npos)
      << refused.error().message();

  // The first change releases all 4096 waiting ones, so 4097 apply. The refused change then loads
  // normally.
  auto r = b.load_incremental(s.first);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->applied, 4097u);
  EXPECT_EQ(r->waiting, 0u);
  ASSERT_TRUE(b.load_incremental(s.later[4096]));
  EXPECT_EQ(b.heads(), s.a.heads());
  EXPECT_EQ(b.save(), s.a.save());
}

// 16,000,000 waiting bytes are accepted. A further 1,000,000 passes the bound and is refused, yet
// it applies once its dependency is in.
TEST(WaitingTest, WaitingBytesAreBoundedNear16MiB) {
  Document a(actor("alice"));
  ASSERT_TRUE(a.put(ObjId::root(), "k", int64_t{0}));
  a.commit();
  Bytes first = a.save_incremental();
  auto blob_change = [&](size_t size) {
    EXPECT_TRUE(a.put(ObjId::root(), "k", Bytes(size, 7)));
    a.commit();
    return a.save_incremental();
  };
  Bytes big = blob_change(16'000'000);
  Bytes more = blob_change(1'000'000);

  Document b(actor("bob"));
  ASSERT_TRUE(b.load_incremental(big));
  auto refused = b.load_incremental(more);
  ASSERT_FALSE(refused);
  EXPECT_NE(refused.error().message().find("refused"), std::string::npos);
  ASSERT_TRUE(b.load_incremental(first));
  ASSERT_TRUE(b.load_incremental(more));
  EXPECT_EQ(b.heads(), a.heads());

  // carol has no dependency for this change either, so a single 17,000,000-byte change alone
  // exceeds the bound.
  Document alone(actor("carol"));
  EXPECT_FALSE(alone.load_incremental(blob_change(17'000'000)));
}

TEST(WaitingTest, AFailedBatchPutsWhatItReleasedBackToWait) {
  Document a(actor("alice"));
  ASSERT_TRUE(a.put(ObjId::root(), "k", int64_t{1}));
  a.commit();
  Bytes first = a.save_incremental();
  // other shares a's actor and history, so its change clashes with second.
  Document other = a.fork();  // the same actor: its next change reuses the next seq
  ASSERT_TRUE(a.put(ObjId::root(), "k", int64_t{2}));
  a.commit();
  Bytes second = a.save_incremental();
  ASSERT_TRUE(other.put(ObjId::root(), "k", int64_t{3}));
  other.commit();
  Bytes clash = other.save_incremental();

  Document b(actor("bob"));
  ASSERT_TRUE(b.load_incremental(second));
  Bytes batch = first;
  batch.insert(batch.end(), clash.begin(), clash.end());
  // The whole batch is undone: nothing is applied, and second waits again on its one missing
  // dependency.
  EXPECT_FALSE(b.load_incremental(batch));  // `first` releases `second`, then `clash` fails
  EXPECT_EQ(b.change_count(), 0u);
  ASSERT_EQ(b.get_missing_deps().size(), 1u);

  auto r = b.load_incremental(first);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->applied, 2u);
  EXPECT_EQ(b.heads(), a.heads());
}

TEST(WaitingTest, ChangesArrivingInReverseApplyWhenTheFirstComes) {
  Stream s(50);
  Document b(actor("bob"));
  // Loading from the last change down means none can apply. The waiting count grows by one each
  // time: size minus i.
  for (size_t i = s.later.size(); i-- > 0;) {
    auto r = b.load_incremental(s.later[i]);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->waiting, s.later.size() - i);
  }
  // A change that is only waiting still counts as a duplicate when it is sent again.
  auto again = b.load_incremental(s.later[10]);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->duplicates, 1u);
  auto r = b.load_incremental(s.first);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->applied, 51u);
  EXPECT_EQ(b.save(), s.a.save());
}

}  // namespace
}  // namespace pelto::crdt
