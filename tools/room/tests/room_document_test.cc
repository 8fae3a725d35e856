// The document a scripted participant holds: its listing, what it refuses from the room, and the
// changes it types.
#include <algorithm>
#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "interfaces/base/utf8.h"
#include "tools/room/served.h"

namespace pelto::room {
namespace {

constexpr std::string_view kSeed = "# Plan\n\nKeep this paragraph.\n\n- first\n- second\n";

// A document seeded from kSeed under a fresh random actor.
RoomDocument seeded() {
  auto doc = RoomDocument::seeded(kSeed, crdt::ActorId::random());
  EXPECT_TRUE(doc.has_value()) << doc.error().display();
  return std::move(*doc);
}

// A peer's copy: the document is saved and reloaded as a snapshot under another random actor.
RoomDocument copy_of(RoomDocument& doc) {
  auto copy = RoomDocument::from_snapshot(doc.save(), crdt::ActorId::random());
  EXPECT_TRUE(copy.has_value()) << copy.error().display();
  return std::move(*copy);
}

TEST(RoomDocument, SeedsTheBodyFromMarkdown) {
  auto doc = seeded();
  // The blank lines between the markdown blocks do not become blocks of their own.
  std::vector<BlockLine> want = {{"heading", "Plan"},
                                 {"paragraph", "Keep this paragraph."},
                                 {"list_item", "first"},
                                 {"list_item", "second"}};
  EXPECT_EQ(doc.blocks(), want);
}

TEST(RoomDocument, SeedsAnImageAfterTheFirstParagraph) {
  std::ifstream in(std::string(PELTO_DEMO_DIR) + "/poster.png", std::ios::binary);
  std::string png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  ASSERT_FALSE(png.empty()) << "the demo poster is missing";
  auto doc = RoomDocument::seeded(kSeed, crdt::ActorId::random(), png);
  ASSERT_TRUE(doc.has_value()) << doc.error().display();
  // The image goes after the first paragraph and is followed by an empty paragraph; the later
  // blocks keep their order.
  std::vector<BlockLine> want = {{"heading", "Plan"},    {"paragraph", "Keep this paragraph."},
                                 {"image", ""},          {"paragraph", ""},
                                 {"list_item", "first"}, {"list_item", "second"}};
  EXPECT_EQ(doc->blocks(), want);
  // The image survives the trip through a snapshot, as a peer receives it.
  EXPECT_EQ(copy_of(*doc).blocks(), want);

  struct Case {
    std::string_view seed, image, why;
  };
  for (const auto& c : {Case{kSeed, "not an image at all", "bytes that are no image"},
                        Case{"# Only a heading\n", png, "no paragraph to follow"}}) {
    EXPECT_FALSE(RoomDocument::seeded(c.seed, crdt::ActorId::random(), c.image).has_value()) << c.why;
  }
}

TEST(RoomDocument, ListingKeepsEachBlockOnOneLine) {
  struct Case {
    std::vector<BlockLine> blocks;
    std::string want;
  };
  const std::vector<Case> cases = {
      {{}, "document: 0 blocks\n"},
      {{{"paragraph", "one"}}, "document: 1 block\nparagraph: one\n"},
      {{{"code", "a\nb\\c\r"}, {"heading", ""}}, "document: 2 blocks\ncode: a\\nb\\\\c\\r\nheading: \n"},
  };
  for (const auto& c : cases) EXPECT_EQ(render_blocks(c.blocks), c.want);
}

TEST(RoomDocument, RefusesBytesThatAreNotTheDocumentAndKeepsWhatItHas) {
  auto doc = seeded();
  const auto before = doc.blocks();
  crdt::Document other;
  ASSERT_TRUE(
      other.put(crdt::ObjId::root(), "chat", std::string("not a word-processor document")).has_value());
  const crdt::Bytes not_ours = other.save();
  const crdt::Bytes garbage = {0x85, 0x6f, 0x4a, 0x83, 1, 2, 3, 4, 5};
  struct Case {
    const char* what;
    crdt::Bytes bytes;
    bool snapshot;
  };
  // Every case must fail and leave the blocks as they were.
  const std::vector<Case> cases = {
      {"garbage snapshot", garbage, true},
      {"empty snapshot", {}, true},
      {"snapshot of another schema", not_ours, true},
      {"garbage change", garbage, false},
  };
  for (const auto& c : cases) {
    auto r = c.snapshot ? doc.merge_snapshot(c.bytes) : doc.apply_change(c.bytes);
    EXPECT_FALSE(r.has_value()) << c.what;
    EXPECT_EQ(doc.blocks(), before) << c.what;
  }
  // The same foreign document cannot start a RoomDocument either.
  EXPECT_FALSE(RoomDocument::from_snapshot(not_ours, crdt::ActorId::random()).has_value());
}

TEST(RoomDocument, TypedChangesReplayInOrderToTheSameParagraph) {
  // Mixes ASCII with two- to four-byte UTF-8, so typing one character at a time is tested on code
  // points.
  const std::string text = "Vesk: pöytä ✓ 🙂";
  for (bool per_character : {false, true}) {
    auto server = seeded();
    auto writer = copy_of(server);
    auto changes = writer.append_paragraph(text, per_character);
    ASSERT_TRUE(changes.has_value()) << changes.error().display();
    // Typing per character gives one change per code point; otherwise the whole text is one
    // change.
    EXPECT_EQ(changes->size(), per_character ? utf8::length(text) : 1u);
    for (const auto& change : *changes) {
      auto applied = server.apply_change(change);
      ASSERT_TRUE(applied.has_value()) << applied.error().display();
      // Each change applies and reports that it changed something.
      EXPECT_TRUE(*applied);
      // Typing only ever shows a beginning of the paragraph.
      auto last = server.blocks().back();
      EXPECT_EQ(last.kind, "paragraph");
      EXPECT_TRUE(std::string_view(text).starts_with(last.text)) << last.text;
    }
    EXPECT_EQ(server.blocks(), writer.blocks());
    EXPECT_EQ(server.blocks().back(), (BlockLine{"paragraph", text}));
  }
}

// Both writers start from the same snapshot and append their own paragraph.
TEST(RoomDocument, WritersStartingFromTheSameSnapshotBothLand) {
  auto server = seeded();
  auto first = copy_of(server);
  auto second = copy_of(server);
  auto a = first.append_paragraph("from the first", false);
  auto b = second.append_paragraph("from the second", true);
  ASSERT_TRUE(a.has_value() && b.has_value());
  for (const auto* changes : {&*a, &*b})
    for (const auto& change : *changes) ASSERT_TRUE(server.apply_change(change).value_or(false));
  std::vector<std::string> texts;
  for (const auto& block : server.blocks()) texts.push_back(block.text);
  // Four seeded blocks plus one paragraph from each writer make six, each appended text exactly
  // once.
  ASSERT_EQ(texts.size(), 6u);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "from the first"), 1);
  EXPECT_EQ(std::count(texts.begin(), texts.end(), "from the second"), 1);
}

TEST(RoomDocument, RefusesTextItCannotTypeAndChangesNothing) {
  auto doc = seeded();
  const auto before = doc.blocks();
  const auto heads = doc.engine().heads();
  // An empty text and an invalid UTF-8 byte are both refused.
  for (std::string_view text : {std::string_view(""), std::string_view("bad \xff byte")}) {
    EXPECT_FALSE(doc.append_paragraph(text, true).has_value());
    EXPECT_EQ(doc.blocks(), before);
    // Unchanged heads mean no change was recorded, not just that none is shown.
    EXPECT_EQ(doc.engine().heads(), heads);
  }
}

TEST(RoomDocument, TypesAtTheEndOfTheParagraphItIsGivenAndNowhereElse) {
  for (bool per_character : {false, true}) {
    auto server = seeded();
    auto writer = copy_of(server);
    // Blocks are numbered from 1, so block 2 is the paragraph. The text is 11 code points: " And",
    // " this" and " ✓".
    auto changes = writer.type_into_paragraph(2, " And this ✓", per_character);
    ASSERT_TRUE(changes.has_value()) << changes.error().display();
    EXPECT_EQ(changes->size(), per_character ? 11u : 1u);
    for (const auto& change : *changes) ASSERT_TRUE(server.apply_change(change).value_or(false));
    std::vector<BlockLine> want = {{"heading", "Plan"},
                                   {"paragraph", "Keep this paragraph. And this ✓"},
                                   {"list_item", "first"},
                                   {"list_item", "second"}};
    EXPECT_EQ(server.blocks(), want);
  }

  struct Case {
    size_t number;
    std::string_view text, says;
  };
  // With four blocks, 0 and 5 are out of range, 1 is the heading and 3 is a list item. The text
  // must be non-empty and valid UTF-8.
  const Case refused[] = {
      {0, "x", "no block 0; it has 4"},          {5, "x", "no block 5; it has 4"},
      {1, "x", "block 1 is a heading"},          {3, "x", "block 3 is a list_item"},
      {2, "", "the text is empty"},              {2, "bad \xff byte", "not valid UTF-8"},
  };
  auto doc = seeded();
  const auto before = doc.blocks();
  const auto heads = doc.engine().heads();
  for (const auto& c : refused) {
    auto r = doc.type_into_paragraph(c.number, c.text, true);
    ASSERT_FALSE(r.has_value()) << c.number;
    EXPECT_NE(r.error().display().find(c.says), std::string::npos) << r.error().display();
    EXPECT_EQ(doc.blocks(), before);
    EXPECT_EQ(doc.engine().heads(), heads);
  }
}

TEST(RoomDocument, RunHistoryListsEachRunOnOneLine) {
  // Zero runs use the plural and one run uses the singular. The line feed in a request is escaped
  // and the outcome follows "->".
  EXPECT_EQ(render_runs({}), "run history: 0 runs\n");
  history::RunEntry run;
  run.request = "turn\nthe bullets";
  run.outcome = "done";
  EXPECT_EQ(render_runs({run}), "run history: 1 run\nrun: turn\\nthe bullets -> done\n");
  // A freshly seeded document has no run history.
  EXPECT_TRUE(seeded().runs().empty());
}

TEST(RoomDocument, MergesASnapshotThatHoldsMore) {
  auto server = seeded();
  auto peer = copy_of(server);
  ASSERT_TRUE(peer.append_paragraph("added elsewhere", false).has_value());
  // The peer's snapshot holds one more paragraph than the server has.
  auto merged = server.merge_snapshot(peer.save());
  ASSERT_TRUE(merged.has_value()) << merged.error().display();
  EXPECT_TRUE(*merged);
  EXPECT_EQ(server.blocks(), peer.blocks());
  // The same snapshot again brings nothing new.
  EXPECT_FALSE(server.merge_snapshot(peer.save()).value_or(true));
}

// Two holders seeded apart from the same markdown hold two documents: neither takes the other's
// blocks, and the refusal names why.
TEST(RoomDocument, RefusesASnapshotOfADocumentSeededApart) {
  // Both seeded from the same markdown, but each has its own history.
  auto server = seeded();
  auto twin = seeded();
  auto before = server.save();
  auto merged = server.merge_snapshot(twin.save());
  ASSERT_FALSE(merged.has_value());
  EXPECT_NE(merged.error().display().find("not merged: a different history"), std::string::npos)
      << merged.error().display();
  // The refused merge leaves the server's saved bytes unchanged.
  EXPECT_EQ(server.save(), before);
  EXPECT_EQ(server.blocks(), twin.blocks()) << "the same text, each block once";
}

}  // namespace
}  // namespace pelto::room
