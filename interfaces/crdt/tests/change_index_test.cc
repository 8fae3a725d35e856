// The hash index finds every change pushed, placed in the table or still waiting in a batch, and
// forgets the ones a truncation drops.
#include "interfaces/crdt/change_index.h"

#include <gtest/gtest.h>

#include "interfaces/crdt/tests/seeded_hash.h"

namespace pelto::crdt {
namespace {

using test_support::hash_of;

TEST(ChangeIndex, FindsEveryPushedHashAndForgetsTruncatedOnes) {
  for (size_t n : {1, 15, 16, 17, 33, 1000}) {
    SCOPED_TRACE(n);
    ChangeIndex index;
    for (size_t i = 0; i < n; ++i) index.push(hash_of(i));
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(index.find(hash_of(i)), i);
    EXPECT_FALSE(index.contains(hash_of(n)));

    const size_t keep = n / 2;
    index.truncate(keep);
    for (size_t i = 0; i < n; ++i) ASSERT_EQ(index.contains(hash_of(i)), i < keep) << i;
    // Positions count on from the truncation.
    index.push(hash_of(5000));
    EXPECT_EQ(index.find(hash_of(5000)), keep);
    index.reserve(4 * n);
    for (size_t i = 0; i < keep; ++i) ASSERT_EQ(index.find(hash_of(i)), i);
    EXPECT_EQ(index.find(hash_of(5000)), keep);
  }
}

}  // namespace
}  // namespace pelto::crdt
