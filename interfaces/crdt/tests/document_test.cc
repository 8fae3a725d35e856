// Reads and writes of one document: maps, lists, texts (by characters), marks, the pending change.
#include "interfaces/crdt/document.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace pelto::crdt {
namespace {

// Builds a named actor, so that each document's changes carry a distinct identity.
ActorId actor(std::string_view name) { return ActorId::from_string(name); }

TEST(MapTest, PutGetDeleteAndKeys) {
  Document d(actor("a"));
  ASSERT_TRUE(d.put(ObjId::root(), "title", std::string("hello")));
  ASSERT_TRUE(d.put(ObjId::root(), "n", int64_t{-3}));
  ASSERT_TRUE(d.put(ObjId::root(), "u", uint64_t{7}));
  ASSERT_TRUE(d.put(ObjId::root(), "f", 1.5));
  ASSERT_TRUE(d.put(ObjId::root(), "b", true));
  ASSERT_TRUE(d.put(ObjId::root(), "z", Null{}));
  ASSERT_TRUE(d.put(ObjId::root(), "raw", Bytes{1, 2, 3}));
  EXPECT_EQ(d.get(ObjId::root(), "title")->as_string(), "hello");
  EXPECT_EQ(d.get(ObjId::root(), "n")->as_int(), -3);
  EXPECT_EQ(d.get(ObjId::root(), "u")->as_int(), 7);
  EXPECT_EQ(d.get(ObjId::root(), "f")->as_f64(), 1.5);
  EXPECT_EQ(d.get(ObjId::root(), "b")->as_bool(), true);
  EXPECT_EQ(std::get<Bytes>(*d.get(ObjId::root(), "raw")->scalar()), (Bytes{1, 2, 3}));
  // Keys come back sorted, and the reads already see the writes that are still pending.
  EXPECT_EQ(d.keys(ObjId::root()), (std::vector<std::string>{"b", "f", "n", "raw", "title", "u", "z"}));
  ASSERT_TRUE(d.delete_key(ObjId::root(), "title"));
  EXPECT_FALSE(d.get(ObjId::root(), "title"));
  ASSERT_TRUE(d.commit());
  // Seven keys less the deleted title.
  EXPECT_EQ(d.keys(ObjId::root()).size(), 6u);
}

// The value stored under a map key that holds an object reports both its ObjId and its type. Text
// and list operations on a map fail, and so does a put into an ObjId that names no object.
TEST(MapTest, NestedObjectsAndTypeErrors) {
  Document d(actor("a"));
  auto m = d.put_object(ObjId::root(), "meta", ObjType::Map);
  ASSERT_TRUE(m);
  ASSERT_TRUE(d.put(*m, "k", int64_t{1}));
  auto v = d.get(ObjId::root(), "meta");
  ASSERT_TRUE(v && v->is_object());
  EXPECT_EQ(*v->object(), *m);
  EXPECT_EQ(v->object_type, ObjType::Map);
  EXPECT_EQ(d.object_type(*m), ObjType::Map);
  EXPECT_FALSE(d.splice_text(*m, 0, 0, "x"));
  EXPECT_FALSE(d.insert(*m, 0, int64_t{1}));
  EXPECT_FALSE(d.put(ObjId{99, actor("nobody")}, "k", int64_t{1}));
}

TEST(ListTest, InsertPutDelete) {
  Document d(actor("a"));
  auto l = *d.put_object(ObjId::root(), "items", ObjType::List);
  // Inserting at positions 0..4 appends each value, which gives [0,1,2,3,4].
  for (int64_t i = 0; i < 5; ++i) ASSERT_TRUE(d.insert(l, static_cast<size_t>(i), i));
  ASSERT_TRUE(d.insert(l, 0, std::string("first")));
  EXPECT_EQ(d.length(l), 6u);
  EXPECT_EQ(d.get(l, 0)->as_string(), "first");
  ASSERT_TRUE(d.put(l, 1, std::string("zero")));
  EXPECT_EQ(d.get(l, 1)->as_string(), "zero");
  // The list [first, zero, 1, 2, 3, 4] loses 1 and 2, leaving [first, zero, 3, 4].
  ASSERT_TRUE(d.delete_range(l, 2, 2));
  EXPECT_EQ(d.length(l), 4u);
  EXPECT_EQ(d.get(l, 2)->as_int(), 3);
  // Index 4 equals the length, so there is no element there; inserting at 9 and deleting 3..5 both
  // go past the end and fail.
  EXPECT_FALSE(d.get(l, 4));
  EXPECT_FALSE(d.insert(l, 9, int64_t{0}));
  EXPECT_FALSE(d.delete_range(l, 3, 2));
  // Inserting an object at the length appends it.
  auto inner = d.insert_object(l, 4, ObjType::Text);
  ASSERT_TRUE(inner);
  ASSERT_TRUE(d.splice_text(*inner, 0, 0, "in"));
  EXPECT_EQ(d.text(*inner), "in");
}

TEST(TextTest, SplicesCountCharactersNotBytes) {
  Document d(actor("a"));
  auto t = *d.put_object(ObjId::root(), "text", ObjType::Text);
  // 14 characters: "héllo wörld " is twelve, then the emoji and "!".
  ASSERT_TRUE(d.splice_text(t, 0, 0, "héllo wörld 🎉!"));
  EXPECT_EQ(d.length(t), 14u);
  ASSERT_TRUE(d.splice_text(t, 1, 1, "ë"));
  // Position 12 is the emoji; it is replaced by two, and get returns one character as a string.
  ASSERT_TRUE(d.splice_text(t, 12, 1, "🚀🚀"));
  EXPECT_EQ(d.text(t), "hëllo wörld 🚀🚀!");
  EXPECT_EQ(d.get(t, 12)->as_string(), "🚀");
  // An invalid UTF-8 byte and a start beyond the length (15) are both rejected, and the text is
  // left unchanged.
  EXPECT_FALSE(d.splice_text(t, 0, 0, "\xff"));
  EXPECT_FALSE(d.splice_text(t, 20, 0, "x"));
  EXPECT_EQ(d.text(t), "hëllo wörld 🚀🚀!");
}

TEST(TextTest, ManyEditsMatchAStringModel) {
  Document d(actor("a"));
  auto t = *d.put_object(ObjId::root(), "text", ObjType::Text);
  std::u32string model;
  uint32_t s = 12345;
  // A xorshift32 generator, so the 3000 edits are the same on every run.
  auto rnd = [&] {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  };
  for (int i = 0; i < 3000; ++i) {
    // at is in [0, size]. One time in four, del is 1 to 5 characters and never past the end.
    size_t at = model.empty() ? 0 : rnd() % (model.size() + 1);
    size_t del =
        (rnd() % 4 == 0 && at < model.size()) ? rnd() % std::min<size_t>(5, model.size() - at) + 1 : 0;
    // Two times in three, one to three copies of one ASCII letter; otherwise an empty insert.
    // Because only ASCII is used, the bytes widen one-to-one into the model.
    std::string ins = (rnd() % 3) ? std::string(1 + rnd() % 3, static_cast<char>('a' + rnd() % 26)) : "";
    ASSERT_TRUE(d.splice_text(t, at, del, ins));
    model.erase(at, del);
    model.insert(at, std::u32string(ins.begin(), ins.end()));
    // Committing every seventh edit mixes pending and committed characters.
    if (i % 7 == 0) d.commit();
  }
  EXPECT_EQ(d.text(t), std::string(model.begin(), model.end()));
}

// A run typed on after a concurrent insert has landed in the same text keeps its own characters:
// the other person's sit between them in the text's store.
TEST(TextTest, TypingOnAfterAConcurrentInsertKeepsItsOwnCharacters) {
  Document a(actor("a"));
  auto t = *a.put_object(ObjId::root(), "text", ObjType::Text);
  a.commit();
  // b starts from a's committed state, and then both insert at position 0 without seeing each
  // other.
  Document b = a.fork(actor("b"));
  ASSERT_TRUE(a.splice_text(t, 0, 0, "ab"));
  a.commit();
  ASSERT_TRUE(b.splice_text(t, 0, 0, "XY"));
  b.commit();
  ASSERT_TRUE(a.merge(b));
  // Both inserts took the same counters, so the next one continues a's run.
  std::string before = a.text(t);
  // The order of "ab" and "XY" after the merge is not assumed; the test finds where a's "b" landed
  // and types right after it.
  size_t after_b = before.find('b') + 1;
  ASSERT_TRUE(a.splice_text(t, after_b, 0, "c"));
  a.commit();
  std::string expected = before;
  expected.insert(after_b, "c");
  EXPECT_EQ(a.text(t), expected);
  // b must arrive at the same text from its side of the merge.
  ASSERT_TRUE(b.merge(a));
  EXPECT_EQ(b.text(t), expected);
}

// insert_at is where "X" goes; inside says whether the mark grows to cover it.
struct MarkCase {
  const char* name;
  Expand expand;
  size_t insert_at;
  bool inside;
};

// Lets gtest print a case by its name.
void PrintTo(const MarkCase& c, std::ostream* os) { *os << c.name; }

class MarkExpandTest : public ::testing::TestWithParam<MarkCase> {};

// The mark covers positions 2..4 of "abcdef". Inserting at 2 falls on its start and inserting at 4
// on its end; Before widens at the start, After at the end, and Both at either.
TEST_P(MarkExpandTest, InsertAtEdgeFollowsExpand) {
  const auto& c = GetParam();
  Document d(actor("a"));
  auto t = *d.put_object(ObjId::root(), "text", ObjType::Text);
  ASSERT_TRUE(d.splice_text(t, 0, 0, "abcdef"));
  ASSERT_TRUE(d.mark(t, 2, 4, "bold", true, c.expand));  // "cd"
  ASSERT_TRUE(d.splice_text(t, c.insert_at, 0, "X"));
  auto m = d.marks(t);
  ASSERT_EQ(m.size(), 1u);
  // A length of 3 means the "X" joined the mark.
  size_t len = m[0].end - m[0].start;
  EXPECT_EQ(len, c.inside ? 3u : 2u);
}

INSTANTIATE_TEST_SUITE_P(Edges, MarkExpandTest,
                         ::testing::Values(MarkCase{"start_none", Expand::None, 2, false},
                                           MarkCase{"start_before", Expand::Before, 2, true},
                                           MarkCase{"start_after", Expand::After, 2, false},
                                           MarkCase{"start_both", Expand::Both, 2, true},
                                           MarkCase{"end_none", Expand::None, 4, false},
                                           MarkCase{"end_before", Expand::Before, 4, false},
                                           MarkCase{"end_after", Expand::After, 4, true},
                                           MarkCase{"end_both", Expand::Both, 4, true},
                                           MarkCase{"middle", Expand::None, 3, true}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(MarkTest, OverlapsUnmarkAndDeletes) {
  Document d(actor("a"));
  auto t = *d.put_object(ObjId::root(), "text", ObjType::Text);
  ASSERT_TRUE(d.splice_text(t, 0, 0, "0123456789"));
  ASSERT_TRUE(d.mark(t, 1, 8, "bold", true, Expand::After));
  ASSERT_TRUE(d.mark(t, 3, 5, "link", std::string("u"), Expand::None));
  // Unmarking 4..6 splits bold 1..8 into 1..4 and 6..8; the spans are listed by start.
  ASSERT_TRUE(d.unmark(t, 4, 6, "bold", Expand::None));
  auto m = d.marks(t);
  std::vector<MarkSpan> want{{1, 4, "bold", true}, {3, 5, "link", std::string("u")}, {6, 8, "bold", true}};
  EXPECT_EQ(m, want);
  // Every position shifts left by 2. Bold 1..4 loses its first character and becomes 0..2.
  ASSERT_TRUE(d.splice_text(t, 0, 2, ""));  // removes "01"
  want = {{0, 2, "bold", true}, {1, 3, "link", std::string("u")}, {4, 6, "bold", true}};
  EXPECT_EQ(d.marks(t), want);
  // A start after the end, and an end beyond the length (8), are both refused.
  EXPECT_FALSE(d.mark(t, 5, 3, "bold", true, Expand::None));
  EXPECT_FALSE(d.mark(t, 0, 99, "bold", true, Expand::None));
}

TEST(PendingTest, RollbackDropsEveryWrite) {
  Document d(actor("a"));
  auto t = *d.put_object(ObjId::root(), "text", ObjType::Text);
  ASSERT_TRUE(d.splice_text(t, 0, 0, "keep"));
  ASSERT_TRUE(d.commit());
  ASSERT_TRUE(d.splice_text(t, 0, 4, "drop"));
  ASSERT_TRUE(d.put(ObjId::root(), "x", int64_t{1}));
  // Each deleted and each inserted character counts as one operation.
  EXPECT_EQ(d.pending_ops(), 9u);  // 4 deletes, 4 characters, 1 put
  EXPECT_EQ(d.rollback(), 9u);
  EXPECT_EQ(d.pending_ops(), 0u);
  EXPECT_EQ(d.text(t), "keep");
  EXPECT_FALSE(d.get(ObjId::root(), "x"));
  // Only the "keep" change exists; the rollback made no change.
  EXPECT_EQ(d.change_count(), 1u);
  // New writes after a rollback make a valid change.
  ASSERT_TRUE(d.splice_text(t, 4, 0, "!"));
  ASSERT_TRUE(d.commit());
  auto loaded = Document::load(d.save());
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->text(t), "keep!");
}

TEST(PendingTest, RollbackToASavepointKeepsTheWritesBeforeIt) {
  Document d(actor("a"));
  auto t = *d.put_object(ObjId::root(), "text", ObjType::Text);
  ASSERT_TRUE(d.splice_text(t, 0, 0, "keep"));
  ASSERT_TRUE(d.commit());
  ASSERT_TRUE(d.splice_text(t, 4, 0, " me"));  // pending before the savepoint
  const Savepoint point = d.savepoint();
  // A savepoint records how many operations were pending when it was taken: the three characters
  // of " me".
  EXPECT_EQ(point.pending_ops, 3u);
  ASSERT_TRUE(d.splice_text(t, 0, 4, "drop"));
  ASSERT_TRUE(d.put(ObjId::root(), "x", int64_t{1}));
  ASSERT_TRUE(d.mark(t, 0, 2, "bold", true, Expand::None));
  auto dropped = d.rollback_to(point);
  ASSERT_TRUE(dropped) << dropped.error().display();
  // Everything after the savepoint is dropped, the mark included.
  EXPECT_EQ(*dropped, 10u);  // 4 deletes, 4 characters, 1 put, 1 mark
  EXPECT_EQ(d.pending_ops(), 3u);
  EXPECT_EQ(d.text(t), "keep me");
  EXPECT_FALSE(d.get(ObjId::root(), "x"));
  EXPECT_TRUE(d.marks(t).empty());
  // value_or(99) tells a refusal apart from a successful drop of nothing.
  EXPECT_EQ(d.rollback_to(point).value_or(99), 0u);  // nothing more to drop
  // The kept writes and later ones make one valid change.
  ASSERT_TRUE(d.splice_text(t, 7, 0, "!"));
  ASSERT_TRUE(d.commit());
  EXPECT_EQ(d.change_count(), 2u);
  auto loaded = Document::load(d.save());
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->text(t), "keep me!");
}

TEST(PendingTest, RollbackToASavepointWithNothingPendingDropsTheWholeChange) {
  Document d(actor("a"));
  ASSERT_TRUE(d.put(ObjId::root(), "k", int64_t{1}));
  ASSERT_TRUE(d.commit());
  // Taken with nothing pending, so rolling back to it empties the pending change; the commit that
  // follows then makes nothing.
  const Savepoint point = d.savepoint();
  ASSERT_TRUE(d.put(ObjId::root(), "k", int64_t{2}));
  ASSERT_TRUE(d.rollback_to(point));
  EXPECT_EQ(d.pending_ops(), 0u);
  EXPECT_EQ(d.get(ObjId::root(), "k")->as_int(), 1);
  EXPECT_FALSE(d.commit());
  ASSERT_TRUE(d.put(ObjId::root(), "k", int64_t{3}));
  ASSERT_TRUE(d.commit());
  EXPECT_EQ(d.change_count(), 2u);
}

TEST(PendingTest, RollbackToRefusesASavepointOfAnotherChange) {
  Document d(actor("a"));
  ASSERT_TRUE(d.put(ObjId::root(), "k", int64_t{1}));
  const Savepoint committed = d.savepoint();
  ASSERT_TRUE(d.commit());
  ASSERT_TRUE(d.put(ObjId::root(), "k", int64_t{2}));
  ASSERT_TRUE(d.put(ObjId::root(), "j", int64_t{2}));
  // This savepoint belongs to a change that is now committed, so it is refused.
  EXPECT_FALSE(d.rollback_to(committed));  // its change is history now
  const Savepoint rolled_back = d.savepoint();
  d.rollback();
  ASSERT_TRUE(d.put(ObjId::root(), "k", int64_t{3}));
  ASSERT_TRUE(d.put(ObjId::root(), "j", int64_t{3}));
  ASSERT_TRUE(d.put(ObjId::root(), "i", int64_t{3}));
  // Refused although 3 operations are pending and the savepoint recorded 2: it names the change
  // that was rolled back, not only a count.
  EXPECT_FALSE(d.rollback_to(rolled_back));
  Savepoint beyond = d.savepoint();
  beyond.pending_ops = 4;
  // A savepoint beyond the 3 pending operations is refused.
  EXPECT_FALSE(d.rollback_to(beyond));
  EXPECT_EQ(d.pending_ops(), 3u);  // refusals change nothing
  EXPECT_EQ(d.get(ObjId::root(), "k")->as_int(), 3);
}

TEST(PendingTest, EmptyCommitMakesNothingAndMetadataIsKept) {
  Document d(actor("agent"));
  // With nothing pending, commit makes no change.
  EXPECT_FALSE(d.commit());
  ASSERT_TRUE(d.put(ObjId::root(), "k", int64_t{1}));
  auto h = d.commit(CommitOptions{.message = "first", .time_ms = 1234});
  ASSERT_TRUE(h);
  EXPECT_FALSE(d.commit());
  auto meta = d.get_change_meta(*h);
  ASSERT_TRUE(meta);
  EXPECT_EQ(meta->message, "first");
  EXPECT_EQ(meta->time_ms, 1234);
  // seq counts this actor's changes from 1. The second change depends on the first and gets seq 2.
  EXPECT_EQ(meta->seq, 1u);
  EXPECT_EQ(meta->actor, actor("agent"));
  EXPECT_EQ(d.heads(), std::vector<ChangeHash>{*h});
  ASSERT_TRUE(d.put(ObjId::root(), "k", int64_t{2}));
  auto h2 = *d.commit();
  auto meta2 = *d.get_change_meta(h2);
  EXPECT_EQ(meta2.deps, std::vector<ChangeHash>{*h});
  EXPECT_EQ(meta2.seq, 2u);
  EXPECT_EQ(d.changes().size(), 2u);
  EXPECT_EQ(d.changes()[0].hash, *h);
}

// The bulk readers agree with the one-object reads they stand for, over enough objects that the
// reads ahead of the current one are exercised, and over texts whose characters cross the
// sixteen-character blocks that are narrowed at once: ASCII, and a non-ASCII character before,
// on and after a block's edge.
TEST(BulkReadTest, ReadTextsAgreeWithSingleReads) {
  Document d(actor("a"));
  std::vector<ObjRef> refs;
  std::vector<ObjId> ids;
  const std::vector<std::string> bodies = {
      "", "short", std::string(16, 'x'), std::string(40, 'y'), std::string(15, 'a') + "\u00e9" + "bcdef",
      std::string(16, 'a') + "\u20ac" + std::string(20, 'c'), "\U0001F600" + std::string(33, 'z')};
  for (size_t i = 0; i < 40; ++i) {
    auto t = *d.put_object(ObjId::root(), "t" + std::to_string(i), ObjType::Text);
    const std::string& body = bodies[i % bodies.size()];
    ASSERT_TRUE(d.splice_text(t, 0, 0, body));
    size_t len = d.length(t);
    // Every third text has "MID" in place of its third character and two overlapping marks; text 3
    // begins "yyMID".
    if (i % 3 == 0 && len > 4) {  // several runs, one of them deleted
      ASSERT_TRUE(d.splice_text(t, 2, 1, "MID"));
      ASSERT_TRUE(d.mark(t, 1, 4, "bold", true, Expand::After));
      ASSERT_TRUE(d.mark(t, 0, 3, "link", std::string("u"), Expand::None));
    }
    // Texts with i % 4 == 1 get an italic mark over the whole body that widens at both ends.
    if (i % 4 == 1 && len > 2) {
      ASSERT_TRUE(d.mark(t, 0, len, "italic", true, Expand::Both));
    }
    ids.push_back(t);
  }
  auto m = *d.put_object(ObjId::root(), "m", ObjType::Map);  // not a text: reads as empty
  ids.push_back(m);
  for (const auto& id : ids) refs.push_back(*d.ref(id));

  size_t seen = 0;
  // The callback must come once per ref, in order, with the same text and marks as the single
  // reads.
  d.read_texts(refs, [&](size_t i, std::string&& text, const std::vector<MarkSpan>& marks) {
    ASSERT_EQ(i, seen++);
    EXPECT_EQ(text, d.text(ids[i])) << i;
    EXPECT_EQ(marks, d.marks(ids[i])) << i;
  });
  EXPECT_EQ(seen, refs.size());
  // Text 4 got no edits (4 % 3 != 0, 4 % 4 != 1). Text 5 got only italic, so both keep their
  // bodies exactly.
  EXPECT_EQ(d.text(ids[4]), std::string(15, 'a') + "\u00e9" + "bcdef");
  EXPECT_EQ(d.text(ids[3]).substr(0, 5), "yyMID");
  EXPECT_EQ(d.text(ids[5]), std::string(16, 'a') + "\u20ac" + std::string(20, 'c'));
  EXPECT_EQ(d.text(m), "");
}

// Map i gets i % 5 keys, odd maps get a child list, and every third map deletes k0, even the maps
// with i % 5 == 0 that never wrote it.
TEST(BulkReadTest, EntriesOfManyMapsAgreeWithOneMapAtATime) {
  Document d(actor("a"));
  std::vector<ObjId> ids;
  for (size_t i = 0; i < 30; ++i) {
    auto m = *d.put_object(ObjId::root(), "m" + std::to_string(i), ObjType::Map);
    for (size_t k = 0; k < i % 5; ++k) ASSERT_TRUE(d.put(m, "k" + std::to_string(k), static_cast<int64_t>(k)));
    if (i % 2) {
      ASSERT_TRUE(d.put_object(m, "child", ObjType::List));
    }
    if (i % 3 == 0) {
      ASSERT_TRUE(d.delete_key(m, "k0"));
    }
    ids.push_back(m);
  }
  ids.push_back(*d.put_object(ObjId::root(), "t", ObjType::Text));  // not a map: no entries
  std::vector<ObjRef> refs;
  for (const auto& id : ids) refs.push_back(*d.ref(id));
  using Seen = std::vector<std::tuple<size_t, std::string, std::optional<Scalar>, std::optional<ObjId>>>;
  Seen bulk, single;
  d.for_each_entry_of(refs, [&](size_t i, std::string_view k, const Scalar* v, const ObjRef* o) {
    bulk.emplace_back(i, std::string(k), v ? std::optional(*v) : std::nullopt,
                      o ? std::optional(d.id(*o)) : std::nullopt);
  });
  for (size_t i = 0; i < refs.size(); ++i)
    d.for_each_entry(refs[i], [&](std::string_view k, const Scalar* v, const ObjRef* o) {
      single.emplace_back(i, std::string(k), v ? std::optional(*v) : std::nullopt,
                          o ? std::optional(d.id(*o)) : std::nullopt);
    });
  EXPECT_EQ(bulk, single);
  // Six cycles of 0+1+2+3+4 give 60 keys. k0 existed to be deleted in maps 3, 6, 9, 12, 18, 21, 24
  // and 27, which makes 8 deletes; 15 odd maps add a child each. 60 - 8 + 15 = 67.
  EXPECT_EQ(bulk.size(), 67u) << "60 keys written, 8 deleted, 15 children";
}

// Elements are looked up a batch at a time: a list longer than several batches, with deleted
// elements and nested objects, is visited whole and in order.
TEST(BulkReadTest, ForEachElementVisitsEveryVisibleElementInOrder) {
  Document d(actor("a"));
  auto l = *d.put_object(ObjId::root(), "l", ObjType::List);
  for (int64_t i = 0; i < 300; ++i) ASSERT_TRUE(d.insert(l, static_cast<size_t>(i), i));
  // 300 - 100 = 200 elements; the map inserted at 5 makes 201, and position 150 is overwritten
  // with a string.
  ASSERT_TRUE(d.delete_range(l, 10, 100));
  ASSERT_TRUE(d.insert_object(l, 5, ObjType::Map));
  ASSERT_TRUE(d.put(l, 150, std::string("s")));
  std::vector<Value> expected = d.values(l);
  ASSERT_EQ(expected.size(), 201u);
  size_t at = 0;
  // Object elements reach the callback as nullptr, and scalars as a pointer to their value.
  d.for_each_element(*d.ref(l), [&](const Scalar* v) {
    ASSERT_LT(at, expected.size());
    if (expected[at].is_object()) {
      EXPECT_EQ(v, nullptr) << at;
    } else {
      ASSERT_NE(v, nullptr) << at;
      EXPECT_EQ(*v, *expected[at].scalar()) << at;
    }
    ++at;
  });
  EXPECT_EQ(at, expected.size());
}

}  // namespace
}  // namespace pelto::crdt
