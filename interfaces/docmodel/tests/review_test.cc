// Comments with replies, and tracked insertions and deletions with their accept and reject.
#include <algorithm>

#include <gtest/gtest.h>

#include "interfaces/docmodel/tests/fixture.h"

namespace pelto::model {
namespace {

using testing::Fresh;

// Builds a comment with two blocks of its own, an anchor in body text and two replies, then
// resolves it step by step.
TEST(Comments, AnchoredWithOwnBlocksAndReplies) {
  Fresh f;
  auto a = f.para("The quick brown fox");
  auto c = f.mut.insert_comment("Ana", "2026-12-01");
  ASSERT_TRUE(c);
  // With no block to follow, the comment block becomes its first. The next block is placed after
  // it.
  auto cb = f.mut.insert_comment_block(*c, std::nullopt, "paragraph");
  ASSERT_TRUE(cb);
  ASSERT_TRUE(f.mut.splice_comment_text(*c, *cb, 0, 0, "Which fox?"));
  auto cb2 = f.mut.insert_comment_block(*c, std::string_view(*cb), "paragraph");
  ASSERT_TRUE(f.mut.splice_comment_text(*c, *cb2, 0, 0, "Be specific."));
  // The mark covers offsets 4 to 9, the word "quick".
  ASSERT_TRUE(f.mut.add_comment_mark(a, 4, 9, *c));
  auto r1 = f.mut.add_comment_reply(*c, "Ben", "2026-12-02", "The brown one.");
  auto r2 = f.mut.add_comment_reply(*c, "Ana", "2026-12-03", "Thanks");
  ASSERT_TRUE(r1 && r2);

  // The comment's range is read back from the mark on the body block.
  EXPECT_EQ(comment_range(f.doc, f.model, *c), (Range{a, 4, 9}));
  EXPECT_EQ(comment_reply_ids(f.doc, f.model, *c), (std::vector<std::string>{*r1, *r2}));
  auto s = f.snap();
  ASSERT_EQ(s.comments.size(), 1u);
  const auto& com = s.comments[0];
  EXPECT_EQ(com.author, "Ana");
  // The comment's text joins its blocks with "\n".
  EXPECT_EQ(com.text(), "Which fox?\nBe specific.");
  ASSERT_EQ(com.replies.size(), 2u);
  EXPECT_EQ(com.replies[0].author, "Ben");
  EXPECT_EQ(com.replies[0].text, "The brown one.");
  EXPECT_TRUE(s.body().blocks.size() == 1) << "comment blocks are not body blocks";

  // The anchor moves with the text.
  ASSERT_TRUE(f.mut.splice_text(a, 0, 0, "See: "));
  // Inserting "See: " (5 characters) at the front shifts the anchor from 4 to 9 up to 9 to 14.
  EXPECT_EQ(comment_range(f.doc, f.model, *c), (Range{a, 9, 14}));

  ASSERT_TRUE(f.mut.remove_comment_reply(*c, *r1));
  EXPECT_EQ(comment_reply_ids(f.doc, f.model, *c), std::vector<std::string>{*r2});

  // Resolving: tombstone first, then clear the anchor and the replies the comment still lists.
  ASSERT_TRUE(f.mut.tombstone_comment(*c));
  EXPECT_TRUE(f.snap().comments.empty());
  auto range = comment_range(f.doc, f.model, *c);
  ASSERT_EQ(range, (Range{a, 9, 14}));
  // Removing the comment mark over that range leaves the comment with no range.
  ASSERT_TRUE(f.mut.remove_mark(a, range->start, range->end, mark::comment));
  EXPECT_EQ(comment_range(f.doc, f.model, *c), std::nullopt);
  for (const auto& r : comment_reply_ids(f.doc, f.model, *c)) ASSERT_TRUE(f.mut.remove_comment_reply(*c, r));
  EXPECT_TRUE(comment_reply_ids(f.doc, f.model, *c).empty());
  EXPECT_TRUE(f.snap().body().blocks[0].marks.empty());
  // After resolution, adding a reply fails. Adding a block to an unknown comment id also fails, as
  // does a mark past the end of the 24-character text.
  EXPECT_FALSE(f.mut.add_comment_reply(*c, "Ben", "", "too late"));
  EXPECT_FALSE(f.mut.insert_comment_block("nope", std::nullopt, "paragraph"));
  EXPECT_FALSE(f.mut.add_comment_mark(a, 0, 99, *c));
}

// One accept-or-reject scenario: whether the change is an insertion, whether it is accepted, and
// the block text expected afterwards.
struct ReviewCase {
  const char* name;
  bool insertion;
  bool accept;
  const char* text_after;
};

class Review : public ::testing::TestWithParam<ReviewCase> {};

TEST_P(Review, AcceptAndRejectChangeTheText) {
  const auto& p = GetParam();
  Fresh f;
  auto a = f.para("one three");
  // An insertion of "two " at offset 4 spans 4 to 8. The deletion covers 3 to 9, which is "
  // three".
  Result<std::string> id = p.insertion ? f.mut.insert_tracked(a, 4, "two ", "Ana", "2026-12-01")
                                       : f.mut.delete_tracked(a, 3, 9, "Ana", "2026-12-01");
  ASSERT_TRUE(id) << id.error().display();
  EXPECT_EQ(change_ids(f.doc, f.model), std::vector<std::string>{*id});
  EXPECT_EQ(change_range(f.doc, f.model, *id), p.insertion ? (Range{a, 4, 8}) : (Range{a, 3, 9}));
  auto snap = f.snap();
  ASSERT_EQ(snap.changes.size(), 1u);
  EXPECT_EQ(snap.changes[0].kind, p.insertion ? ChangeKind::Insertion : ChangeKind::Deletion);
  EXPECT_EQ(snap.changes[0].author, "Ana");

  // Accepting keeps inserted text and drops deleted text, and rejecting does the reverse. Either
  // way the change id leaves the open list.
  ASSERT_TRUE(p.accept ? f.mut.accept_change(*id) : f.mut.reject_change(*id));
  EXPECT_EQ(block_text(f.doc, f.model, a), p.text_after);
  EXPECT_TRUE(change_ids(f.doc, f.model).empty());
  EXPECT_TRUE(f.snap().body().blocks[0].marks.empty()) << "no change mark is left behind";
  // A second accept of the same id fails.
  EXPECT_FALSE(f.mut.accept_change(*id)) << "a resolved change cannot be resolved again";
}

// The four combinations of insertion or deletion with accept or reject. Each case's name becomes
// its test name suffix.
INSTANTIATE_TEST_SUITE_P(Changes, Review,
                         ::testing::Values(ReviewCase{"accept_insertion", true, true, "one two three"},
                                           ReviewCase{"reject_insertion", true, false, "one three"},
                                           ReviewCase{"accept_deletion", false, true, "one"},
                                           ReviewCase{"reject_deletion", false, false, "one three"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Review, AcceptAllInDocumentOrder) {
  Fresh f;
  auto a = f.para("alpha gamma");
  auto b = f.para("delta zeta", a);
  // Inserted with no block to follow, "start" goes to the front, so the body order is first, a, b.
  auto first = f.para("start", std::nullopt);
  // Made out of document order, so their ids sort differently from their blocks.
  auto c1 = f.mut.insert_tracked(b, 6, "epsilon ", "Ana", "d");
  // This deletes " gamma", offsets 5 to 11 of a.
  auto c2 = f.mut.delete_tracked(a, 5, 11, "Ben", "d");
  auto c3 = f.mut.insert_tracked(first, 5, "!", "Ana", "d");
  // Inserted at the front of a, ahead of c2 in the same block. The expected order shows that
  // within one block, the change that stands earlier comes first.
  auto c4 = f.mut.insert_tracked(a, 0, "the ", "Ana", "d");
  ASSERT_TRUE(c1 && c2 && c3 && c4);

  ASSERT_EQ(change_ids(f.doc, f.model).size(), 4u);
  auto ids = change_ids_in_block_order(f.doc, f.model);
  EXPECT_EQ(ids, (std::vector<std::string>{*c3, *c4, *c2, *c1}));
  // Accepting in this order yields the expected texts, and no change is left open.
  for (const auto& id : ids) ASSERT_TRUE(f.mut.accept_change(id)) << id;

  auto s = f.snap();
  std::vector<std::string> texts;
  for (const auto& blk : s.body().blocks) texts.push_back(blk.text);
  EXPECT_EQ(texts, (std::vector<std::string>{"start!", "the alpha", "delta epsilon zeta"}));
  EXPECT_TRUE(s.changes.empty());
}

TEST(Review, BlockOrderHoldsForChangesWithNoTextLeft) {
  Fresh f;
  auto a = f.para("alpha");
  auto b = f.para("beta", a);
  // Made in reverse document order, so id order is the reverse of block order.
  auto in_b = f.mut.insert_tracked(b, 0, "new ", "Ana", "d");
  auto in_a = f.mut.insert_tracked(a, 5, "!", "Ana", "d");
  ASSERT_TRUE(in_b && in_a);
  // Here the open list follows creation order, with in_b first.
  ASSERT_EQ(change_ids(f.doc, f.model), (std::vector<std::string>{*in_b, *in_a}));
  // Its text typed over: the change in the first block marks nothing any more, but is still open.
  ASSERT_TRUE(f.mut.splice_text(a, 5, 1, ""));
  // Deleting the "!" leaves the change with no marked text, so it has no range.
  ASSERT_EQ(change_range(f.doc, f.model, *in_a), std::nullopt);
  // It still sorts by its block, which comes first, so its block is known even without a range.
  EXPECT_EQ(change_ids_in_block_order(f.doc, f.model), (std::vector<std::string>{*in_a, *in_b}));
  // A change whose block is gone comes last.
  ASSERT_TRUE(f.mut.tombstone_block(a));
  // Once its block is hidden, the change sorts after every change whose block is shown.
  EXPECT_EQ(change_ids_in_block_order(f.doc, f.model), (std::vector<std::string>{*in_b, *in_a}));
}

TEST(Review, TextTypedIntoAnInsertionBeforeRejectStays) {
  Fresh f;
  auto a = f.para("ab");
  auto id = f.mut.insert_tracked(a, 1, "XYZ", "Ana", "d");
  ASSERT_TRUE(id);
  // "aXYZb" with "c" at offset 4 becomes "aXYZcb". The typed character is not inside the
  // insertion.
  ASSERT_TRUE(f.mut.splice_text(a, 4, 0, "c"));  // at its end: not part of it
  ASSERT_TRUE(f.mut.reject_change(*id));
  // The reject removes only "XYZ" and keeps the typed "c".
  EXPECT_EQ(block_text(f.doc, f.model, a), "acb");
}

}  // namespace
}  // namespace pelto::model
