/*
 * Tests call open_room first. It connects the person, opens and joins the agent's connection,
 * builds the session record, registers surfaces once per fixture and sets run_ from the document's
 * first instruction. desk() then bundles the session, registry, store, pause recorder and clock
 * for each edit or plan. The block helpers reopen the document model on every call, so they show
 * the latest edits.
 */
#pragma once
// A room for the run tests: a real broker, a person's word processor that hears the agent's
// presence and changes, and the agent's session holding a real replica of a real document. The
// agent's pace is kept by a recorder instead of a sleep.
#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/agent/catalogue/tests/room.h"
#include "apps/agent/session/instruction.h"
#include "apps/agent/session/run.h"
#include "interfaces/collab/route.h"
#include "tools/broker/tests/broker_process.h"

namespace pelto::agent::testing {

using pelto::testing::BrokerProcess;
using pelto::testing::Scripted;

inline constexpr std::string_view kWp = "so.pelto.word-processor";
// A fixed room id shared by the person, the agent and any providers, so all of them meet in one
// room.
inline const collab::RoomId kRoom = *collab::parse_room("3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b");

class RunRoom : public ::testing::Test {
 protected:
  // The document the person wrote; its instruction paragraph is the run's.
  void open_room(std::string_view markdown, uint64_t pace_ms = 250) {
    auto person =
        Scripted::connect(broker_.socket_path(), collab::Route{std::string(kWp), kRoom, std::nullopt},
                          collab::Role::application, "wp");
    ASSERT_TRUE(person) << person.error().display();
    person_.emplace(std::move(*person));
    Settings s;
    s.app = std::string(kWp);
    s.name = "Vesk";
    s.endpoint = broker_.socket_path();
    s.room = kRoom;
    s.pace = duration_from_ms(pace_ms);
    auto c = wire::RoomConnection::open({s.app, s.name, s.endpoint, s.record, s.room});
    ASSERT_TRUE(c) << c.error().display();
    // Join must succeed before the session record is built around the connection.
    ASSERT_TRUE(c->join());
    // The session's own pause callback does nothing; desk() supplies the recorder that fills
    // pauses_.
    session_.emplace(SessionRecord{s,
                                   std::move(*c),
                                   catalogue::testing::kAgent,
                                   catalogue::testing::word_processor_replica(markdown),
                                   {},
                                   Clock::now(),
                                   std::nullopt,
                                   {},
                                   catalogue::testing::test_store(),
                                   {},
                                   [](std::chrono::nanoseconds) {},
                      std::nullopt});
    // Waiting for the agent's presence announcement ensures the person is in the room and will
    // hear later sends.
    ASSERT_TRUE(person_->wait_for_kind<collab::PresenceAnnounce>());
    // The registry outlives reopenings within one test, so surfaces are registered only once.
    if (registry_.operation_types().empty()) {
      ASSERT_TRUE(register_surfaces(registry_, catalogue::testing::test_store()));
    }
    auto instruction = find_instruction(blocks(), "Vesk");
    ASSERT_TRUE(instruction) << "the document holds no instruction";
    run_ = new_run(instruction->block_id, instruction->request);
  }

  // The pause callback appends to pauses_ instead of sleeping. clock_ is copied when the desk is
  // made, so a test must set clock_ before asking for a desk.
  RunDesk desk() {
    return RunDesk{*session_, registry_, catalogue::testing::test_store(),
                   [this](std::chrono::nanoseconds pause) { pauses_.push_back(pause); }, clock_};
  }

  std::vector<BlockView> blocks() {
    // Reopens the model on each call, so the views reflect the latest state of the replica.
    auto opened = open_model(*session_->document);
    EXPECT_TRUE(opened);
    std::vector<BlockView> views;
    for (const auto& b : (*opened)->snapshot().body().blocks) views.push_back({b.id, b.kind, b.text});
    return views;
  }
  std::vector<std::string> body_texts() {
    std::vector<std::string> texts;
    for (const auto& b : blocks()) texts.emplace_back(b.text);
    return texts;
  }
  const model::Block* block(std::string_view id) {
    auto opened = open_model(*session_->document);
    return opened ? (*opened)->snapshot().body().find(id) : nullptr;
  }

  // Waits until the person has heard everything the agent sent so far.
  void heard_everything() {
    // The mark goes out after everything else on the same connection, and flush waits up to five
    // seconds. Once the person sees the mark, earlier sends are taken to have arrived.
    session_->connection.send(collab::PresenceAnnounce{"mark"});
    ASSERT_TRUE(session_->connection.flush(std::chrono::milliseconds(5000)));
    ASSERT_TRUE(person_->wait_for([](const collab::CollabEvent& e) {
      const auto* announce = e.get<collab::PresenceAnnounce>();
      return announce && announce->room_text == "mark";
    }));
  }

  BrokerProcess broker_{PELTO_BROKER_BIN};
  std::optional<Scripted> person_;
  std::optional<SessionRecord> session_;
  actions::ActionRegistry registry_;
  RunRecord run_;
  std::vector<std::chrono::nanoseconds> pauses_;
  // The real clock by default; tests may swap in a faster one before calling desk().
  SessionClock clock_ = Clock::now;
};

}  // namespace pelto::agent::testing
