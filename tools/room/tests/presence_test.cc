// What a person sees of the others' presence beside the document.
#include <string>

#include <gtest/gtest.h>

#include "tools/room/presence.h"

namespace pelto::room {
namespace {

// Builds an event with no sender and the given body.
collab::CollabEvent event(collab::Body body) { return collab::CollabEvent{std::nullopt, std::move(body)}; }

// A context the board reads as JSON: an action label plus a group label, which the rendered line
// quotes.
const std::string kRunContext =
    R"({"action_label": "Agent task", "group": {"id": "agent-run:b1", "label": "turn the bullets into a table", "kind": "agent-run"}})";

TEST(PresenceBoard, ShowsTheCaretBlockAndWhetherTheAnnouncedActionIsStillRunning) {
  auto doc = RoomDocument::seeded("# Plan\n\nKeep this paragraph.\n", crdt::ActorId::random());
  ASSERT_TRUE(doc) << doc.error().display();
  PresenceBoard board;
  // A document request is not presence: take reports false and nothing is rendered.
  EXPECT_FALSE(board.take(event(collab::DocumentWanted{"app", std::nullopt})));
  EXPECT_EQ(board.render(*doc), "");

  ASSERT_TRUE(board.take(event(collab::ActionStarted{"inv-1", kRunContext, "Vesk", "wp", "Open document"})));
  // The caret names the block by its id; the board shows where it stands in the listing.
  const std::string paragraph_id = [&] {
    // The caret needs the paragraph's block id, taken from the materialized body.
    for (const auto& b : model::materialize_region(doc->engine(), *model::open(doc->engine()), model::Region::Body).blocks)
      if (b.kind == "paragraph") return b.id;
    return std::string();
  }();
  ASSERT_TRUE(board.take(event(collab::CaretPosition{"Vesk", paragraph_id, 4})));
  // The heading is block 1, so the paragraph is block 2, and the action started but not finished
  // shows as working.
  EXPECT_EQ(board.render(*doc),
            "presence: Vesk at block 2 (paragraph: Keep this paragraph.), character 4; Agent task \"turn the "
            "bullets into a table\" on Open document (working)\n");

  ASSERT_TRUE(board.take(event(collab::ActionFinished{"inv-1"})));
  // A caret on an unknown block id is still kept and renders as a block not in the document.
  ASSERT_TRUE(board.take(event(collab::CaretPosition{"Vesk", "no-such-block", 0})));
  // A context that does not read as one is an unnamed action, on one line.
  ASSERT_TRUE(board.take(event(collab::ActionStarted{"inv-2", "{not json", "Ada", "wp", "Open\ndocument"})));
  ASSERT_TRUE(board.take(event(collab::ActionFinished{"inv-2"})));
  // Each participant gets its own line. The second line has no action label because its context is
  // not JSON, and the line feed in its document name is escaped.
  EXPECT_EQ(board.render(*doc),
            "presence: Vesk at a block not in the document; Agent task \"turn the bullets into a table\" on Open "
            "document (done)\n"
            "presence: Ada; an action on Open\\ndocument (done)\n");
}

TEST(PresenceBoard, KeepsSixteenParticipantsAndNoMore) {
  auto doc = RoomDocument::seeded("One paragraph.\n", crdt::ActorId::random());
  ASSERT_TRUE(doc);
  PresenceBoard board;
  // 40 different participants place carets, but only p0 to p15 are kept.
  for (int i = 0; i < 40; ++i) board.take(event(collab::CaretPosition{"p" + std::to_string(i), "x", 0}));
  const std::string shown = board.render(*doc);
  // The trailing space keeps "p1" from matching inside other names such as "p15".
  EXPECT_NE(shown.find("presence: p15 "), std::string::npos) << shown;
  EXPECT_EQ(shown.find("presence: p16 "), std::string::npos) << shown;
}

}  // namespace
}  // namespace pelto::room
