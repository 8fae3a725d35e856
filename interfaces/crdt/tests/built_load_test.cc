// Loading a whole save builds its texts at once rather than applying its changes one by one. Both
// must agree on every save: the same text and marks when the changes fit, the same refusal when
// they do not. Saves are made here change by change, including ones no honest peer writes (an
// element named before the change that inserts it, a counter that does not exceed its reference's).
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "interfaces/crdt/change.h"
#include "interfaces/crdt/change_store.h"
#include "interfaces/crdt/document.h"
#include "interfaces/crdt/save_format.h"

namespace pelto::crdt {
namespace {

struct Crafted {
  ActorTable actors;
  uint32_t x = actors.intern(ActorId::from_string("x").bytes);
  uint32_t y = actors.intern(ActorId::from_string("y").bytes);
  std::vector<Change> changes;  // in save order

  // A change by `actor` with the next seq, starting at counter `start`, after the changes `deps`
  // (indices into `changes`).
  Change& add(uint32_t actor, uint64_t start, std::vector<size_t> deps, std::vector<Op> ops) {
    Change c;
    c.actor = actor;
    for (auto& prev : changes) c.seq += prev.actor == actor;
    ++c.seq;
    c.start_op = start;
    for (size_t d : deps) c.deps.push_back(changes[d].hash);
    std::sort(c.deps.begin(), c.deps.end());
    c.ops = std::move(ops);
    seal_change(c, actors);
    changes.push_back(std::move(c));
    return changes.back();
  }

  // Saved whole, in the order the changes were added; `tamper` may alter what is written.
  Bytes save(const std::function<void(format::SaveOrder&, std::vector<ChangeHash>&)>& tamper = {}) {
    ChangeStore store;
    format::SaveOrder order;
    order.history = &store;
    std::vector<bool> is_dep(changes.size(), false);
    for (size_t i = 0; i < changes.size(); ++i) {
      store.push(changes[i]);
      order.changes.push_back(static_cast<uint32_t>(i));
      for (auto& d : changes[i].deps) {
        size_t at = *store.find(d);
        is_dep[at] = true;
        order.dep_back.push_back(static_cast<uint32_t>(i - at));
      }
    }
    std::vector<ChangeHash> heads;
    for (size_t i = 0; i < changes.size(); ++i)
      if (!is_dep[i]) heads.push_back(changes[i].hash);
    std::sort(heads.begin(), heads.end());
    if (tamper) tamper(order, heads);
    return format::write_document(order, heads, actors);
  }
  // The same changes as change chunks, which a document applies one by one.
  Bytes chunks() {
    Bytes out;
    for (auto& c : changes) format::write_change_chunk(out, encode_change(c, actors));
    return out;
  }
};

Op make_text(std::string key) {
  Op op;
  op.kind = OpKind::MapSet;
  op.key = std::move(key);
  op.value.make = ObjType::Text;
  return op;
}
Op insert(OpId text, OpId ref, std::u32string chars) {
  Op op;
  op.kind = OpKind::InsertText;
  op.obj = text;
  op.elem = ref;
  op.text = std::move(chars);
  return op;
}
Op erase(OpId text, OpId first, uint64_t len) {
  Op op;
  op.kind = OpKind::SeqDel;
  op.obj = text;
  op.elem = first;
  op.len = len;
  return op;
}
Op bold(OpId text, OpId from, OpId to) {
  Op op;
  op.kind = OpKind::Mark;
  op.obj = text;
  op.key = "bold";
  op.value.scalar = true;
  op.start = {AnchorKind::Before, from};
  op.end = {AnchorKind::After, to};
  return op;
}

struct BuiltLoadCase {
  const char* name;
  // Adds changes after the first, which makes text "t" as (1, x) and text "u" as (2, x).
  void (*build)(Crafted& w, OpId t, OpId u);
  bool loads;
  const char* text;  // of "t", when it loads
};

const BuiltLoadCase kCases[] = {
    {"typing then deleting",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.x, 3, {0}, {insert(t, {}, U"abcd")});
       w.add(w.x, 7, {1}, {erase(t, {4, w.x}, 2)});
     },
     true, "ad"},
    {"concurrent inserts at the head order by id",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.x, 3, {0}, {insert(t, {}, U"ab")});
       w.add(w.y, 3, {0}, {insert(t, {}, U"XY")});
     },
     true, "XYab"},
    {"an insert inside a run splits it, a later one at the same place goes first",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.x, 3, {0}, {insert(t, {}, U"abcd")});
       w.add(w.y, 7, {1}, {insert(t, {4, w.x}, U"1")});
       w.add(w.x, 8, {2}, {insert(t, {4, w.x}, U"2"), insert(t, {8, w.x}, U"3"), insert(t, {7, w.y}, U"4")});
     },
     true, "ab2314cd"},
    {"concurrent children of one element, with their own children",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.x, 3, {0}, {insert(t, {}, U"a")});
       w.add(w.x, 4, {1}, {insert(t, {3, w.x}, U"bc")});
       w.add(w.y, 4, {1}, {insert(t, {3, w.x}, U"de"), insert(t, {5, w.y}, U"f")});
       w.add(w.y, 7, {2, 3}, {erase(t, {4, w.y}, 1), insert(t, {5, w.x}, U"g")});
     },
     true, "aefbcg"},
    {"marks over built text",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.x, 3, {0}, {insert(t, {}, U"hello")});
       w.add(w.x, 8, {1}, {bold(t, {4, w.x}, {6, w.x})});
     },
     true, "hello"},
    // Integrating skips "r" (4@x > 3@y) as well; the reference tree alone would put Z before it.
    {"a counter not above its reference's, applied after it",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.x, 4, {0}, {insert(t, {}, U"r")});
       w.add(w.x, 5, {1}, {insert(t, {}, U"p")});
       w.add(w.y, 3, {0}, {insert(t, {5, w.x}, U"Z")});
     },
     true, "prZ"},
    {"an insert after an element not yet inserted",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.y, 3, {0}, {insert(t, {9, w.x}, U"Z")});
       w.add(w.x, 9, {0}, {insert(t, {}, U"abc")});
     },
     false, ""},
    {"an insert after an element that is never inserted",
     [](Crafted& w, OpId t, OpId) { w.add(w.x, 3, {0}, {insert(t, {40, w.x}, U"Z")}); }, false, ""},
    {"an insert after its own element",
     [](Crafted& w, OpId t, OpId) { w.add(w.x, 3, {0}, {insert(t, {3, w.x}, U"Z")}); }, false, ""},
    {"an insert after an element of another text",
     [](Crafted& w, OpId t, OpId u) {
       w.add(w.x, 3, {0}, {insert(u, {}, U"abc")});
       w.add(w.x, 6, {1}, {insert(t, {4, w.x}, U"Z")});
     },
     false, ""},
    {"a delete of an element not yet inserted",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.y, 3, {0}, {erase(t, {9, w.x}, 1)});
       w.add(w.x, 9, {0}, {insert(t, {}, U"abc")});
     },
     false, ""},
    {"a delete reaching past the inserted elements",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.x, 3, {0}, {insert(t, {}, U"abc")});
       w.add(w.x, 6, {1}, {erase(t, {4, w.x}, 3)});
     },
     false, ""},
    {"a delete of another text's element",
     [](Crafted& w, OpId t, OpId u) {
       w.add(w.x, 3, {0}, {insert(u, {}, U"abc"), insert(t, {}, U"d")});
       w.add(w.x, 7, {1}, {erase(t, {3, w.x}, 1)});
     },
     false, ""},
    {"a mark anchored to an element not yet inserted",
     [](Crafted& w, OpId t, OpId) {
       w.add(w.y, 3, {0}, {bold(t, {9, w.x}, {9, w.x})});
       w.add(w.x, 9, {0}, {insert(t, {}, U"abc")});
     },
     false, ""},
    {"text inserted into a map",
     [](Crafted& w, OpId, OpId) { w.add(w.x, 3, {0}, {insert({}, {}, U"abc")}); }, false, ""},
};

TEST(BuiltLoadTest, AgreesWithApplyingChangesOneByOne) {
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    Crafted w;
    w.add(w.x, 1, {}, {make_text("t"), make_text("u")});
    const OpId t{1, w.x}, u{2, w.x};
    c.build(w, t, u);

    Document replayed(ActorId::from_string("reader"));
    auto applied = replayed.load_incremental(w.chunks());
    auto loaded = Document::load(w.save());
    ASSERT_EQ(applied.has_value(), c.loads) << (applied ? "" : applied.error().display());
    ASSERT_EQ(loaded.has_value(), c.loads) << (loaded ? "" : loaded.error().display());
    if (!c.loads) {
      EXPECT_NE(loaded.error().display().find("load"), std::string::npos);
      continue;
    }
    auto text = *loaded->get(ObjId::root(), "t");
    EXPECT_EQ(loaded->text(*text.object()), c.text);
    EXPECT_EQ(replayed.text(*text.object()), c.text);
    EXPECT_EQ(loaded->marks(*text.object()), replayed.marks(*text.object()));
    EXPECT_EQ(loaded->heads(), replayed.heads());
    // What was built takes further edits like what was applied.
    for (Document* d : {&*loaded, &replayed}) {
      ASSERT_TRUE(d->splice_text(*text.object(), 1, 1, "*"));
      d->commit(CommitOptions{.message = std::nullopt, .time_ms = 0});
    }
    EXPECT_EQ(loaded->text(*text.object()), replayed.text(*text.object()));
  }
}

// The hashes are rebuilt from the columns and must give the stored heads: a save whose columns
// name other dependencies than its changes were sealed with, or whose heads disagree, is refused.
// Short and long (hashed as read, and beside the reading).
class BuiltLoadHashTest : public ::testing::TestWithParam<size_t> {};

TEST_P(BuiltLoadHashTest, ColumnsThatDisagreeWithTheHashesAreRefused) {
  Crafted w;
  w.add(w.x, 1, {}, {make_text("t")});
  const OpId t{1, w.x};
  w.add(w.x, 2, {0}, {insert(t, {}, U"ab")});
  w.add(w.y, 2, {0}, {insert(t, {}, U"cd")});
  // Typing by x (varied, as a save packs a body only so far), then a merge of it with y's change:
  // two dependencies.
  std::mt19937 rng(3);
  size_t last_x = 1;
  uint64_t next = 4;
  for (size_t k = 0; k < GetParam(); ++k) {
    std::u32string chars(1 + rng() % 3, U'a');
    for (auto& ch : chars) ch = U'a' + static_cast<char32_t>(rng() % 26);
    w.add(w.x, next, {last_x}, {insert(t, {}, chars)});
    next += chars.size();
    last_x = w.changes.size() - 1;
  }
  w.add(w.x, next, {last_x, 2}, {insert(t, {2, w.x}, U"e")});
  const Change& merge = w.changes.back();
  // dep_back holds, per change in order, its dependencies: the merge's are its last two entries.
  struct Case {
    const char* name;
    std::function<void(format::SaveOrder&, std::vector<ChangeHash>&)> tamper;
    const char* error;  // empty: loads
  };
  const Case cases[] = {
      {"as written", {}, ""},
      {"the merge's dependencies in the other order",
       [](format::SaveOrder& o, std::vector<ChangeHash>&) {
         std::swap(o.dep_back[o.dep_back.size() - 2], o.dep_back.back());
       },
       ""},
      {"a dependency moved to another change",
       [](format::SaveOrder& o, std::vector<ChangeHash>&) { o.dep_back[o.dep_back.size() - 1] = 3; },
       "heads do not match"},
      {"the same dependency twice",
       [](format::SaveOrder& o, std::vector<ChangeHash>&) {
         o.dep_back[o.dep_back.size() - 2] = o.dep_back.back();
       },
       "repeated dependency"},
      {"a head left out", [](format::SaveOrder&, std::vector<ChangeHash>& heads) { heads.clear(); },
       "heads do not match"},
      {"a head that is no change",
       [](format::SaveOrder&, std::vector<ChangeHash>& heads) { heads[0].bytes[31] ^= 1; },
       "heads do not match"},
  };
  Document replayed(ActorId::from_string("reader"));
  ASSERT_TRUE(replayed.load_incremental(w.chunks()));
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const Bytes saved = w.save(c.tamper);
    auto loaded = Document::load(saved);
    if (*c.error) {
      ASSERT_FALSE(loaded);
      EXPECT_NE(loaded.error().display().find(c.error), std::string::npos) << loaded.error().display();
      continue;
    }
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->heads(), replayed.heads());
    EXPECT_EQ(loaded->save(), replayed.save());
    EXPECT_EQ(loaded->text(*loaded->get(ObjId::root(), "t")->object()),
              replayed.text(*replayed.get(ObjId::root(), "t")->object()));
    // The merge's dependencies are known by hash.
    auto meta = loaded->get_change_meta(merge.hash);
    ASSERT_TRUE(meta);
    EXPECT_EQ(meta->deps, merge.deps);
  }
}

INSTANTIATE_TEST_SUITE_P(Filler, BuiltLoadHashTest, ::testing::Values(size_t{0}, size_t{1100}));

// A change's actors are numbered in its encoding by their bytes, its author first: a change by y
// naming elements of x and z (x sorts before its author) is hashed from the columns as it was
// sealed, whether hashed as read or beside the reading.
TEST_P(BuiltLoadHashTest, AChangeNamingOtherActorsHashesAsSealed) {
  Crafted w;
  const uint32_t z = w.actors.intern(ActorId::from_string("z").bytes);
  w.add(w.x, 1, {}, {make_text("t")});
  const OpId t{1, w.x};
  w.add(w.x, 2, {0}, {insert(t, {}, U"ab")});
  w.add(z, 2, {0}, {insert(t, {}, U"cd")});
  size_t last_x = 1;
  uint64_t next = 4;
  for (size_t k = 0; k < GetParam(); ++k) {
    w.add(w.x, next, {last_x}, {insert(t, {next - 1, w.x}, U"e")});
    last_x = w.changes.size() - 1;
    ++next;
  }
  const Change& named = w.add(w.y, next, {last_x, 2},
                              {insert(t, {2, z}, U"\u00e9"), erase(t, {3, w.x}, 1), bold(t, {2, w.x}, {3, z}),
                               insert(t, {next, w.y}, U"f"), erase(t, {2, z}, 1)});
  ASSERT_EQ(named.seq, 1u);
  auto loaded = Document::load(w.save());
  ASSERT_TRUE(loaded) << loaded.error().display();
  EXPECT_EQ(loaded->heads(), std::vector<ChangeHash>{named.hash});
  Bytes chunk;
  format::write_change_chunk(chunk, encode_change(named, w.actors));
  EXPECT_EQ(loaded->get_change_by_hash(named.hash), chunk);
  EXPECT_EQ(loaded->text(*loaded->get(ObjId::root(), "t")->object()),
            "\u00e9fda" + std::string(GetParam(), 'e'));
}

// Long histories are hashed beside the reading, short ones as they are read: both give what
// applying the changes one by one gives, to the byte.
TEST(BuiltLoadTest, LongAndShortHistoriesLoadAlike) {
  for (int changes : {3, 1023, 1024, 3000}) {
    SCOPED_TRACE(changes);
    Document a(ActorId::from_string("a")), b(ActorId::from_string("b"));
    auto t = *a.put_object(ObjId::root(), "t", ObjType::Text);
    a.commit(CommitOptions{.message = std::nullopt, .time_ms = 0});
    ASSERT_TRUE(b.merge(a));
    for (int i = 1; i < changes; ++i) {
      // Two authors, merged now and then, so some changes have two dependencies.
      Document& d = i % 7 < 4 ? a : b;
      ASSERT_TRUE(d.splice_text(t, 0, i % 5 == 0 ? 1 : 0, std::string(1, static_cast<char>('a' + i % 26))));
      d.commit(CommitOptions{.message = std::nullopt, .time_ms = i});
      if (i % 50 == 0) {
        ASSERT_TRUE(a.merge(b));
        ASSERT_TRUE(b.merge(a));
      }
    }
    ASSERT_TRUE(a.merge(b));
    const Bytes saved = a.save();
    Document replayed(ActorId::from_string("reader"));
    ASSERT_TRUE(replayed.load_incremental(saved));
    auto loaded = Document::load(saved);
    ASSERT_TRUE(loaded) << loaded.error().display();
    EXPECT_EQ(loaded->change_count(), a.change_count());
    EXPECT_EQ(loaded->heads(), a.heads());
    EXPECT_EQ(loaded->text(t), a.text(t));
    EXPECT_EQ(loaded->save(), saved);
    EXPECT_EQ(replayed.save(), saved);
    for (const auto& meta : a.changes()) EXPECT_EQ(loaded->get_change_meta(meta.hash)->deps, meta.deps);
  }
}

// Random histories of three actors over two texts: mostly what honest peers write, with elements
// named before they exist, counters below their references' and deletes past the end mixed in.

// A peer may send an actor's second change without naming its first among its dependencies. The
// document saves it so that a load numbers each actor's changes as they were, and takes it back.
TEST(BuiltLoadTest, AChangeThatSkipsItsActorsPreviousOneSavesAndLoadsBack) {
  // Among changes whose dependencies are placed, a save takes the smallest hash first: the first
  // change's key is chosen so that x's second change comes before its first by hash and dependency.
  Crafted w;
  const OpId u{1, w.y};
  for (int k = 0; w.changes.empty(); ++k) {
    ASSERT_LT(k, 1000);
    Crafted tried;
    tried.add(tried.x, 1, {}, {make_text("t" + std::to_string(k))});
    tried.add(tried.y, 1, {}, {make_text("u")});
    tried.add(tried.x, 2, {1}, {insert(u, {}, U"late")});  // x's second change, after y's only
    const auto& c = tried.changes;
    if (c[1].hash < c[0].hash && c[2].hash < c[0].hash) w.changes = c;
  }

  Document taken(ActorId::from_string("reader"));
  ASSERT_TRUE(taken.load_incremental(w.chunks()));
  ASSERT_EQ(taken.heads().size(), 2u);
  auto again = Document::load(taken.save());
  ASSERT_TRUE(again) << again.error().display();
  EXPECT_EQ(again->heads(), taken.heads());
  EXPECT_EQ(again->text(*again->get(ObjId::root(), "u")->object()), "late");
  EXPECT_EQ(again->save(), taken.save());
}
class BuiltLoadRandomTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(BuiltLoadRandomTest, AgreesWithApplyingChangesOneByOne) {
  std::mt19937 rng(GetParam());
  auto pick = [&](size_t n) { return std::uniform_int_distribution<size_t>(0, n - 1)(rng); };
  Crafted w;
  const uint32_t z = w.actors.intern(ActorId::from_string("z").bytes);
  const uint32_t actors[] = {w.x, w.y, z};
  w.add(w.x, 1, {}, {make_text("t"), make_text("u")});
  const OpId texts[] = {{1, w.x}, {2, w.x}};
  std::vector<OpId> elements[2];  // every element inserted so far, per text
  uint64_t top = 2;                 // greatest counter used so far
  std::vector<uint64_t> change_top{2};  // per change, its greatest counter
  uint64_t actor_top[3] = {2, 0, 0};
  for (int k = 0; k < 40; ++k) {
    const bool odd = pick(40) == 0;  // one change in forty is one no honest peer writes
    const size_t who = pick(3);
    const uint32_t actor = actors[who];
    // Often on an older change, so that concurrent changes start at equal counters.
    std::vector<size_t> deps{w.changes.size() - 1};
    if (w.changes.size() > 2 && pick(2) == 0) deps = {w.changes.size() - 1 - pick(std::min<size_t>(4, w.changes.size()))};
    const uint64_t start = odd && pick(2) ? 1 + pick(top) : std::max(change_top[deps[0]], actor_top[who]) + 1;
    auto some = [&](size_t text) -> OpId {
      if (elements[text].empty() || (odd && pick(2))) return {1 + pick(top + 3), actors[pick(3)]};
      return elements[text][pick(elements[text].size())];
    };
    std::vector<Op> ops;
    uint64_t ctr = start;
    for (size_t n = 1 + pick(3); n > 0; --n) {
      const size_t which = pick(2);
      const OpId text = texts[which];
      switch (pick(4)) {
        case 0:
        case 1: {
          std::u32string chars(1 + pick(3), U'a' + static_cast<char32_t>(pick(26)));
          ops.push_back(insert(text, pick(4) == 0 || elements[which].empty() ? OpId{} : some(which), chars));
          for (uint64_t i = 0; i < chars.size(); ++i) elements[which].push_back({ctr + i, actor});
          break;
        }
        case 2:
          if (elements[which].empty() && !odd) continue;
          ops.push_back(erase(text, some(which), 1 + pick(odd ? 3 : 1)));
          break;
        case 3:
          if (elements[which].empty() && !odd) continue;
          ops.push_back(bold(text, some(which), some(which)));
          break;
      }
      ctr += ops.back().width();
    }
    if (ops.empty()) continue;
    top = std::max(top, ctr - 1);
    change_top.push_back(ctr - 1);
    actor_top[who] = std::max(actor_top[who], ctr - 1);
    w.add(actor, start, deps, std::move(ops));
  }

  Document replayed(ActorId::from_string("reader"));
  auto applied = replayed.load_incremental(w.chunks());
  auto loaded = Document::load(w.save());
  ASSERT_EQ(loaded.has_value(), applied.has_value())
      << (loaded ? applied.error().display() : loaded.error().display());
  if (!loaded) return;
  for (const char* key : {"t", "u"}) {
    auto text = *loaded->get(ObjId::root(), key)->object();
    EXPECT_EQ(loaded->text(text), replayed.text(text)) << key;
    EXPECT_EQ(loaded->marks(text), replayed.marks(text)) << key;
  }
}

INSTANTIATE_TEST_SUITE_P(Seeds, BuiltLoadRandomTest, ::testing::Range(1u, 201u));

}  // namespace
}  // namespace pelto::crdt
