// Concurrency, history and sync between replicas: conflicts, sequence merges, marks across
// replicas, incremental exchange with waiting changes, merge, forks and save/load.
#include <algorithm>

#include <gtest/gtest.h>

#include "interfaces/crdt/change.h"
#include "interfaces/crdt/document.h"

namespace pelto::crdt {
namespace {

// The conflict tests below depend on how these ids compare: their expectations put "carol" above
// "bob" above "alice".
ActorId actor(std::string_view name) { return ActorId::from_string(name); }

// Two replicas that share a text "base" at "t".
struct Pair {
  Document a{actor("alice")};
  Document b{actor("bob")};
  ObjId t;
  // Both replicas start from the same single committed change, because b loads a's full save.
  // Their next operations therefore share a counter, so only the actor decides which one wins.
  Pair() {
    t = *a.put_object(ObjId::root(), "t", ObjType::Text);
    EXPECT_TRUE(a.splice_text(t, 0, 0, "base"));
    a.commit();
    EXPECT_TRUE(b.load_incremental(a.save()));
  }
  // Merges both ways and then requires equal heads and byte-identical saves, so the two replicas
  // must converge whichever side merged first. A failed ASSERT here only returns from sync, not
  // from the calling test.
  void sync() {
    ASSERT_TRUE(a.merge(b));
    ASSERT_TRUE(b.merge(a));
    ASSERT_EQ(a.heads(), b.heads());
    ASSERT_EQ(a.save(), b.save());
  }
};

// Both puts are concurrent and share a counter, so the actor bytes alone order them.
TEST(ConflictTest, GreatestIdWinsAndOthersStayVisible) {
  Pair p;
  ASSERT_TRUE(p.a.put(ObjId::root(), "k", std::string("from a")));
  ASSERT_TRUE(p.b.put(ObjId::root(), "k", std::string("from b")));
  p.sync();
  // get_all holds every concurrent value with the winner first, and get returns that winner.
  auto all = p.a.get_all(ObjId::root(), "k");
  ASSERT_EQ(all.size(), 2u);
  // Same counter: the actor with the greater bytes wins ("bob" > "alice").
  EXPECT_EQ(all[0].as_string(), "from b");
  EXPECT_EQ(p.a.get(ObjId::root(), "k")->as_string(), "from b");
  // On b the loser sits at index 1 as well, so the order of conflicting values is the same on both
  // replicas.
  EXPECT_EQ(p.b.get_all(ObjId::root(), "k")[1].as_string(), "from a");
  // A later write sees both and resolves the conflict.
  ASSERT_TRUE(p.a.put(ObjId::root(), "k", std::string("resolved")));
  p.sync();
  EXPECT_EQ(p.b.get_all(ObjId::root(), "k").size(), 1u);
}

// a's delete saw only value 1, and b's concurrent put of 2 was unseen by it. The delete therefore
// removes 1 alone, and 2 survives as the single value.
TEST(ConflictTest, DeleteRemovesOnlyWhatItSaw) {
  Pair p;
  ASSERT_TRUE(p.a.put(ObjId::root(), "k", int64_t{1}));
  p.sync();
  ASSERT_TRUE(p.a.delete_key(ObjId::root(), "k"));
  ASSERT_TRUE(p.b.put(ObjId::root(), "k", int64_t{2}));
  p.sync();
  EXPECT_EQ(p.a.get(ObjId::root(), "k")->as_int(), 2);
  EXPECT_EQ(p.a.get_all(ObjId::root(), "k").size(), 1u);
}

// Three concurrent values of one key, then a delete that saw them all, then a new value: the key
// holds each time exactly what it should, on both replicas.
TEST(ConflictTest, ManyValuesDeletedThenWrittenAgain) {
  Pair p;
  Document c{actor("carol")};
  // c shares the base history, so its put is concurrent with a's and b's at the same counter.
  ASSERT_TRUE(c.load_incremental(p.a.save()));
  ASSERT_TRUE(p.a.put(ObjId::root(), "k", int64_t{1}));
  ASSERT_TRUE(p.b.put(ObjId::root(), "k", int64_t{2}));
  ASSERT_TRUE(c.put(ObjId::root(), "k", int64_t{3}));
  // c never receives the others' changes; its value reaches b only through a in the following
  // sync.
  ASSERT_TRUE(p.a.merge(c));
  p.sync();
  auto all = p.a.get_all(ObjId::root(), "k");
  ASSERT_EQ(all.size(), 3u);
  EXPECT_EQ(all[0].as_int(), 3) << "carol's bytes are the greatest";
  EXPECT_EQ(all[1].as_int(), 2);
  EXPECT_EQ(all[2].as_int(), 1);
  // b's delete follows a sync that brought all three values, so it removes all of them. The key
  // then vanishes and keys lists only "t".
  ASSERT_TRUE(p.b.delete_key(ObjId::root(), "k"));
  p.sync();
  EXPECT_FALSE(p.a.get(ObjId::root(), "k"));
  EXPECT_EQ(p.a.keys(ObjId::root()), std::vector<std::string>{"t"});
  ASSERT_TRUE(p.a.put(ObjId::root(), "k", int64_t{4}));
  p.sync();
  EXPECT_EQ(p.b.get_all(ObjId::root(), "k").size(), 1u);
  EXPECT_EQ(p.b.get(ObjId::root(), "k")->as_int(), 4);
}

// The list is [1, 2]. a deletes element 0 while b overwrites that same element with 10. The merge
// keeps length 2 with 10 first, so the concurrent put keeps the deleted element alive.
TEST(ConflictTest, ListPutSurvivesConcurrentDelete) {
  Pair p;
  auto l = *p.a.put_object(ObjId::root(), "l", ObjType::List);
  ASSERT_TRUE(p.a.insert(l, 0, int64_t{1}));
  ASSERT_TRUE(p.a.insert(l, 1, int64_t{2}));
  p.sync();
  ASSERT_TRUE(p.a.delete_range(l, 0, 1));
  ASSERT_TRUE(p.b.put(l, 0, int64_t{10}));
  p.sync();
  ASSERT_EQ(p.a.length(l), 2u);
  EXPECT_EQ(p.a.get(l, 0)->as_int(), 10);
}

TEST(SequenceTest, ConcurrentRunsDoNotInterleave) {
  Pair p;
  ASSERT_TRUE(p.a.splice_text(p.t, 4, 0, "AAAA"));
  ASSERT_TRUE(p.b.splice_text(p.t, 4, 0, "bbbb"));
  // b's text becomes "ba__sebbbb". After the merge, "AAAA" and "bbbb" both follow "e" and each
  // appears whole, in either order, never mixed.
  ASSERT_TRUE(p.b.splice_text(p.t, 2, 0, "__"));
  p.a.commit();
  p.sync();
  std::string s = p.a.text(p.t);
  EXPECT_TRUE(s == "ba__seAAAAbbbb" || s == "ba__sebbbbAAAA") << s;
  EXPECT_EQ(s, p.b.text(p.t));
  // Typing one character at a time, interleaved in time, still gives two runs.
  for (int i = 0; i < 5; ++i) {
    ASSERT_TRUE(p.a.splice_text(p.t, static_cast<size_t>(i), 0, "x"));
    p.a.commit();
    ASSERT_TRUE(p.b.splice_text(p.t, static_cast<size_t>(i), 0, "y"));
    p.b.commit();
  }
  p.sync();
  s = p.a.text(p.t);
  EXPECT_TRUE(s.starts_with("xxxxxyyyyy") || s.starts_with("yyyyyxxxxx")) << s;
}

// The text is "base and more". a deletes indices 2 to 6 ("se an"), and b replaces indices 4 to 9
// (" and m") with "!". The union of the deletes leaves "ba" and "ore", with b's "!" between them:
// "ba!ore".
TEST(SequenceTest, ConcurrentDeletesOfOverlappingRanges) {
  Pair p;
  ASSERT_TRUE(p.a.splice_text(p.t, 4, 0, " and more"));
  p.sync();
  ASSERT_TRUE(p.a.splice_text(p.t, 2, 5, ""));
  ASSERT_TRUE(p.b.splice_text(p.t, 4, 6, "!"));
  p.sync();
  EXPECT_EQ(p.a.text(p.t), "ba!ore");
}

TEST(MarkMergeTest, ConcurrentInsertInsideMarkTakesIt) {
  Pair p;
  ASSERT_TRUE(p.a.splice_text(p.t, 4, 0, "line"));  // "baseline"
  p.sync();
  // The mark spans "seli", indices 2 to 5 of "baseline". Expand::None means inserts at its edges
  // stay outside it.
  ASSERT_TRUE(p.a.mark(p.t, 2, 6, "bold", true, Expand::None));  // "seli"
  ASSERT_TRUE(p.b.splice_text(p.t, 4, 0, "XY"));                 // inside
  ASSERT_TRUE(p.b.splice_text(p.t, 0, 0, "<"));                  // before
  // b's text is "<baseXYline" here, so index 9 falls right after "li", the mark's last character.
  ASSERT_TRUE(p.b.splice_text(p.t, 9, 0, ">"));                  // after "li": at the end edge
  p.sync();
  // The mark grows to [3, 9), covering "seXYli". It takes the concurrent "XY" inside it but not
  // "<" or ">" at its edges.
  EXPECT_EQ(p.a.text(p.t), "<baseXYli>ne");
  std::vector<MarkSpan> want{{3, 9, "bold", true}};
  EXPECT_EQ(p.a.marks(p.t), want);
  EXPECT_EQ(p.b.marks(p.t), want);
}

TEST(MarkMergeTest, ConcurrentMarksOfOneNameResolveTheSameEverywhere) {
  Pair p;
  // a colours [0, 3) red while b colours [1, 4) blue. The overlap [1, 3) resolves to blue on both
  // replicas, leaving red only on [0, 1).
  ASSERT_TRUE(p.a.mark(p.t, 0, 3, "color", std::string("red"), Expand::None));
  ASSERT_TRUE(p.b.mark(p.t, 1, 4, "color", std::string("blue"), Expand::None));
  p.sync();
  EXPECT_EQ(p.a.marks(p.t), p.b.marks(p.t));
  std::vector<MarkSpan> want{{0, 1, "color", std::string("red")}, {1, 4, "color", std::string("blue")}};
  EXPECT_EQ(p.a.marks(p.t), want);
}

TEST(IncrementalTest, WaitsForMissingDependencyThenApplies) {
  Document a(actor("alice"));
  auto t = *a.put_object(ObjId::root(), "t", ObjType::Text);
  a.commit();
  // save_incremental after each commit yields exactly that change. The second change depends on
  // the first.
  auto first = a.save_incremental();
  ASSERT_TRUE(a.splice_text(t, 0, 0, "hi"));
  a.commit();
  auto second = a.save_incremental();

  Document b(actor("bob"));
  // Without its dependency the change is held back: nothing applies, heads stay empty, and
  // get_missing_deps names a's first change.
  auto r = b.load_incremental(second);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->applied, 0u);
  EXPECT_EQ(r->waiting, 1u);
  EXPECT_FALSE(r->changed());
  EXPECT_EQ(b.change_count(), 0u);
  EXPECT_TRUE(b.heads().empty());
  EXPECT_EQ(b.get_missing_deps().size(), 1u);
  EXPECT_EQ(b.get_missing_deps()[0], a.changes()[0].hash);

  // Loading the dependency applies it and releases the waiting change, so two changes apply.
  r = b.load_incremental(first);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->applied, 2u);
  EXPECT_EQ(r->waiting, 0u);
  EXPECT_EQ(b.text(t), "hi");
  EXPECT_TRUE(b.get_missing_deps().empty());

  // The same change again changes nothing.
  auto saved = b.save();
  // A change already applied is counted as a duplicate and leaves the saved bytes unchanged.
  r = b.load_incremental(second);
  ASSERT_TRUE(r);
  EXPECT_EQ(r->applied, 0u);
  EXPECT_EQ(r->duplicates, 1u);
  EXPECT_EQ(b.save(), saved);
}

TEST(IncrementalTest, SaveIncrementalHoldsOnlyNewChangesAndDiscardSkips) {
  Document a(actor("alice"));
  // The put is not committed, yet the first save_incremental is non-empty, so save_incremental
  // takes in pending operations. A second call has nothing new.
  ASSERT_TRUE(a.put(ObjId::root(), "k", int64_t{1}));
  EXPECT_FALSE(a.save_incremental().empty());
  EXPECT_TRUE(a.save_incremental().empty());
  ASSERT_TRUE(a.put(ObjId::root(), "k", int64_t{2}));
  // discard_pending_incremental drops the changes not yet exported, and a full save has the same
  // effect on the next incremental.
  a.discard_pending_incremental();
  EXPECT_TRUE(a.save_incremental().empty());
  ASSERT_TRUE(a.put(ObjId::root(), "k", int64_t{3}));
  a.save();
  EXPECT_TRUE(a.save_incremental().empty());
}

TEST(IncrementalTest, ChangeByHashLoadsElsewhere) {
  Document a(actor("alice"));
  ASSERT_TRUE(a.put(ObjId::root(), "k", int64_t{1}));
  // commit returns the new change's hash, and get_change_by_hash gives bytes another replica can
  // load to reach the same heads. A hash naming no change gives nothing.
  auto h = *a.commit();
  auto bytes = a.get_change_by_hash(h);
  ASSERT_TRUE(bytes);
  Document b(actor("bob"));
  ASSERT_TRUE(b.load_incremental(*bytes));
  EXPECT_EQ(b.heads(), a.heads());
  EXPECT_FALSE(a.get_change_by_hash(ChangeHash{}));
}

TEST(MergeTest, WithItselfOrASubsetChangesNothing) {
  Pair p;
  ASSERT_TRUE(p.a.splice_text(p.t, 0, 0, "more "));
  p.a.commit();
  // Forking at b's heads reproduces the state before "more " was spliced. Merging that subset, or
  // a full fork, reports no change and keeps the saved bytes.
  auto old = p.a.fork_at(p.b.heads());
  ASSERT_TRUE(old);
  EXPECT_EQ(old->text(p.t), "base");
  auto saved = p.a.save();
  auto r = p.a.merge(*old);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->changed());
  Document same = p.a.fork();
  r = p.a.merge(same);
  ASSERT_TRUE(r);
  EXPECT_FALSE(r->changed());
  EXPECT_EQ(p.a.save(), saved);
}

TEST(ForkTest, ForkAtAVersionAndContinue) {
  Pair p;
  auto v1 = p.a.heads();
  ASSERT_TRUE(p.a.splice_text(p.t, 4, 0, "!"));
  p.a.commit();
  // The fork at v1 gets its own actor, so its later edit merges back as a concurrent change: "the
  // " before and "!" after give "the base!".
  auto f = p.a.fork_at(v1, actor("carol"));
  ASSERT_TRUE(f);
  EXPECT_EQ(f->text(p.t), "base");
  EXPECT_EQ(f->heads(), v1);
  ASSERT_TRUE(f->splice_text(p.t, 0, 0, "the "));
  f->commit();
  ASSERT_TRUE(p.a.merge(*f));
  EXPECT_EQ(p.a.text(p.t), "the base!");
  // fork_at fails when a requested head is not in the history.
  EXPECT_FALSE(p.a.fork_at(std::vector<ChangeHash>{ChangeHash{}}));
  Document g = p.a.fork(actor("dave"));
  EXPECT_EQ(g.actor(), actor("dave"));
  // A fork under another actor saves the same bytes, so the local actor does not enter the saved
  // form.
  EXPECT_EQ(g.save(), p.a.save());
}

TEST(SaveTest, RoundTripKeepsStateHistoryAndBytes) {
  Pair p;
  auto l = *p.a.put_object(ObjId::root(), "l", ObjType::List);
  ASSERT_TRUE(p.a.insert(l, 0, 2.5));
  auto m = *p.a.insert_object(l, 1, ObjType::Map);
  ASSERT_TRUE(p.a.put(m, "x", Bytes{0, 255}));
  ASSERT_TRUE(p.a.mark(p.t, 0, 2, "em", true, Expand::Both));
  // Pair's base change plus this one make the two changes checked below. The message and time
  // survive the round trip.
  p.a.commit(CommitOptions{.message = "edit", .time_ms = 99});
  auto bytes = p.a.save();
  auto d = Document::load(bytes);
  ASSERT_TRUE(d) << d.error().display();
  EXPECT_EQ(d->heads(), p.a.heads());
  EXPECT_EQ(d->text(p.t), "base");
  EXPECT_EQ(d->marks(p.t), p.a.marks(p.t));
  EXPECT_EQ(d->get(l, 0)->as_f64(), 2.5);
  EXPECT_EQ(std::get<Bytes>(*d->get(m, "x")->scalar()), (Bytes{0, 255}));
  // Saving the loaded document reproduces the original bytes exactly.
  EXPECT_EQ(d->save(), bytes);
  auto meta = d->changes();
  ASSERT_EQ(meta.size(), 2u);
  EXPECT_EQ(meta[1].message, "edit");
  EXPECT_EQ(meta[1].time_ms, 99);
  // An empty document saves and loads too.
  Document e;
  // A document with no changes saves to bytes that load back with zero changes.
  auto empty = Document::load(e.save());
  ASSERT_TRUE(empty);
  EXPECT_EQ(empty->change_count(), 0u);
}

TEST(SaveTest, ArrivalOrderDoesNotChangeTheBytes) {
  Document a(actor("alice")), b(actor("bob")), c(actor("carol"));
  auto t = *a.put_object(ObjId::root(), "t", ObjType::Text);
  a.commit();
  auto base = a.save();
  ASSERT_TRUE(b.load_incremental(base));
  ASSERT_TRUE(c.load_incremental(base));
  ASSERT_TRUE(a.splice_text(t, 0, 0, "aa"));
  ASSERT_TRUE(b.splice_text(t, 0, 0, "bb"));
  ASSERT_TRUE(c.put(ObjId::root(), "k", int64_t{3}));
  auto ia = a.save_incremental(), ib = b.save_incremental(), ic = c.save_incremental();
  Document x(actor("x")), y(actor("y"));
  for (auto* part : {&base, &ia, &ib, &ic}) ASSERT_TRUE(x.load_incremental(*part));
  // y gets the base last, so the three edits wait until it arrives. Arrival order must not affect
  // heads, text or saved bytes.
  for (auto* part : {&ic, &ib, &ia, &base}) ASSERT_TRUE(y.load_incremental(*part));
  EXPECT_EQ(x.heads(), y.heads());
  EXPECT_EQ(x.text(t), y.text(t));
  EXPECT_EQ(x.save(), y.save());
}

// Peers name changes by these hashes, so they must be SHA-256 exactly, on every call.
TEST(ChangeHashTest, IsSha256) {
  const std::string abc = "abc";
  // Repeating the loop checks that successive calls still give the known SHA-256 digests for "abc"
  // and for empty input.
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(hash_bytes({reinterpret_cast<const uint8_t*>(abc.data()), abc.size()}).hex(),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(hash_bytes({}).hex(), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  }
}

TEST(ChangedObjectsTest, NamesWhatLocalRemoteAndRolledBackWritesTouched) {
  Pair p;
  // take_changed_objects reports and then clears. A new document first reports all, and the next
  // call reports nothing.
  EXPECT_TRUE(p.a.take_changed_objects().all) << "a new document is new to every reader";
  EXPECT_FALSE(p.a.take_changed_objects().all);

  auto m = *p.b.put_object(ObjId::root(), "m", ObjType::Map);
  ASSERT_TRUE(p.b.put(m, "k", int64_t{1}));
  ASSERT_TRUE(p.b.splice_text(p.t, 4, 0, "!"));
  p.b.commit();
  // a receives root key "m", the new map's key "k" and a text splice, so the three objects root, m
  // and t are reported.
  ASSERT_TRUE(p.a.load_incremental(p.b.save_incremental()));
  auto changed = p.a.take_changed_objects();
  EXPECT_FALSE(changed.all);
  std::vector<ObjId> expected{ObjId::root(), m, p.t};
  // Both lists are sorted by counter because the test does not rely on the order in which objects
  // are reported.
  std::sort(expected.begin(), expected.end(),
            [](const ObjId& x, const ObjId& y) { return x.counter < y.counter; });
  std::vector<ObjId> got = changed.objects;
  std::sort(got.begin(), got.end(), [](const ObjId& x, const ObjId& y) { return x.counter < y.counter; });
  EXPECT_EQ(got, expected);
  std::vector<std::pair<ObjId, std::string>> keys{{ObjId::root(), "m"}, {m, "k"}};
  EXPECT_EQ(changed.keys, keys) << "the map keys written, the root's first";

  // A duplicate changes nothing; typing many characters names its text once.
  ASSERT_TRUE(p.a.load_incremental(p.b.save()));
  EXPECT_TRUE(p.a.take_changed_objects().objects.empty());
  for (int i = 0; i < 50; ++i) ASSERT_TRUE(p.a.splice_text(p.t, 0, 0, "x"));
  EXPECT_EQ(p.a.take_changed_objects().objects, std::vector<ObjId>{p.t});

  // A rollback rebuilds the state: every reader must look again.
  p.a.rollback();
  EXPECT_TRUE(p.a.take_changed_objects().all);
}

// A reader of a long list follows the elements written: inserted, overwritten and deleted ones are
// named, and index_of tells where each stands now. Typing into a text names no element.
TEST(ChangedObjectsTest, NamesTheListElementsWritten) {
  Document d(actor("alice"));
  auto l = *d.put_object(ObjId::root(), "l", ObjType::List);
  for (int64_t i = 0; i < 4; ++i) ASSERT_TRUE(d.insert(l, static_cast<size_t>(i), i));
  auto t = *d.put_object(ObjId::root(), "t", ObjType::Text);
  // Clears what setting up the list and text reported, so only the writes below are counted.
  d.take_changed_objects();
  auto before = d.element_ids(*d.ref(l));
  ASSERT_EQ(before.size(), 4u);

  // The list goes from [0, 1, 2, 3] to [0, 9, 1, 2, 3]. Index 3 then holds before[2], which is
  // overwritten with 7, and index 4 holds before[3], which is deleted. That leaves [0, 9, 1, 7].
  ASSERT_TRUE(d.insert(l, 1, int64_t{9}));
  ASSERT_TRUE(d.put(l, 3, int64_t{7}));  // the third of before
  ASSERT_TRUE(d.delete_range(l, 4, 1));  // the fourth of before
  ASSERT_TRUE(d.splice_text(t, 0, 0, "abc"));
  auto changed = d.take_changed_objects();
  auto list = *d.ref(l);
  auto after = d.element_ids(list);
  ASSERT_EQ(after.size(), 4u);
  std::vector<std::pair<ObjId, ElemId>> written{{l, before[2]}, {l, before[3]}, {l, after[1]}};
  // The new element was inserted first but has the largest counter, so it sorts last. The text
  // splice adds no element.
  EXPECT_EQ(changed.elements, written) << "one actor's elements sort by counter";
  EXPECT_EQ(after[3], before[2]);
  EXPECT_EQ(d.index_of(list, before[2]), 3u);
  EXPECT_EQ(d.index_of(list, after[1]), 1u);
  EXPECT_EQ(d.index_of(list, before[3]), std::nullopt) << "deleted";
}

TEST(ValuesTest, ListElementsAndTextCharactersInOrder) {
  Document d(actor("alice"));
  auto l = *d.put_object(ObjId::root(), "l", ObjType::List);
  for (int64_t i = 0; i < 5; ++i) ASSERT_TRUE(d.insert(l, static_cast<size_t>(i), i));
  // Deleting two elements from index 1 leaves [0, 3, 4], and the map inserted at 0 makes [map, 0,
  // 3, 4].
  ASSERT_TRUE(d.delete_range(l, 1, 2));
  auto nested = *d.insert_object(l, 0, ObjType::Map);
  std::vector<Value> values = d.values(l);
  ASSERT_EQ(values.size(), 4u);
  EXPECT_EQ(*values[0].object(), nested);
  EXPECT_EQ(values[1].as_int(), 0);
  EXPECT_EQ(values[2].as_int(), 3);
  EXPECT_EQ(values[3].as_int(), 4);
  for (size_t i = 0; i < values.size(); ++i) EXPECT_EQ(d.get(l, i)->v, values[i].v);

  auto t = *d.put_object(ObjId::root(), "t", ObjType::Text);
  // "ñ" takes two UTF-8 bytes but is one character, so the text yields three values.
  ASSERT_TRUE(d.splice_text(t, 0, 0, "añb"));
  auto chars = d.values(t);
  ASSERT_EQ(chars.size(), 3u);
  EXPECT_EQ(chars[1].as_string(), "ñ");
  EXPECT_TRUE(d.values(ObjId::root()).empty()) << "a map has no element order";
}

}  // namespace
}  // namespace pelto::crdt
