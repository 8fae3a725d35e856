// The broker as a real process over real sockets, with scripted participants over the real client.
#include <csignal>
#include <filesystem>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>

#include <gtest/gtest.h>

#include "interfaces/collab/codec.h"
#include "tools/broker/tests/broker_process.h"

namespace pelto {
namespace {

using namespace collab;
using testing::BrokerProcess;
using testing::Scripted;

// Two rooms that differ in their ids: most participants share kRoom, and one sits in kOtherRoom.
const RoomId kRoom{0x11, 0x22};
const RoomId kOtherRoom{0x99};
const std::string kWp = "so.pelto.word-processor";

// The word processor's route in `room`. A record, such as "file:/notes.md", picks out one document
// of that app.
Route wp(std::optional<std::string> record = std::nullopt, RoomId room = kRoom) {
  return Route{kWp, room, std::move(record)};
}

DocumentMutationMessage snapshot(Bytes bytes) {
  return DocumentMutationMessage{DocumentMutation{DocumentMutation::Kind::snapshot, std::move(bytes)}};
}

// Joins on different connections are not ordered against each other, so this waits for the
// broker's log to show this connection's id with a room before returning.
Scripted join(const BrokerProcess& broker, Route route, Role role, std::string id) {
  auto p = Scripted::connect(broker.socket_path(), std::move(route), role, std::move(id));
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().display());
  // Joins on different connections are not ordered against each other; wait until this one counts.
  EXPECT_TRUE(broker.log_shows(fmt::format("id={} room=", p->manager.connection_id()))) << broker.log();
  return std::move(*p);
}

// A marker message from `from` that every other member of the room receives: whatever `from` sent
// before it has been routed by the time the marker arrives.
void mark(Scripted& from, const std::string& text) {
  ASSERT_TRUE(from.manager.send(PresenceAnnounce{text}).has_value());
}
// Waits for a PresenceAnnounce carrying exactly `text`. Seeing it proves the sender's earlier
// messages were routed before it.
bool saw_marker(Scripted& p, const std::string& text) {
  return p
      .wait_for([&](const CollabEvent& e) {
        auto* a = e.get<PresenceAnnounce>();
        return a && a->room_text == text;
      })
      .has_value();
}

class Room : public ::testing::Test {
 protected:
  // The five members are built in declaration order, after the broker. agent_ and app_ share the
  // plain route, filed_ is the same app and room with a record, chat_ is another app in the room,
  // and elsewhere_ is in kOtherRoom.
  Room()
      : broker_(PELTO_BROKER_BIN),
        agent_(join(broker_, wp(), Role::agent, "Vesk")),
        app_(join(broker_, wp(), Role::application, "wp-untitled")),
        filed_(join(broker_, wp("file:/notes.md"), Role::application, "wp-notes")),
        chat_(join(broker_, Route{"so.pelto.chat", kRoom, std::nullopt}, Role::application, "chat")),
        elsewhere_(join(broker_, wp(std::nullopt, kOtherRoom), Role::application, "elsewhere")) {}

  std::vector<Scripted*> everyone() { return {&agent_, &app_, &filed_, &chat_, &elsewhere_}; }

  BrokerProcess broker_;
  Scripted agent_, app_, filed_, chat_, elsewhere_;
};

TEST_F(Room, DocumentRequestGoesOnlyToTheParticipantsOfTheSameRoute) {
  ASSERT_TRUE(agent_.manager.send(DocumentRequest{}).has_value());
  mark(agent_, "after the request");
  // elsewhere_ is in another room and sees nothing of this room, so it is checked last by a marker of its
  // own.
  for (Scripted* p : {&app_, &filed_, &chat_}) ASSERT_TRUE(saw_marker(*p, "after the request"));
  ASSERT_EQ(app_.count<DocumentRequest>(), 1u);
  auto* req = app_.first<DocumentRequest>();
  // The broker stamps the sender, giving the requester's connection id and route.
  ASSERT_TRUE(req && req->sender);
  EXPECT_EQ(req->sender->connection_id, "Vesk");
  EXPECT_EQ(req->sender->route, wp());
  EXPECT_EQ(filed_.count<DocumentRequest>(), 0u);  // same app and room, other record
  EXPECT_EQ(chat_.count<DocumentRequest>(), 0u);

  // A request for a route nobody serves is dropped; the asker is not disturbed.
  auto lonely = join(broker_, wp("file:/nobody.md"), Role::agent, "Lonely");
  ASSERT_TRUE(lonely.manager.send(DocumentRequest{}).has_value());
  mark(lonely, "after the lonely request");
  ASSERT_TRUE(saw_marker(app_, "after the lonely request"));
  ASSERT_TRUE(saw_marker(filed_, "after the lonely request"));
  EXPECT_EQ(app_.count<DocumentRequest>(), 1u);
  EXPECT_EQ(filed_.count<DocumentRequest>(), 0u);
  mark(app_, "still here");
  // The lonely agent was not dropped: it still receives the room's traffic. `failure` shows a poll
  // error if there was one.
  EXPECT_TRUE(saw_marker(lonely, "still here")) << lonely.failure;

  mark(elsewhere_, "other room");
  // neighbour joins kOtherRoom after the first marker from elsewhere_, and sees the later one.
  // This confirms the other room has its own working traffic.
  auto neighbour = join(broker_, wp(std::nullopt, kOtherRoom), Role::person, "neighbour");
  mark(elsewhere_, "other room, later");
  ASSERT_TRUE(saw_marker(neighbour, "other room, later"));
  EXPECT_EQ(elsewhere_.count<DocumentRequest>(), 0u);
  EXPECT_EQ(elsewhere_.count<PresenceAnnounce>(), 0u);
}

TEST_F(Room, MutationsReachTheRoomsOtherParticipantsTaggedWithTheSendersRoute) {
  // filed_ has a record, yet the mutation still reaches every other member of the room, including
  // another app.
  ASSERT_TRUE(filed_.manager.send(snapshot({1, 2, 3})).has_value());
  for (Scripted* p : {&agent_, &app_, &chat_}) {
    auto e = p->wait_for_kind<DocumentMutationMessage>();
    ASSERT_TRUE(e && e->sender) << p->manager.connection_id();
    EXPECT_EQ(e->sender->route, wp("file:/notes.md"));
    auto m = e->document_mutation();
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->kind, DocumentMutation::Kind::snapshot);
    EXPECT_EQ((*m)->bytes, (Bytes{1, 2, 3}));
  }
  mark(agent_, "after");
  ASSERT_TRUE(saw_marker(filed_, "after"));
  EXPECT_EQ(filed_.count<DocumentMutationMessage>(), 0u);  // not echoed to the sender
}

TEST_F(Room, SnapshotCarryingA64MiBImageArrivesWhole) {
  // 64 MiB is 67,108,864 bytes. The fill varies from byte to byte, so a misplaced or truncated
  // chunk would not compare equal.
  Bytes big(size_t{64} << 20);
  for (size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i * 2654435761u >> 24);
  ASSERT_TRUE(app_.manager.send(snapshot(big)).has_value());
  // The flush is allowed 60 s because writing 64 MiB may take longer than kPatience, which bounds
  // the wait below.
  ASSERT_TRUE(app_.manager.flush(std::chrono::seconds(60)).has_value());
  auto e = agent_.wait_for_kind<DocumentMutationMessage>();
  ASSERT_TRUE(e) << agent_.failure;
  auto m = e->document_mutation();
  ASSERT_TRUE(m && *m);
  EXPECT_TRUE((*m)->bytes == big);
}

TEST_F(Room, SendToRouteReachesOnlyThatRoute) {
  // Only the participant on the exact route, app and record alike, gets this mutation.
  ASSERT_TRUE(app_.manager.send_to_route(wp("file:/notes.md"), snapshot({7})).has_value());
  mark(app_, "after");
  // Each of the three has seen the marker sent after the mutation, so their counts are final.
  for (Scripted* p : {&agent_, &chat_, &filed_}) ASSERT_TRUE(saw_marker(*p, "after"));
  EXPECT_EQ(filed_.count<DocumentMutationMessage>(), 1u);
  EXPECT_EQ(agent_.count<DocumentMutationMessage>(), 0u);
  EXPECT_EQ(chat_.count<DocumentMutationMessage>(), 0u);
}

TEST_F(Room, ParticipantsRequestsAndPresenceReachTheRoom) {
  // DocumentWanted from chat_ reaches agent_, stamped with chat_'s route. CaretPosition from
  // agent_ reaches app_ unchanged.
  ASSERT_TRUE(chat_.manager.send(DocumentWanted{kWp, std::nullopt}).has_value());
  ASSERT_TRUE(agent_.manager.send(CaretPosition{"Vesk", "b1", 4}).has_value());
  auto wanted = agent_.wait_for_kind<DocumentWanted>();
  ASSERT_TRUE(wanted && wanted->sender);
  EXPECT_EQ(wanted->sender->route.app, "so.pelto.chat");
  auto caret = app_.wait_for_kind<CaretPosition>();
  ASSERT_TRUE(caret);
  EXPECT_EQ(*caret->get<CaretPosition>(), (CaretPosition{"Vesk", "b1", 4}));
}

TEST_F(Room, CatalogueHoldsWhatTheOtherParticipantsPublishedWithTheirRoom) {
  CatalogueEntry rename{"", "so.pelto.photos", "photos.album", "rename", R"({"label":"Rename"})"};
  ASSERT_TRUE(chat_.manager.send(CataloguePublish{{rename}}).has_value());
  mark(chat_, "published");
  ASSERT_TRUE(saw_marker(agent_, "published"));
  ASSERT_TRUE(agent_.manager.send(CatalogueRequest{}).has_value());
  auto reply = agent_.wait_for_kind<CatalogueReply>();
  ASSERT_TRUE(reply);
  EXPECT_FALSE(reply->sender);  // the broker's own answer
  auto* entries = std::get_if<std::vector<CatalogueEntry>>(&reply->get<CatalogueReply>()->answer);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  rename.provider_room = "1";  // the first room anyone joined
  EXPECT_EQ((*entries)[0], rename);

  // An action on it goes to the publisher; its answers come back to the requester.
  ASSERT_TRUE(
      agent_.manager.send(ActionRequest{"inv-1", "1", "photos.album", "rename", "{}", "{}"}).has_value());
  ASSERT_TRUE(chat_.wait_for_kind<ActionRequest>());
  ASSERT_TRUE(chat_.manager.send(Admission{"inv-1", std::nullopt}).has_value());
  ASSERT_TRUE(agent_.wait_for_kind<Admission>());
  // The requester's status query goes to the performer, and the performer's status comes back to
  // the requester.
  ASSERT_TRUE(agent_.manager.send(StatusQuery{"inv-1"}).has_value());
  ASSERT_TRUE(chat_.wait_for_kind<StatusQuery>());
  ASSERT_TRUE(chat_.manager.send(ActionStatus{"inv-1", ActionState::completed, "{}", ""}).has_value());
  auto status = agent_.wait_for_kind<ActionStatus>();
  ASSERT_TRUE(status);
  EXPECT_EQ(status->get<ActionStatus>()->state, ActionState::completed);

  // Nobody publishes this one; nobody knows that invocation.
  ASSERT_TRUE(
      agent_.manager.send(ActionRequest{"inv-2", "1", "photos.album", "delete", "{}", "{}"}).has_value());
  auto refused = agent_.wait_for([](const CollabEvent& e) {
    auto* a = e.get<Admission>();
    return a && a->invocation == "inv-2";
  });
  ASSERT_TRUE(refused);
  EXPECT_TRUE(refused->get<Admission>()->refused.has_value());
  // inv-9 was never opened, so the broker answers "unknown" without asking anyone.
  ASSERT_TRUE(agent_.manager.send(StatusQuery{"inv-9"}).has_value());
  auto unknown = agent_.wait_for([](const CollabEvent& e) {
    auto* s = e.get<ActionStatus>();
    return s && s->invocation == "inv-9";
  });
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->get<ActionStatus>()->state, ActionState::unknown);
}

TEST(Broker, CatalogueBeforeJoiningIsRefused) {
  BrokerProcess broker(PELTO_BROKER_BIN);
  // join=false: the participant says hello but never joins a room, so it has no catalogue to be
  // given.
  auto p = Scripted::connect(broker.socket_path(), wp(), Role::agent, "Vesk", /*join=*/false);
  ASSERT_TRUE(p.has_value());
  ASSERT_TRUE(p->manager.send(CatalogueRequest{}).has_value());
  auto reply = p->wait_for_kind<CatalogueReply>();
  ASSERT_TRUE(reply);
  EXPECT_TRUE(std::holds_alternative<CatalogueRefusal>(reply->get<CatalogueReply>()->answer));
}

// A well-formed frame addressed to the room, with no sender. value() assumes the encoding
// succeeds.
Bytes frame(const Body& body) { return encode(Envelope{ToRoom{}, std::nullopt, body}).value(); }

struct Misbehaviour {
  const char* name;
  bool hello_first;
  Bytes bytes;
  // Text expected in the broker's log, and also in the `dropped` reason when told_why is set.
  const char* logged;
  bool told_why;  // a `dropped` message before the close (not after a frame that broke the stream)
};

TEST(Broker, MisbehavingParticipantIsDroppedAndTheOthersKeepTalking) {
  const Misbehaviour cases[] = {
      {"frame over the limit", true, Bytes{0, 0, 0, 0, 0, 0, 0, 4}, "256 MiB", false},
      {"garbage frame", true,
       Bytes{0, 0, 0, 0, 2, 0, 0, 0, 0, 0, 0, 0, 0x10, 0, 0, 0, 0xff, 0xff, 0, 0, 0, 0, 0, 0},
       "does not decode", false},
      {"speaks before its hello", false, frame(Join{kRoom}), "before its hello", true},
      {"says hello twice", true, frame(Hello{Role::agent, "again", wp(), std::nullopt}), "said hello twice",
       true},
  };
  BrokerProcess broker(PELTO_BROKER_BIN);
  auto agent = join(broker, wp(), Role::agent, "Vesk");
  auto app = join(broker, wp(), Role::application, "wp");
  // Gives each rogue a distinct id and each round's check snapshot a distinct byte.
  int round = 0;
  for (const auto& c : cases) {
    auto fd = connect_unix(broker.socket_path());
    ASSERT_TRUE(fd.has_value());
    Bytes bytes;
    // A hello and a join first make the rogue a member of the room before its bad bytes arrive.
    if (c.hello_first) {
      bytes = frame(Hello{Role::person, fmt::format("rogue-{}", round), wp(), std::nullopt});
      Bytes j = frame(Join{kRoom});
      bytes.insert(bytes.end(), j.begin(), j.end());
    }
    bytes.insert(bytes.end(), c.bytes.begin(), c.bytes.end());
    // MSG_NOSIGNAL makes a write to a socket the broker has closed fail with an error, instead of
    // raising SIGPIPE in the test process.
    ASSERT_EQ(::send(fd->get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(broker.log_shows(c.logged)) << c.name << "\n" << broker.log();
    // The broker closes the rogue's socket, saying why first where the rogue's frames still made sense.
    FrameReader reader;
    // Reads until end of file or a reset, keeping every byte the broker sent to the rogue.
    while (true) {
      auto room = reader.prepare(4096);
      ssize_t n = ::recv(fd->get(), room.data(), room.size(), 0);
      if (n <= 0) {
        EXPECT_TRUE(n == 0 || errno == ECONNRESET) << c.name;
        break;
      }
      reader.commit(static_cast<size_t>(n));
    }
    // The first frame the rogue received. For the told_why cases it must decode to a `dropped`
    // message whose reason holds the logged text.
    auto last = reader.next();
    if (c.told_why) {
      ASSERT_TRUE(last && *last) << c.name;
      auto e = decode(**last);
      ASSERT_TRUE(e && std::holds_alternative<Dropped>(e->body)) << c.name;
      EXPECT_NE(std::get<Dropped>(e->body).reason.find(c.logged), std::string::npos) << c.name;
    } else {
      // Where the stream itself broke, the rogue is sent nothing at all before the close.
      EXPECT_EQ(reader.buffered(), 0u) << c.name;
    }

    // After each rogue is dropped, the agent's snapshot for this round still reaches the app, so
    // the room keeps working.
    ASSERT_TRUE(agent.manager.send(snapshot({static_cast<uint8_t>(round)})).has_value());
    auto got = app.wait_for([&](const CollabEvent& e) {
      auto m = e.document_mutation();
      return m && *m && (*m)->bytes == Bytes{static_cast<uint8_t>(round)};
    });
    EXPECT_TRUE(got) << c.name << ": " << app.failure;
    ++round;
  }
  EXPECT_NE(broker.log().find("dropped a participant"), std::string::npos);
  EXPECT_NE(broker.log().find("participant connected"), std::string::npos);
}

TEST(Broker, ServesHandedDescriptorsAndCreatesItsSocketPrivate) {
  int pair[2];
  // SOCK_CLOEXEC keeps the pair out of other children. BrokerProcess clears that flag on the
  // handed descriptor in its child, so the broker inherits pair[1].
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
  BrokerProcess broker(PELTO_BROKER_BIN, {pair[1]});
  ::close(pair[1]);
  struct stat st {};
  ASSERT_EQ(::stat(broker.socket_path().c_str(), &st), 0);
  // The listening socket file is created with mode 0600.
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // The other end of the pair is used directly as the agent's connection, with no connect on the
  // socket path.
  auto handed =
      CollaborationManager::for_route_from(wp(), Role::agent, "Vesk", ConnectedSocket{UniqueFd(pair[0])});
  ASSERT_TRUE(handed.has_value());
  ASSERT_TRUE(handed->join_route(kRoom).has_value());
  Scripted agent(std::move(*handed));
  ASSERT_TRUE(broker.log_shows("id=Vesk room="));
  auto app = join(broker, wp(), Role::application, "wp");
  ASSERT_TRUE(agent.manager.send(DocumentRequest{}).has_value());
  EXPECT_TRUE(app.wait_for_kind<DocumentRequest>()) << app.failure;
  ASSERT_TRUE(app.manager.send_to_route(wp(), snapshot({5})).has_value());
  EXPECT_TRUE(agent.wait_for_kind<DocumentMutationMessage>()) << agent.failure;
}

TEST(Broker, ParticipantLeavingIsLoggedAndNotAnError) {
  BrokerProcess broker(PELTO_BROKER_BIN);
  auto app = join(broker, wp(), Role::application, "wp");
  {
    auto agent = join(broker, wp(), Role::agent, "Vesk");
    // Flushing ensures the hello and join reach the broker before the scope closes the connection.
    ASSERT_TRUE(agent.manager.flush(std::chrono::seconds(10)).has_value());
    ASSERT_TRUE(broker.log_shows("id=Vesk"));
  }
  EXPECT_TRUE(broker.log_shows("participant left"));
  // A new participant joining after the other left is served as usual.
  auto again = join(broker, wp(), Role::agent, "Vesk2");
  ASSERT_TRUE(again.manager.send(DocumentRequest{}).has_value());
  EXPECT_TRUE(app.wait_for_kind<DocumentRequest>());
}

// A participant that sends and leaves at once: the room may write to it after it has gone, and
// that failed write must not cost what it sent. The broker is held still while both happen, so it
// finds the other participant's message (to be relayed to the one that left) first.
TEST(Broker, WhatAParticipantSentBeforeLeavingReachesTheRoomEvenWhenWritingToItFails) {
  BrokerProcess broker(PELTO_BROKER_BIN);
  auto talker = join(broker, wp(), Role::application, "wp");
  auto reader = join(broker, wp(), Role::agent, "Vesk");
  {
    auto writer = join(broker, wp(), Role::person, "person");
    // With the broker stopped, the talker's marker, which must be relayed to the writer, and the
    // writer's three changes and departure all pile up unread.
    ASSERT_EQ(::kill(broker.pid(), SIGSTOP), 0);
    // The talker's marker is sent and flushed before the writer sends anything, so the broker
    // finds it first when it resumes.
    mark(talker, "before the writer left");
    ASSERT_TRUE(talker.manager.flush(std::chrono::seconds(10)));
    for (int i = 0; i < 3; ++i)
      ASSERT_TRUE(writer.manager.send(DocumentMutationMessage{
          DocumentMutation{DocumentMutation::Kind::change, Bytes(100, static_cast<uint8_t>(i))}}));
    // The writer's changes are fully sent before the scope closes its connection.
    ASSERT_TRUE(writer.manager.flush(std::chrono::seconds(10)));
  }
  // The broker resumes. Relaying the marker to the departed writer fails, and the test requires
  // the writer's three changes to still reach the reader in order.
  ASSERT_EQ(::kill(broker.pid(), SIGCONT), 0);
  for (int i = 0; i < 3; ++i) {
    auto change = reader.wait_for_kind<DocumentMutationMessage>();
    ASSERT_TRUE(change) << "change " << i << " was lost\n" << broker.log();
    EXPECT_EQ((*change->document_mutation())->bytes, Bytes(100, static_cast<uint8_t>(i)));
  }
}

// One catalogue entry of app "a", resource `resource`, action "x": it counts its descriptor's size
// plus 131 bytes (three one-byte texts and 128 for the entry itself).
CataloguePublish publish_of(std::string resource, size_t descriptor_bytes) {
  return CataloguePublish{
      {CatalogueEntry{"", "a", std::move(resource), "x", std::string(descriptor_bytes, 'd')}}};
}

// Catalogues that would not fit one reply are refused to their publishers, and whoever asks for the
// catalogue gets it.
TEST(Broker, CataloguesAreBoundedSoEveryReplyFits) {
  // With 131 bytes added per entry, 4194173 bytes of descriptor make exactly 4194304 bytes, the 4
  // MiB a participant may publish. Eight such catalogues reach the room's 32 MiB.
  BrokerProcess broker(PELTO_BROKER_BIN);
  auto agent = join(broker, wp(), Role::agent, "Vesk");
  std::vector<Scripted> publishers;
  // One participant may publish 4 MiB (4194304 bytes); a room's catalogue may hold 32 MiB.
  for (int i = 0; i < 8; ++i) {
    publishers.push_back(join(broker, wp(), Role::application, fmt::format("pub-{}", i)));
    ASSERT_TRUE(publishers.back().manager.send(publish_of(std::to_string(i), 4194173)));
    mark(publishers.back(), "published");
    ASSERT_TRUE(publishers.back().manager.flush(std::chrono::seconds(10)));
    ASSERT_TRUE(saw_marker(agent, "published")) << agent.failure;
    // Each publish was accepted: its publisher has no refusal.
    EXPECT_EQ(publishers.back().first<Refused>(), nullptr) << i;
  }
  auto over = join(broker, wp(), Role::application, "over");
  auto outsider = join(broker, wp(std::nullopt, kOtherRoom), Role::application, "outsider");
  // One byte more, 4194305 bytes, exceeds the participant bound. The outsider's identical publish
  // in the other room is refused by the same bound.
  ASSERT_TRUE(over.manager.send(publish_of("t", 4194174)));
  ASSERT_TRUE(outsider.manager.send(publish_of("e", 4194174)));
  // 131 bytes fit a participant's bound, but the room already holds 32 MiB, so this is refused
  // too.
  ASSERT_TRUE(over.manager.send(publish_of("m", 0)));  // the room is full
  ASSERT_TRUE(over.manager.flush(std::chrono::seconds(10)));
  ASSERT_TRUE(outsider.manager.flush(std::chrono::seconds(10)));
  // The broker takes one participant's frames in order: over's catalogue request is answered after
  // both its publishes were refused.
  ASSERT_TRUE(over.manager.send(CatalogueRequest{}));
  ASSERT_TRUE(over.wait_for_kind<CatalogueReply>()) << over.failure;
  // Both of over's publishes were refused, and the first refusal names the 4194305-byte size.
  ASSERT_EQ(over.count<Refused>(), 2u);
  const Refused& one = *over.first<Refused>()->get<Refused>();
  EXPECT_EQ(one.kind, "cataloguePublish");
  EXPECT_NE(one.reason.find("a catalogue of 4194305 bytes is over the 4 MiB"), std::string::npos)
      << one.reason;
  auto other =
      outsider.wait_for_kind<Refused>();  // in another room, but one participant's bound holds anywhere
  ASSERT_TRUE(other) << outsider.failure;
  EXPECT_NE(other->get<Refused>()->reason.find("over the 4 MiB"), std::string::npos);

  ASSERT_TRUE(agent.manager.send(CatalogueRequest{}));
  auto reply = agent.wait_for_kind<CatalogueReply>();
  ASSERT_TRUE(reply) << agent.failure << "\n" << broker.log();
  auto* entries = std::get_if<std::vector<CatalogueEntry>>(&reply->get<CatalogueReply>()->answer);
  ASSERT_TRUE(entries);
  // Only the eight accepted catalogues are listed.
  EXPECT_EQ(entries->size(), 8u);

  // A publisher replacing its catalogue with a smaller one makes room for the next; over's own
  // catalogue request is answered after its publish was taken or refused.
  ASSERT_TRUE(publishers[0].manager.send(publish_of("0", 4194042)));
  ASSERT_TRUE(publishers[0].manager.send(CatalogueRequest{}));
  // The reply to its catalogue request comes after the replacement was handled, so the space is
  // free before over publishes again.
  ASSERT_TRUE(publishers[0].wait_for_kind<CatalogueReply>());
  ASSERT_TRUE(over.manager.send(publish_of("m", 0)));
  ASSERT_TRUE(over.manager.send(CatalogueRequest{}));
  ASSERT_TRUE(over.wait_for_kind<CatalogueReply>()) << over.failure;
  // No new refusal: the small catalogue was taken.
  EXPECT_EQ(over.count<Refused>(), 2u);
  ASSERT_TRUE(agent.manager.send(CatalogueRequest{}));
  auto full = agent.wait_for_kind<CatalogueReply>();
  ASSERT_TRUE(full) << agent.failure;
  EXPECT_EQ(std::get<std::vector<CatalogueEntry>>(full->get<CatalogueReply>()->answer).size(), 9u);
}

// A participant that cannot keep up is told why it was dropped before the broker closes its
// connection; what was on its way arrives whole first.
TEST(Broker, AParticipantDroppedForFallingBehindIsToldWhy) {
  // The backlog limit is 16 MiB. The app sends eight 4 MiB snapshots, 32 MiB in all, to an agent
  // that does not read meanwhile.
  BrokerProcess broker(PELTO_BROKER_BIN, {}, true, {"--backlog-limit-mib", "16"});
  auto slow = join(broker, wp(), Role::agent, "Vesk");
  auto app = join(broker, wp(), Role::application, "wp");
  for (int i = 0; i < 8; ++i)
    ASSERT_TRUE(app.manager.send(snapshot(Bytes(size_t{4} << 20, static_cast<uint8_t>(i)))));
  ASSERT_TRUE(app.manager.flush(std::chrono::seconds(30)));
  ASSERT_TRUE(broker.log_shows("in reading (at most 16 MiB)")) << broker.log();
  // The predicate never matches, so this reads until the connection fails, leaving the reason in
  // `failure` and whatever arrived in `seen`.
  EXPECT_FALSE(slow.wait_for([](const CollabEvent&) { return false; }));
  EXPECT_NE(slow.failure.find("the broker dropped this participant: it fell behind by "), std::string::npos)
      << slow.failure;
  EXPECT_NE(slow.failure.find(" bytes in reading (at most 16 MiB)"), std::string::npos) << slow.failure;
  // Whatever the slow agent received before the drop consists only of whole 4 MiB snapshots.
  for (const auto& e : slow.seen) {
    auto m = e.document_mutation();
    ASSERT_TRUE(m && *m);
    EXPECT_EQ((*m)->bytes.size(), size_t{4} << 20);
  }
  // The room goes on: a fresh participant is served.
  auto fresh = join(broker, wp(), Role::agent, "Vesk2");
  ASSERT_TRUE(app.manager.send(snapshot({42})));
  auto got = fresh.wait_for_kind<DocumentMutationMessage>();
  ASSERT_TRUE(got) << fresh.failure;
}

TEST(Broker, LeavingInTheMiddleOfAMessageIsLoggedAsADropWithItsReason) {
  BrokerProcess broker(PELTO_BROKER_BIN);
  {
    auto fd = connect_unix(broker.socket_path());
    ASSERT_TRUE(fd.has_value());
    Bytes bytes = frame(Hello{Role::person, "halfway", wp(), std::nullopt});
    // Eleven bytes start a frame that never completes before the connection closes. The log
    // reports those 11 bytes.
    bytes.insert(bytes.end(), {0, 0, 0, 0, 2, 0, 0, 0, 1, 2, 3});
    ASSERT_EQ(::send(fd->get(), bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
    ASSERT_TRUE(broker.log_shows("id=halfway"));
  }
  ASSERT_TRUE(broker.log_shows("in the middle of a message (11 bytes of it received)")) << broker.log();
  EXPECT_NE(broker.log().find("dropped a participant"), std::string::npos);
  // "id=halfway" followed by a newline is how a clean "participant left" line would end; its
  // absence shows the close was logged as a drop.
  EXPECT_EQ(broker.log().find("id=halfway\n"), std::string::npos)
      << broker.log();  // as "participant left" logs it
}

TEST(Broker, AStalledHelloIsDroppedAfterTheStallTimeout) {
  // The stall timeout is set to 200 ms. The connection below never sends a hello.
  BrokerProcess broker(PELTO_BROKER_BIN, {}, true, {"--stall-timeout-ms", "200"});
  auto fd = connect_unix(broker.socket_path());
  ASSERT_TRUE(fd.has_value());
  ASSERT_TRUE(broker.log_shows("said no hello within 200 ms")) << broker.log();
  FrameReader reader;
  pollfd p{fd->get(), POLLIN, 0};
  // Up to 10 s for the broker's `dropped` frame to arrive.
  ASSERT_EQ(::poll(&p, 1, 10000), 1);
  auto room = reader.prepare(4096);
  ssize_t n = ::recv(fd->get(), room.data(), room.size(), 0);
  ASSERT_GT(n, 0);
  reader.commit(static_cast<size_t>(n));
  auto f = reader.next();
  ASSERT_TRUE(f && *f);
  auto e = decode(**f);
  ASSERT_TRUE(e);
  ASSERT_NE(std::get_if<Dropped>(&e->body), nullptr);
}

// Runs the broker binary with `args` to its end; its exit status and standard error.
std::pair<int, std::string> run_broker(const std::vector<std::string>& args) {
  std::string command = PELTO_BROKER_BIN;
  for (const auto& a : args) command += " '" + a + "'";
  command += " 2>&1";
  FILE* out = ::popen(command.c_str(), "r");
  std::string text;
  char buf[512];
  while (size_t n = std::fread(buf, 1, sizeof buf, out)) text.append(buf, n);
  int status = ::pclose(out);
  return {WIFEXITED(status) ? WEXITSTATUS(status) : -1, text};
}

TEST(Broker, ASecondBrokerDoesNotTakeOverALiveSocket) {
  BrokerProcess first(PELTO_BROKER_BIN);
  auto [status, output] = run_broker({"--socket", first.socket_path()});
  // The second broker exits with status 1, and the first keeps serving its room.
  EXPECT_EQ(status, 1);
  EXPECT_NE(output.find("a broker already answers on " + first.socket_path()), std::string::npos) << output;
  auto agent = join(first, wp(), Role::agent, "Vesk");
  auto app = join(first, wp(), Role::application, "wp");
  ASSERT_TRUE(agent.manager.send(DocumentRequest{}));
  EXPECT_TRUE(app.wait_for_kind<DocumentRequest>()) << app.failure;
}

TEST(Broker, AStaleSocketIsReplacedAndTheSocketGoesWithTheBroker) {
  for (int signal : {SIGTERM, SIGINT}) {
    char tmpl[] = "/tmp/pelto-stale-XXXXXX";
    std::string dir = ::mkdtemp(tmpl);
    std::string path = dir + "/room.sock";
    {  // a socket file nobody listens on any more
      // Binding and then closing the descriptor leaves a socket file that nobody listens on.
      UniqueFd s(::socket(AF_UNIX, SOCK_STREAM, 0));
      sockaddr_un addr{};
      addr.sun_family = AF_UNIX;
      // addr was zero-initialised, so the copied path stays terminated.
      std::memcpy(addr.sun_path, path.c_str(), path.size());
      ASSERT_EQ(::bind(s.get(), reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
    }
    ASSERT_TRUE(std::filesystem::exists(path));
    // with_socket false: the path goes in through options, and BrokerProcess neither adds its own
    // socket nor waits for it. The loop below does the waiting.
    BrokerProcess broker(PELTO_BROKER_BIN, {}, false, {"--socket", path});
    auto deadline = std::chrono::steady_clock::now() + testing::kPatience;
    while (!connect_unix(path) && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(connect_unix(path).has_value()) << broker.log();
    // For both SIGTERM and SIGINT, the broker exits with status 0 and removes its socket file.
    int status = broker.stop(signal);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << signal;
    EXPECT_FALSE(std::filesystem::exists(path)) << signal;
    std::filesystem::remove_all(dir);
  }
}

}  // namespace
}  // namespace pelto
