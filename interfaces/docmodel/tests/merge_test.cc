// Replicas that edit concurrently converge to the same snapshot.
#include <regex>

#include <gtest/gtest.h>

#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/tests/fixture.h"

namespace pelto::model {
namespace {

// Both forks start from one committed base, edit different things concurrently and exchange
// changes in both directions.
TEST(Merge, ConcurrentInsertAndNeighbourEditConverge) {
  testing::Fresh base("alice");
  auto a = base.para("first");
  auto b = base.para("second", a);
  // The base is committed before forking, so both replicas share these blocks as common history.
  ASSERT_TRUE(history::commit_stamped(base.doc));

  auto left_doc = base.doc.fork(crdt::ActorId::from_string("left"));
  auto right_doc = base.doc.fork(crdt::ActorId::from_string("right"));
  auto left_model = *open(left_doc);
  auto right_model = *open(right_doc);
  // Each replica takes its own id generator, seeded from its own document, so that blocks created
  // on either side get their ids there.
  auto left_ids = seeded_id_gen(left_doc);
  auto right_ids = seeded_id_gen(right_doc);
  DocMut left(left_doc, left_model, left_ids);
  DocMut right(right_doc, right_model, right_ids);

  // Left inserts a block between the two; right edits the neighbour and marks it.
  auto inserted = left.insert_block(std::string_view(a), "paragraph");
  ASSERT_TRUE(inserted);
  ASSERT_TRUE(left.splice_text(*inserted, 0, 0, "middle"));
  // Offset 6 is the end of "second", so the text is appended.
  ASSERT_TRUE(right.splice_text(b, 6, 0, " and last"));
  ASSERT_TRUE(right.set_mark_in(Region::Body, b, 0, 6, "bold", true));
  ASSERT_TRUE(right.set_attr_in(Region::Body, a, "align", std::string("center")));
  ASSERT_TRUE(history::commit_stamped(left_doc));
  ASSERT_TRUE(history::commit_stamped(right_doc));

  // After merging both ways, the two replicas must materialize equal snapshots.
  ASSERT_TRUE(left_doc.merge(right_doc));
  ASSERT_TRUE(right_doc.merge(left_doc));
  auto ls = materialize(left_doc, *open(left_doc));
  auto rs = materialize(right_doc, *open(right_doc));
  EXPECT_EQ(ls, rs);
  ASSERT_EQ(ls.body().blocks.size(), 3u);
  EXPECT_EQ(ls.body().blocks[0].attr_str("align"), "center");
  EXPECT_EQ(ls.body().blocks[1].text, "middle");
  EXPECT_EQ(ls.body().blocks[2].text, "second and last");
  // The bold mark still covers 0 to 6 after text was appended at 6, so the appended text does not
  // extend it.
  EXPECT_EQ(ls.body().blocks[2].marks, (std::vector<MarkSpan>{{0, 6, "bold", MarkValue::Bool(true)}}));
}

// One side hides the block while the other types into it. After the merge the block stays hidden.
TEST(Merge, ConcurrentTombstoneAndEditKeepTheTombstone) {
  testing::Fresh base("alice");
  auto a = base.para("doomed");
  ASSERT_TRUE(history::commit_stamped(base.doc));
  auto other = base.doc.fork(crdt::ActorId::from_string("bob"));
  auto other_model = *open(other);
  auto other_ids = seeded_id_gen(other);
  DocMut bob(other, other_model, other_ids);
  ASSERT_TRUE(base.mut.tombstone_block(a));
  ASSERT_TRUE(bob.splice_text(a, 6, 0, "!"));
  ASSERT_TRUE(base.doc.merge(other));
  EXPECT_TRUE(blocks_in_order(base.doc, *open(base.doc)).empty());
}

// Documents created apart, even alike, are different documents: each has its own identity from
// its genesis, and nothing of one merges into the other.
TEST(Identity, DocumentsCreatedApartDoNotMerge) {
  testing::Fresh one("one");
  testing::Fresh two("two");
  one.para("same text");
  two.para("same text");
  // Two documents are created apart with the same content, and each is given an identity of its
  // own.
  auto id_one = document_id(one.doc), id_two = document_id(two.doc);
  ASSERT_TRUE(id_one && id_two);
  // The identity has the standard UUID version 4 text form: lowercase hex in 8-4-4-4-12 groups,
  // the version digit 4 and a variant digit of 8, 9, a or b.
  EXPECT_TRUE(std::regex_match(
      *id_one, std::regex("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}")))
      << *id_one;
  EXPECT_NE(*id_one, *id_two);

  // Comparing them fails with the kDifferentHistory message rather than returning false.
  auto same = same_document(one.doc, two.doc);
  ASSERT_FALSE(same);
  EXPECT_EQ(same.error().message(), kDifferentHistory);
  // The document is saved before the refused merge, so that comparing the saved bytes afterwards
  // shows the merge changed nothing.
  auto saved = one.doc.save();
  EXPECT_FALSE(one.doc.merge(two.doc)) << "their genesis changes are not the same change";
  EXPECT_EQ(one.doc.save(), saved);
  EXPECT_EQ(materialize_region(one.doc, *open(one.doc), Region::Body).blocks.size(), 1u);
}

TEST(Identity, CopiesKeepTheIdentityAndMerge) {
  testing::Fresh base("alice");
  base.para("first");
  ASSERT_TRUE(history::commit_stamped(base.doc));
  // A document reloaded from its saved bytes and then forked keeps the same identity as the
  // original.
  auto loaded = crdt::Document::load(base.doc.save());
  ASSERT_TRUE(loaded);
  auto fork = loaded->fork(crdt::ActorId::from_string("bob"));
  auto fork_model = *open(fork);
  auto fork_ids = seeded_id_gen(fork);
  DocMut bob(fork, fork_model, fork_ids);
  ASSERT_TRUE(bob.insert_block(std::nullopt, "paragraph"));
  fork.commit();
  EXPECT_EQ(document_id(fork), document_id(base.doc));
  EXPECT_TRUE(same_document(base.doc, fork));
  // The fork's new block arrives through its incremental save, which leaves two blocks in order.
  ASSERT_TRUE(base.doc.load_incremental(fork.save_incremental()));
  EXPECT_EQ(blocks_in_order(base.doc, *open(base.doc)).size(), 2u);
}

// Documents saved before identities existed have none: their copies merge as they always did, and
// they are not the same document as one that has an identity.
TEST(Identity, WithoutAnIdentityCopiesStillMerge) {
  testing::Fresh older("alice");
  // Deleting the identity key from the folio stands for a document that never had one.
  ASSERT_TRUE(older.doc.delete_key(older.model.folio, key::id));
  older.doc.commit();
  ASSERT_FALSE(document_id(older.doc));
  auto copy = older.doc.fork(crdt::ActorId::from_string("bob"));
  // A copy of a document without an identity counts as the same document. Against one that has an
  // identity it counts as different, in either argument order.
  EXPECT_TRUE(same_document(older.doc, copy));
  testing::Fresh newer("carol");
  EXPECT_FALSE(same_document(older.doc, newer.doc));
  EXPECT_FALSE(same_document(newer.doc, older.doc));
}

}  // namespace
}  // namespace pelto::model
