// pelto-room publish against a real broker process over a real socket: a participant on the chat's
// route receives the new chat document as one snapshot, as the publisher's actor wrote it.
#include <algorithm>
#include <optional>

#include <gtest/gtest.h>

#include "interfaces/base/subprocess.h"
#include "interfaces/collab/route.h"
#include "interfaces/crdt/document.h"
#include "tools/room/participant.h"
#include "tools/room/tests/room_fixture.h"

namespace pelto::room {
namespace {

using std::chrono::milliseconds;

constexpr const char* kWorkspace = "0b7e4c1a-5d2f-4a8b-9c3e-6f1a2b3c4d5e";
constexpr const char* kChat = "so.pelto.chat";

// The route a snapshot came from and its bytes.
struct Received {
  collab::Route from;
  crdt::Bytes bytes;
};

// The first snapshot a participant hears within 10 s.
std::optional<Received> first_snapshot(collab::CollaborationManager& manager) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    auto events = next_events(manager, milliseconds(100));
    if (!events) return std::nullopt;
    for (auto& e : *events) {
      auto m = e.document_mutation();
      // Both levels of the value document_mutation returns must be present before its kind is
      // read.
      if (!m || !*m || (*m)->kind != collab::DocumentMutation::Kind::snapshot || !e.sender) continue;
      return Received{e.sender->route, (*m)->bytes};
    }
  }
  return std::nullopt;
}

class Publish : public testing::BrokerRoom {
 protected:
  ProcessOutput publish(std::vector<std::string> extra) {
    std::vector<std::string> args = {PELTO_ROOM_BIN, "publish",     "--socket",
                                     socket_,        "--workspace", kWorkspace};
    args.insert(args.end(), extra.begin(), extra.end());
    auto r = run_capture(args, env_);
    EXPECT_TRUE(r.has_value());
    // A failed run is recorded by the EXPECT above; an empty output then lets the test carry on to
    // its own checks.
    return r.value_or(ProcessOutput{});
  }
};

TEST_F(Publish, AChatParticipantReceivesTheNewChatDocument) {
  start_broker();
  RoomAddress chat_route{socket_, collab::Route{kChat, *collab::parse_room(kWorkspace), std::nullopt}};
  // The reader joins on the chat route, the one the publisher is expected to send to.
  auto reader = join_room(chat_route, collab::Role::application, "chat-reader");
  ASSERT_TRUE(reader.has_value()) << reader.error().display();
  // The reader is in the room before anything is published.
  ASSERT_TRUE(broker_->wait_for_err("participant joined a room")) << broker_->err();

  auto p = publish({"--app", kChat, "--name", "chat-bot"});
  ASSERT_EQ(p.status, 0) << p.err;

  auto got = first_snapshot(*reader);
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ(got->from.app, kChat);
  // The byte count the publisher prints equals the size of the snapshot that was received.
  EXPECT_EQ(p.out, fmt::format("published so.pelto.chat bytes={}\n", got->bytes.size()));

  auto doc = crdt::Document::load(got->bytes);
  ASSERT_TRUE(doc.has_value()) << doc.error().display();
  auto seeded = doc->get(crdt::ObjId::root(), "seeded");
  ASSERT_TRUE(seeded.has_value());
  EXPECT_EQ(seeded->as_bool(), true);
  // The eight top-level collections, each of which must be an empty Map.
  std::vector<std::string> maps = {"users",    "workspaces", "categories", "channels",
                                   "messages", "voice",      "read",       "drafts"};
  for (const auto& key : maps) {
    SCOPED_TRACE(key);
    auto v = doc->get(crdt::ObjId::root(), key);
    ASSERT_TRUE(v.has_value() && v->is_object());
    EXPECT_EQ(v->object_type, crdt::ObjType::Map);
    EXPECT_EQ(doc->length(*v->object()), 0u);
  }
  // The expected root keys are these eight plus "seeded", in sorted order, so the root holds
  // exactly these nine keys and no others.
  std::sort(maps.begin(), maps.end());
  maps.insert(std::lower_bound(maps.begin(), maps.end(), "seeded"), "seeded");
  EXPECT_EQ(doc->keys(crdt::ObjId::root()), maps);
  // One change, by the publisher's own actor.
  auto changes = doc->changes();
  ASSERT_EQ(changes.size(), 1u);
  // The actor id comes from the --name given to publish.
  EXPECT_EQ(changes[0].actor, crdt::ActorId::from_string("chat-bot"));
}

TEST_F(Publish, RefusesWhatItCannotPublishBeforeJoining) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  };
  const std::vector<Case> cases = {
      {"another app",
       {"--app", "so.pelto.word-processor"},
       "publishes only so.pelto.chat documents, not so.pelto.word-processor"},
      {"an unknown app", {"--app", "so.pelto.nothing"}, "not so.pelto.nothing"},
      {"an empty name", {"--name", ""}, "--name"},
  };
  start_broker();
  RoomAddress room{socket_, collab::Route{kChat, *collab::parse_room(kWorkspace), std::nullopt}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // A mark in the broker log, taken before this case runs.
    size_t from = broker_->err().size();
    auto r = publish(c.args);
    // Each refused case exits with status 2, prints an error and nothing on standard output.
    EXPECT_EQ(r.status, 2) << r.err;
    EXPECT_TRUE(r.err.starts_with("Error: ")) << r.err;
    EXPECT_NE(r.err.find(c.says), std::string::npos) << r.err;
    EXPECT_TRUE(r.out.empty()) << r.out;
    // Refused before it ever connected: a participant that comes after it is the only one the broker
    // has taken since.
    const std::string after = fmt::format("after {}", c.what);
    // A fresh participant, named after the case, joins so its name shows up in the broker log.
    auto next = join_room(room, collab::Role::application, after);
    ASSERT_TRUE(next.has_value()) << next.error().display();
    ASSERT_TRUE(broker_->wait_for_err(after, milliseconds(10000), from)) << broker_->err();
    // The part of the log from the mark up to the follower's name.
    std::string since = broker_->err().substr(from, broker_->err().find(after, from) - from);
    auto connected = since.find("participant connected");
    ASSERT_NE(connected, std::string::npos) << since;
    // Exactly one "participant connected" in that part, and it is the follower's, so the refused
    // publish never connected.
    EXPECT_EQ(since.find("participant connected", connected + 1), std::string::npos) << since;
  }
}

}  // namespace
}  // namespace pelto::room
