#include "interfaces/docmodel/live.h"

#include <algorithm>
#include <functional>
#include <random>

#include <gtest/gtest.h>

#include "interfaces/docmodel/tests/fixture.h"

namespace pelto::model {
namespace {

using testing::Fresh;

// What a refresh reports holds: a block it does not name as re-read kept its content, an order it
// does not name as re-read kept its blocks in place, and every shown block is found where it stands.
void expect_report_names_every_change(const Snapshot& before, const LiveSnapshot& live,
                                      const RefreshReport& report) {
  for (Region r : kRegions) {
    const auto i = static_cast<size_t>(r);
    const auto& now = live.snapshot().region(r).blocks;
    for (size_t at = 0; at < now.size(); ++at) {
      EXPECT_EQ(live.position(r, now[at].id), at) << now[at].id;
      if (report.whole || std::ranges::find(report.reread[i], now[at].id) != report.reread[i].end()) continue;
      const Block* kept = before.region(r).find(now[at].id);
      ASSERT_NE(kept, nullptr) << "a block came without being named: " << now[at].id;
      EXPECT_EQ(*kept, now[at]);
      if (!report.order_reread[i]) {
        EXPECT_EQ(before.region(r).blocks[at].id, now[at].id);
      }
    }
    for (const auto& gone : before.region(r).blocks)
      if (!live.snapshot().region(r).find(gone.id)) {
        EXPECT_TRUE(report.whole || report.order_reread[i]) << "a block went without its order re-read";
        EXPECT_FALSE(live.position(r, gone.id)) << gone.id;
      }
  }
}

TEST(LiveSnapshot, TypingRereadsOnlyTheTypedBlock) {
  Fresh f;
  auto a = f.para("first");
  auto b = f.para("second", a);
  f.doc.commit();
  LiveSnapshot live(f.doc, f.model);
  EXPECT_EQ(live.snapshot(), f.snap());

  ASSERT_TRUE(f.mut.splice_text(b, 6, 0, "!"));
  auto report = live.refresh(f.doc, *open(f.doc));
  EXPECT_FALSE(report.whole);
  EXPECT_EQ(report.blocks, 1u);
  EXPECT_EQ(report.regions, 0u);
  EXPECT_FALSE(report.outside_regions);
  EXPECT_EQ(live.snapshot().body().blocks[1].text, "second!");

  // A new block re-reads the order, a comment the parts outside the regions.
  auto c = f.para("third", b);
  report = live.refresh(f.doc, *open(f.doc));
  EXPECT_EQ(report.regions, 1u);
  EXPECT_EQ(live.snapshot(), f.snap());
  auto comment = f.mut.insert_comment("ana", "2026-01-01");
  ASSERT_TRUE(comment);
  ASSERT_TRUE(f.mut.add_comment_mark(c, 0, 3, *comment));
  report = live.refresh(f.doc, *open(f.doc));
  EXPECT_TRUE(report.outside_regions);
  EXPECT_EQ(live.snapshot(), f.snap());

  // Nothing changed: nothing re-read.
  report = live.refresh(f.doc, *open(f.doc));
  EXPECT_EQ(report.blocks + report.regions, 0u);
  EXPECT_FALSE(report.whole || report.outside_regions);
}

// Random edits by the snapshot's own writer and by a peer whose changes arrive incrementally,
// rollbacks included: after every step the live snapshot equals a fresh materialization.
TEST(LiveSnapshot, FollowsRandomEditsExactly) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 6; ++round) {
    Fresh mine("alice");
    Fresh peer(mine.doc.fork(crdt::ActorId::from_string("bob")));
    peer.doc.save_incremental();
    LiveSnapshot live(mine.doc, mine.model);

    auto pick = [&](Fresh& f, Region r) -> std::optional<std::string> {
      auto ids = blocks_in_order_in(f.doc, *open(f.doc), r);
      if (ids.empty()) return std::nullopt;
      return ids[rng() % ids.size()];
    };
    for (int step = 0; step < 120; ++step) {
      Fresh& f = rng() % 3 == 0 ? peer : mine;
      f.model = *open(f.doc);
      Region region = rng() % 5 == 0 ? Region::Header : Region::Body;
      auto block = pick(f, region);
      switch (rng() % 12) {
        case 0:
        case 1: f.para("para " + std::to_string(step), block, region); break;
        case 2:
        case 3:
        case 4:
          if (block) (void)f.mut.splice_text_in(region, *block, 0, rng() % 2, "ab");
          break;
        case 5:
          if (block) (void)f.mut.tombstone_block_in(region, *block);
          break;
        case 6:
          if (block) (void)f.mut.set_kind_in(region, *block, rng() % 2 ? "heading" : "list_item");
          break;
        case 7:
          if (block) (void)f.mut.set_attr_in(region, *block, "level", int64_t(rng() % 4));
          break;
        case 8:
          if (block) (void)f.mut.set_mark_in(region, *block, 0, 1, "bold", true);
          break;
        case 9:
          if (block && region == Region::Body) {
            auto c = f.mut.insert_comment("ana", "2026-12-12");
            if (c) (void)f.mut.add_comment_mark(*block, 0, 2, *c);
          }
          break;
        case 10:
          if (block) (void)f.mut.insert_page_number_field(region, *block, 0);
          break;
        case 11: (void)f.mut.set_meta_str("title", "t" + std::to_string(step)); break;
      }
      if (&f == &peer) {
        peer.doc.commit();
        ASSERT_TRUE(mine.doc.load_incremental(peer.doc.save_incremental()));
      } else if (rng() % 7 == 0) {
        mine.doc.rollback();
      } else if (rng() % 2 == 0) {
        mine.doc.commit();
      }
      const Snapshot before = live.snapshot();
      auto report = live.refresh(mine.doc, *open(mine.doc));
      ASSERT_EQ(live.snapshot(), materialize(mine.doc, *open(mine.doc)))
          << "round " << round << " step " << step;
      expect_report_names_every_change(before, live, report);
    }
  }
}

// The order is a list of ids like any other: a writer may take an id out and put it back later.
TEST(LiveSnapshot, ABlockTakenOutOfTheOrderAndPutBackIsReadAfresh) {
  Fresh f;
  auto a = f.para("alpha");
  auto b = f.para("beta", a);
  LiveSnapshot live(f.doc, f.model);
  const auto& order = f.model.region(Region::Body)->order;

  ASSERT_TRUE(f.doc.delete_range(order, 1, 1));
  live.refresh(f.doc, f.model);
  ASSERT_EQ(live.snapshot().body().blocks.size(), 1u);
  // Edited and its entry in the blocks map rewritten while out of the order.
  ASSERT_TRUE(f.mut.splice_text(b, 0, 0, "new "));
  live.refresh(f.doc, f.model);
  auto blocks = *f.doc.get(f.model.region(Region::Body)->map, key::blocks)->object();
  auto replaced = *f.doc.put_object(blocks, b, crdt::ObjType::Map);
  auto text = *f.doc.put_object(replaced, key::text, crdt::ObjType::Text);
  ASSERT_TRUE(f.doc.splice_text(text, 0, 0, "replaced"));
  live.refresh(f.doc, f.model);

  ASSERT_TRUE(f.doc.insert(order, 0, b));
  live.refresh(f.doc, f.model);
  EXPECT_EQ(live.snapshot(), f.snap());
  EXPECT_EQ(live.snapshot().body().blocks.front().text, "replaced");
}

// Blocks placed and hidden one refresh at a time, far more than the positions keep shifts for:
// every shown block is found where it stands, and a hidden one nowhere.
TEST(LiveSnapshot, PositionsFollowBlocksPlacedAndHidden) {
  Fresh f;
  std::vector<std::string> ids{f.para("first")};
  LiveSnapshot live(f.doc, f.model);
  std::mt19937 rng(7);
  for (int step = 0; step < 150; ++step) {
    if (step % 5 == 4) {
      const auto& shown = live.snapshot().body().blocks;
      ASSERT_TRUE(f.mut.tombstone_block(shown[rng() % shown.size()].id));
    } else {
      ids.push_back(f.para("p" + std::to_string(step), ids[rng() % ids.size()]));
    }
    auto report = live.refresh(f.doc, f.model);
    ASSERT_FALSE(report.whole);
    ASSERT_TRUE(report.order_reread[static_cast<size_t>(Region::Body)]);
    const auto& shown = live.snapshot().body().blocks;
    for (size_t at = 0; at < shown.size(); ++at) ASSERT_EQ(live.position(Region::Body, shown[at].id), at);
    for (const auto& id : ids) {
      if (!live.snapshot().body().find(id)) {
        ASSERT_EQ(live.position(Region::Body, id), std::nullopt);
      }
    }
  }
  EXPECT_EQ(live.snapshot(), f.snap());
}

// A comment's range is read from its block's marks whether or not the order names the block.
TEST(LiveSnapshot, AnEditOutsideTheOrderMovesTheCommentsAnchoredThere) {
  Fresh f;
  auto a = f.para("alpha");
  auto b = f.para("beta", a);
  auto comment = f.mut.insert_comment("ana", "2026-12-12");
  ASSERT_TRUE(comment);
  ASSERT_TRUE(f.mut.add_comment_mark(b, 0, 4, *comment));
  LiveSnapshot live(f.doc, f.model);
  ASSERT_TRUE(f.doc.delete_range(f.model.region(Region::Body)->order, 1, 1));
  live.refresh(f.doc, f.model);

  ASSERT_TRUE(f.mut.splice_text(b, 0, 0, "new "));
  auto report = live.refresh(f.doc, f.model);
  EXPECT_TRUE(report.outside_regions);
  ASSERT_NE(live.snapshot().comment(*comment), nullptr);
  EXPECT_EQ(live.snapshot().comment(*comment)->range, (Range{b, 4, 8}));
  EXPECT_EQ(live.snapshot(), f.snap());
}

TEST(LiveSnapshot, ConcurrentBlocksFromAMergeShowInOrder) {
  Fresh mine("alice");
  auto a = mine.para("alpha");
  mine.doc.commit();
  Fresh peer(mine.doc.fork(crdt::ActorId::from_string("bob")));
  LiveSnapshot live(mine.doc, mine.model);

  peer.para("from bob", a);
  ASSERT_TRUE(peer.mut.tombstone_block(a));
  mine.para("from alice", a);
  mine.doc.commit();
  peer.doc.commit();
  live.refresh(mine.doc, *open(mine.doc));
  ASSERT_TRUE(mine.doc.merge(peer.doc));
  live.refresh(mine.doc, *open(mine.doc));
  EXPECT_EQ(live.snapshot(), materialize(mine.doc, *open(mine.doc)));
  EXPECT_EQ(live.snapshot().body().blocks.size(), 2u);
}

// Edits of two writers to two blocks, merged and followed in one refresh: new blocks are read into
// their places (the rest of the order is not re-read), tombstones hide and show blocks in place, and
// an id named a second time sends the order to a whole re-read. Each ends equal to a fresh read.
TEST(LiveSnapshot, FollowsConcurrentChangesToTwoBlocks) {
  using Ids = std::vector<std::string>;
  struct Case {
    const char* name;
    std::function<void(Fresh& mine, Fresh& peer, const Ids& ids)> edit;
    size_t placed;
    size_t shown;  // body blocks after
  };
  const std::vector<Case> cases = {
      {"both add after one block",
       [](Fresh& mine, Fresh& peer, const Ids& ids) {
         mine.para("mine", ids[1]);
         peer.para("peer", ids[1]);
       },
       2, 6},
      {"both add at the front",
       [](Fresh& mine, Fresh& peer, const Ids&) {
         mine.para("mine");
         peer.para("peer");
       },
       2, 6},
      {"one adds at the end, the other types in the first",
       [](Fresh& mine, Fresh& peer, const Ids& ids) {
         mine.para("mine", ids[3]);
         ASSERT_TRUE(peer.mut.splice_text(ids[0], 0, 0, "typed "));
       },
       1, 5},
      {"one tombstones a block, the other types in it",
       [](Fresh& mine, Fresh& peer, const Ids& ids) {
         ASSERT_TRUE(mine.mut.tombstone_block(ids[2]));
         ASSERT_TRUE(peer.mut.splice_text(ids[2], 0, 0, "late "));
       },
       0, 3},
      {"one tombstones a block, the other adds after it",
       [](Fresh& mine, Fresh& peer, const Ids& ids) {
         ASSERT_TRUE(mine.mut.tombstone_block(ids[0]));
         peer.para("after the gone one", ids[0]);
       },
       1, 4},
      {"one adds a block and anchors a comment in it, the other adds another",
       [](Fresh& mine, Fresh& peer, const Ids& ids) {
         auto b = mine.para("commented", ids[0]);
         auto c = mine.mut.insert_comment("ana", "2026-12-12");
         ASSERT_TRUE(c);
         ASSERT_TRUE(mine.mut.add_comment_mark(b, 0, 4, *c));
         peer.para("peer", ids[3]);
       },
       2, 6},
      {"the order names a shown block a second time, earlier",
       [](Fresh& mine, Fresh& peer, const Ids& ids) {
         ASSERT_TRUE(mine.doc.insert(mine.model.region(Region::Body)->order, 0, ids[3]));
         ASSERT_TRUE(peer.mut.splice_text(ids[3], 0, 0, "moved "));
       },
       0, 4},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Fresh mine("alice");
    Ids ids;
    for (auto text : {"one", "two", "three", "four"})
      ids.push_back(
          mine.para(text, ids.empty() ? std::nullopt : std::optional<std::string_view>(ids.back())));
    mine.doc.commit();
    Fresh peer(mine.doc.fork(crdt::ActorId::from_string("bob")));
    LiveSnapshot live(mine.doc, mine.model);

    c.edit(mine, peer, ids);
    mine.doc.commit();
    peer.doc.commit();
    ASSERT_TRUE(mine.doc.merge(peer.doc));
    auto report = live.refresh(mine.doc, *open(mine.doc));
    EXPECT_FALSE(report.whole);
    EXPECT_EQ(report.placed, c.placed);
    EXPECT_EQ(live.snapshot().body().blocks.size(), c.shown);
    EXPECT_EQ(live.snapshot(), materialize(mine.doc, *open(mine.doc)));
  }
}

}  // namespace
}  // namespace pelto::model
