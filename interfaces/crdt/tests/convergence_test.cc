// Randomized convergence: replicas make random map, list, text and mark edits and exchange their
// incremental saves in random orders, with duplicates and delays. At the end every replica holds
// the same heads, state and save bytes; where one replica edited alone, its text matches a plain
// string model.
#include <deque>
#include <random>

#include <gtest/gtest.h>

#include "interfaces/crdt/codec.h"
#include "interfaces/crdt/document.h"

namespace pelto::crdt {
namespace {

// Holds the replicas, one queue of undelivered saves per replica, and the single seeded generator
// behind every random choice, so each seed replays the same run.
struct World {
  std::mt19937 rng;
  std::vector<Document> docs;
  std::vector<std::deque<Bytes>> inbox;  // undelivered messages per replica
  ObjId text, list;

  // One genesis document creates the text and the list once, and every replica loads that same
  // save, so the ObjIds kept in text and list name the same objects in all replicas.
  World(uint32_t seed, size_t n) : rng(seed) {
    Document genesis(ActorId::from_string("genesis"));
    text = *genesis.put_object(ObjId::root(), "text", ObjType::Text);
    list = *genesis.put_object(ObjId::root(), "list", ObjType::List);
    auto base = genesis.save();
    for (size_t i = 0; i < n; ++i) {
      docs.emplace_back(ActorId::from_string("replica-" + std::to_string(i)));
      EXPECT_TRUE(docs.back().load_incremental(base));
    }
    inbox.resize(n);
  }
  // Uniform over [0, n-1], and 0 when n is 0, so callers can pass a length that may be empty:
  // pick(len + 1) on an empty list gives insert position 0.
  size_t pick(size_t n) { return n ? std::uniform_int_distribution<size_t>(0, n - 1)(rng) : 0; }

  // Nine equally likely cases, with text splices on two of them so they come twice as often; each
  // edit's result is discarded, because only agreement between the replicas is checked.
  void random_edit(Document& d) {
    switch (pick(9)) {
      case 0:
        (void)d.put(ObjId::root(), "k" + std::to_string(pick(4)), static_cast<int64_t>(pick(100)));
        break;
      case 1: (void)d.delete_key(ObjId::root(), "k" + std::to_string(pick(4))); break;
      case 2: (void)d.insert(list, pick(d.length(list) + 1), static_cast<int64_t>(pick(100))); break;
      case 3:
        if (d.length(list)) (void)d.put(list, pick(d.length(list)), std::string("p"));
        break;
      case 4:
        if (d.length(list)) (void)d.delete_range(list, pick(d.length(list)), 1);
        break;
      case 5:
      case 6: {
        size_t len = d.length(text), at = pick(len + 1),
               del = at < len ? pick(std::min<size_t>(3, len - at) + 1) : 0;
        // One-byte, two-byte and four-byte UTF-8 pieces, so positions must count characters and
        // not bytes.
        static const char* pieces[] = {"a", "bc", "é", "🙂x", "hello "};
        (void)d.splice_text(text, at, del, pieces[pick(5)]);
        break;
      }
      case 7: {
        size_t len = d.length(text);
        if (len < 2) break;
        // s is in [0, len-2] and e in [s+1, len-1]: with len 4 and s 1, e is 2 or 3.
        size_t s = pick(len - 1), e = s + 1 + pick(len - s - 1);
        static const Expand ex[] = {Expand::None, Expand::Before, Expand::After, Expand::Both};
        (void)d.mark(text, s, e, pick(2) ? "bold" : "link", static_cast<int64_t>(pick(3)), ex[pick(4)]);
        break;
      }
      case 8: {
        size_t len = d.length(text);
        if (len < 2) break;
        size_t s = pick(len - 1);
        (void)d.unmark(text, s, s + 1, "bold", Expand::None);
        break;
      }
    }
  }

  // An empty incremental save is not sent. Each other replica gets the message, and one time in
  // five gets it twice, so loading a change again must be harmless.
  void broadcast(size_t from, Bytes msg) {
    if (msg.empty()) return;
    for (size_t i = 0; i < docs.size(); ++i) {
      if (i == from) continue;
      inbox[i].push_back(msg);
      if (pick(5) == 0) inbox[i].push_back(msg);  // duplicate
    }
  }

  // Delivers a random number of queued saves, each taken from a random place in the queue, so a
  // change can arrive before the ones it depends on; every load must still succeed.
  void deliver_some(size_t to) {
    auto& q = inbox[to];
    size_t n = pick(q.size() + 1);
    for (size_t k = 0; k < n && !q.empty(); ++k) {
      size_t idx = pick(q.size());  // out of order
      auto r = docs[to].load_incremental(q[idx]);
      ASSERT_TRUE(r) << r.error().display();
      q.erase(q.begin() + static_cast<long>(idx));
    }
  }

  // Shuffles each queue and then drains it, so that nothing stays undelivered before the replicas
  // are compared.
  void deliver_all() {
    for (size_t i = 0; i < docs.size(); ++i) {
      std::shuffle(inbox[i].begin(), inbox[i].end(), rng);
      while (!inbox[i].empty()) {
        ASSERT_TRUE(docs[i].load_incremental(inbox[i].front()));
        inbox[i].pop_front();
      }
    }
  }

  // Compares every replica with replica 0: heads, text, marks, root keys with every conflicting
  // value, list elements, and finally the exact save bytes. Reloading that save must give back the
  // same state and the same bytes.
  void expect_converged() {
    auto heads = docs[0].heads();
    auto saved = docs[0].save();
    for (size_t i = 1; i < docs.size(); ++i) {
      // An empty list here means every queued change was applied.
      ASSERT_TRUE(docs[i].get_missing_deps().empty());
      EXPECT_EQ(docs[i].heads(), heads) << "replica " << i;
      EXPECT_EQ(docs[i].text(text), docs[0].text(text));
      EXPECT_EQ(docs[i].marks(text), docs[0].marks(text));
      EXPECT_EQ(docs[i].keys(ObjId::root()), docs[0].keys(ObjId::root()));
      for (auto& k : docs[0].keys(ObjId::root())) {
        auto a = docs[0].get_all(ObjId::root(), k), b = docs[i].get_all(ObjId::root(), k);
        ASSERT_EQ(a.size(), b.size());
        for (size_t j = 0; j < a.size(); ++j) EXPECT_EQ(a[j].v, b[j].v);
      }
      ASSERT_EQ(docs[i].length(list), docs[0].length(list));
      for (size_t j = 0; j < docs[0].length(list); ++j)
        EXPECT_EQ(docs[i].get(list, j)->v, docs[0].get(list, j)->v);
      EXPECT_EQ(docs[i].save(), saved) << "replica " << i;
    }
    auto loaded = Document::load(saved);
    ASSERT_TRUE(loaded);
    EXPECT_EQ(loaded->heads(), heads);
    EXPECT_EQ(loaded->text(text), docs[0].text(text));
    EXPECT_EQ(loaded->marks(text), docs[0].marks(text));
    EXPECT_EQ(loaded->save(), saved);
  }
};

class ConvergenceTest : public ::testing::TestWithParam<uint32_t> {};

TEST_P(ConvergenceTest, ReplicasConvergeWhateverTheDeliveryOrder) {
  World w(GetParam(), 4);
  // Each round, one replica makes one to four edits, rolls them back one time in eight and
  // otherwise commits, and then broadcasts whatever is new.
  for (int round = 0; round < 150; ++round) {
    size_t who = w.pick(w.docs.size());
    size_t edits = 1 + w.pick(4);
    for (size_t e = 0; e < edits; ++e) w.random_edit(w.docs[who]);
    if (w.pick(8) == 0) {
      w.docs[who].rollback();
    } else {
      w.docs[who].commit();
    }
    w.broadcast(who, w.docs[who].save_incremental());
    w.deliver_some(w.pick(w.docs.size()));
    // A failed ASSERT inside a World helper returns only from that helper, so the test stops here.
    if (HasFatalFailure()) return;
  }
  w.deliver_all();
  w.expect_converged();

  // One replica edits alone: its text follows a string model, and so do the others once delivered.
  auto& solo = w.docs[1];
  // Replica 1's converged text, decoded to code points, so that model indexes match splice_text's
  // character positions.
  auto start = solo.text(w.text);
  auto decoded = codec::utf8_decode(start);
  ASSERT_TRUE(decoded);
  std::u32string model = *decoded;
  for (int i = 0; i < 200; ++i) {
    size_t at = w.pick(model.size() + 1),
           del = at < model.size() ? w.pick(std::min<size_t>(4, model.size() - at) + 1) : 0;
    // Zero to two copies of one letter, and sometimes a two-byte Cyrillic letter after them.
    std::u32string ins(w.pick(3), U'a' + static_cast<char32_t>(w.pick(26)));
    if (w.pick(4) == 0) ins += U'ж';
    std::string utf8;
    for (char32_t c : ins) codec::utf8_append(utf8, c);
    ASSERT_TRUE(solo.splice_text(w.text, at, del, utf8));
    model.replace(at, del, ins);
    // Commits and broadcasts at random moments; the other replicas receive these saves only in
    // deliver_all below.
    if (w.pick(3) == 0) {
      solo.commit();
      w.broadcast(1, solo.save_incremental());
    }
  }
  solo.commit();
  w.broadcast(1, solo.save_incremental());
  w.deliver_all();
  std::string want;
  for (char32_t c : model) codec::utf8_append(want, c);
  EXPECT_EQ(solo.text(w.text), want);
  w.expect_converged();
}

INSTANTIATE_TEST_SUITE_P(Seeds, ConvergenceTest, ::testing::Values(1u, 2u, 3u, 42u, 1234u, 99991u));

}  // namespace
}  // namespace pelto::crdt
