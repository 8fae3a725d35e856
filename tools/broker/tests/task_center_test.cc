// The task center: minting, bounds and cancellation on their own, then through a real broker process
// with scripted participants.
#include <gtest/gtest.h>

#include "interfaces/actions/context.h"
#include "tools/broker/task_center.h"
#include "tools/broker/tests/broker_process.h"

namespace pelto::broker {
namespace {

using namespace collab;
using pelto::testing::BrokerProcess;
using pelto::testing::Scripted;

// Two separate rooms; the tests use them to show that runs, bounds and cancellation are kept per
// room.
const RoomId kRoomA{0xA};
const RoomId kRoomB{0xB};

// Builds a mint for the agent "Vesk". An empty id and a lease of 0 stand for "let the center
// choose": with the defaults the first mint comes back as id "task-1" with lease 1.
TaskMint request(std::string title, std::string id = "", uint32_t lease = 0) {
  return TaskMint{"Vesk", std::move(id), std::move(title), lease, false};
}

TEST(TaskCenter, MintsAnEnvelopeTheAgentTakes) {
  TaskCenter center(8);
  // The arguments are the room, the agent's connection (2) and the minter's connection (1); find()
  // later reports all three on the run.
  auto first = center.mint(kRoomA, 2, 1, request("Tidy the album"));
  ASSERT_TRUE(first.has_value()) << first.error().display();
  EXPECT_EQ(first->version, 1);
  EXPECT_EQ(first->run_id, "run-1");
  EXPECT_EQ(first->id, "task-1");
  EXPECT_EQ(first->title, "Tidy the album");
  EXPECT_EQ(first->lease, 1u);
  EXPECT_FALSE(first->model_planning);
  // The run carries its action context as JSON text, and its group pairs the task id and title
  // with the kind "task".
  auto context = actions::ActionContext::from_json_text(first->action_context_json);
  ASSERT_TRUE(context.has_value());
  EXPECT_EQ(context->action_label, "Tidy the album");
  EXPECT_EQ(context->group, (actions::ActionGroup{"task-1", "Tidy the album", "task"}));

  // Run numbers count across the whole center, not per room, so this mint in another room is
  // "run-2". An explicit id and a lease of 128, the most accepted, are kept as given.
  auto second = center.mint(kRoomB, 2, 1, TaskMint{"Vesk", "rename-7", "Rename", 128, true});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->run_id, "run-2");
  EXPECT_EQ(second->id, "rename-7");
  EXPECT_EQ(second->lease, 128u);
  EXPECT_TRUE(second->model_planning);
  EXPECT_EQ(actions::ActionContext::from_json_text(second->action_context_json)->group,
            (actions::ActionGroup{"rename-7", "Rename", "task"}));
  const MintedRun* run = center.find("run-2");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->room, kRoomB);
  EXPECT_EQ(run->agent, 2u);
  EXPECT_EQ(run->minter, 1u);
}

TEST(TaskCenter, RefusesWhatAnAgentWouldRefuse) {
  struct Case {
    TaskMint mint;
    std::string refusal;  // empty: minted
  };
  // Each limit is tried at its maximum and one past it. A blank id is refused, but an empty one is
  // not, since empty means a generated id; a title of only spaces counts as no title.
  const Case cases[] = {
      {request("t", std::string(256, 'i')), ""},
      {request("t", std::string(257, 'i')), "a task id of 257 bytes is over the 256 allowed"},
      {request("t", " \t "), "a task id must not be blank"},
      {request(std::string(4096, 't')), ""},
      {request(std::string(4097, 't')), "a task title of 4097 bytes is over the 4096 allowed"},
      {request("   "), "a task needs a title"},
      {request(""), "a task needs a title"},
      {request("t", "", 128), ""},
      {request("t", "", 129), "a lease of 129 is over the 128 allowed"},
  };
  for (const auto& c : cases) {
    // Each case gets a fresh center, so a refusal can be checked to leave the room with no runs at
    // all.
    TaskCenter center(8);
    auto run = center.mint(kRoomA, 2, 1, c.mint);
    if (c.refusal.empty()) {
      // gtest evaluates the streamed message only when the check fails, so error() is reached only
      // when there is no value.
      EXPECT_TRUE(run.has_value()) << c.mint.title.size() << " " << run.error().display();
    } else {
      ASSERT_FALSE(run.has_value()) << c.refusal;
      EXPECT_TRUE(run.error().is_refused());
      EXPECT_EQ(run.error().message(), c.refusal);
      EXPECT_EQ(center.runs_in(kRoomA), 0u);
    }
  }
}

TEST(TaskCenter, ARoomKeepsABoundedNumberOfRunsForgettingTheOldestEndedFirst) {
  // Capacity is three runs per room. Trace: run-1 to run-3 fill kRoomA, and the fourth mint is
  // refused without using a number, so kRoomB's mint becomes run-4.
  TaskCenter center(3);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(center.mint(kRoomA, 2, 1, request("t")).has_value());
  auto fourth = center.mint(kRoomA, 2, 1, request("t"));
  ASSERT_FALSE(fourth.has_value());
  EXPECT_EQ(fourth.error().message(), "this room has 3 task runs in progress, as many as it may");
  EXPECT_TRUE(center.mint(kRoomB, 2, 1, request("t")).has_value());  // run-4, another room

  center.record_status({"run-3", TaskStatus::working, "Reviewing"});
  // A working status does not end a run, so the room stays full.
  EXPECT_FALSE(center.mint(kRoomA, 2, 1, request("t")).has_value());  // nothing ended yet
  center.record_status({"run-3", TaskStatus::completed, "Completed 1 broker-approved action(s)"});
  center.record_status({"run-2", TaskStatus::failed, "no"});
  // Both run-2 and run-3 have now ended. run-2 is the one dropped even though it ended after
  // run-3, so "oldest" goes by minting order. That leaves run-1, run-3 and run-5.
  auto fifth = center.mint(kRoomA, 2, 1, request("t"));
  ASSERT_TRUE(fifth.has_value());
  EXPECT_EQ(fifth->run_id, "run-5");
  EXPECT_EQ(center.runs_in(kRoomA), 3u);
  EXPECT_EQ(center.find("run-2"), nullptr);  // the oldest that ended
  ASSERT_NE(center.find("run-3"), nullptr);
  EXPECT_EQ(center.find("run-3")->ended, TaskStatus::completed);
}

TEST(TaskCenter, CancelsOpenRunsOfItsRoomOnly) {
  TaskCenter center(8);
  ASSERT_TRUE(center.mint(kRoomA, 2, 1, request("t")).has_value());
  ASSERT_TRUE(center.mint(kRoomA, 2, 1, request("t")).has_value());
  center.record_status({"run-2", TaskStatus::cancelled, "Cancelled before planning"});

  // An unknown run and another room's run get the same error text.
  auto unknown = center.cancel(kRoomA, "run-9");
  ASSERT_FALSE(unknown.has_value());
  EXPECT_EQ(unknown.error().message(), "no task run run-9 in this room");
  auto elsewhere = center.cancel(kRoomB, "run-1");
  ASSERT_FALSE(elsewhere.has_value());
  EXPECT_EQ(elsewhere.error().message(), "no task run run-1 in this room");
  EXPECT_FALSE(center.find("run-1")->cancelled);

  // cancel yields true when it marked an open run as cancelled and false for a run that had
  // already ended, leaving its flag unset.
  EXPECT_EQ(center.cancel(kRoomA, "run-1"), true);
  EXPECT_TRUE(center.find("run-1")->cancelled);
  EXPECT_EQ(center.cancel(kRoomA, "run-2"), false);  // it had ended
  EXPECT_FALSE(center.find("run-2")->cancelled);

  auto long_id = center.cancel(kRoomA, std::string(65, 'r'));
  ASSERT_FALSE(long_id.has_value());
  // An id longer than 64 bytes is echoed through shown(): 64 bytes followed by an ellipsis.
  EXPECT_EQ(long_id.error().message(), "no task run " + std::string(64, 'r') + "… in this room");
}

TEST(TaskCenter, AnAgentLeavingEndsItsOpenRunsAndRunsNobodyIsLeftForAreForgotten) {
  TaskCenter center(8);
  // The agent and minter connection numbers are chosen so that each run loses a different party in
  // the steps below.
  ASSERT_TRUE(center.mint(kRoomA, 2, 1, request("t")).has_value());  // run-1: agent 2, minter 1
  ASSERT_TRUE(center.mint(kRoomA, 2, 3, request("t")).has_value());  // run-2: agent 2, minter 3
  ASSERT_TRUE(center.mint(kRoomA, 4, 1, request("t")).has_value());  // run-3: agent 4
  center.record_status({"run-2", TaskStatus::completed, "done"});

  // Agent 2 leaving fails its open run-1 and returns it. run-2 had already completed, so it is
  // neither returned nor changed.
  auto ended = center.participant_left(2);
  ASSERT_EQ(ended.size(), 1u);
  EXPECT_EQ(ended[0].run_id, "run-1");
  EXPECT_EQ(center.find("run-1")->ended, TaskStatus::failed);
  EXPECT_EQ(center.find("run-2")->ended, TaskStatus::completed);

  // Connection 1 is no run's agent, so nothing is failed. A run is forgotten only once both its
  // agent and its minter are gone.
  EXPECT_TRUE(center.participant_left(1).empty());
  EXPECT_EQ(center.find("run-1"), nullptr);  // its agent and its minter are gone
  ASSERT_NE(center.find("run-2"), nullptr);  // its minter stays
  ASSERT_NE(center.find("run-3"), nullptr);  // its agent stays
}

TEST(TaskCenter, CutsTextsOnCharacterBoundaries) {
  EXPECT_EQ(cut_to_bytes("abc", 3), "abc");
  EXPECT_EQ(cut_to_bytes("abcd", 3), "abc");
  // The cut backs off to the last whole UTF-8 character instead of splitting a multi-byte one.
  EXPECT_EQ(cut_to_bytes("ab\xc3\xa9", 3), "ab");  // é is two bytes
  EXPECT_EQ(cut_to_bytes("ab\xc3\xa9", 4), "ab\xc3\xa9");
  EXPECT_EQ(shown(std::string(64, 'x')), std::string(64, 'x'));
  // shown() adds the ellipsis only when it actually cut something.
  EXPECT_EQ(shown(std::string(65, 'x')), std::string(64, 'x') + "…");
}

// ---- through a real broker ------------------------------------------------------------------

const RoomId kRoom{0x11, 0x22};
// Route for the word-processor app in kRoom; join() reuses its app name with other rooms.
const Route kWp{"so.pelto.word-processor", kRoom, std::nullopt};

// Connects a scripted participant with the given role and id, then checks that the broker's log
// names its connection id together with a room.
Scripted join(const BrokerProcess& broker, Role role, std::string id, RoomId room = kRoom) {
  auto p = Scripted::connect(broker.socket_path(), Route{kWp.app, room, std::nullopt}, role, std::move(id));
  EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().display());
  EXPECT_TRUE(broker.log_shows(fmt::format("id={} room=", p->manager.connection_id()))) << broker.log();
  return std::move(*p);
}

template <class T>
std::optional<T> next(Scripted& p, const std::function<bool(const T&)>& pred = [](const T&) { return true; }) {
  auto e = p.wait_for([&](const CollabEvent& e) {
    auto* m = e.get<T>();
    return m && pred(*m);
  });
  if (!e) return std::nullopt;
  return *e->template get<T>();
}

// The reason given by the next Refused whose kind matches, such as "taskMint".
std::optional<std::string> refusal_of(Scripted& p, const std::string& kind) {
  auto r = next<Refused>(p, [&](const Refused& r) { return r.kind == kind; });
  if (!r) return std::nullopt;
  return r->reason;
}

// Waits until `p` has seen `marker` from `from`: what was sent to `p` before it has arrived.
void sync(Scripted& from, Scripted& p, const std::string& marker) {
  // The marker is sent as presence so that the broker relays it to the other participants.
  ASSERT_TRUE(from.manager.send(PresenceAnnounce{marker}).has_value());
  ASSERT_TRUE(next<PresenceAnnounce>(p, [&](const PresenceAnnounce& a) { return a.room_text == marker; }));
}

class TaskRoom : public ::testing::Test {
 protected:
  // Each test starts its own broker process. broker_ is declared before the participants, so it is
  // built first and each join finds the socket. All four participants join kRoom.
  TaskRoom()
      : broker_(PELTO_BROKER_BIN),
        agent_(join(broker_, Role::agent, "Vesk")),
        desk_(join(broker_, Role::host, "desk")),
        other_host_(join(broker_, Role::host, "other-desk")),
        person_(join(broker_, Role::person, "Ada")) {}

  // Mints a run for Vesk from the desk; its run id.
  std::string mint(const std::string& title) {
    // The empty id and lease 0 leave both for the broker to fill in.
    EXPECT_TRUE(desk_.manager.send(TaskMint{"Vesk", "", title, 0, false}).has_value());
    auto minted = next<TaskMinted>(desk_);
    EXPECT_TRUE(minted.has_value()) << desk_.failure;
    // Returning an empty id makes the caller's ASSERT_EQ on the run id fail.
    return minted ? minted->run_id : "";
  }

  BrokerProcess broker_;
  Scripted agent_, desk_, other_host_, person_;
};

TEST_F(TaskRoom, AMintedRunGoesToItsAgentOnlyAndItsStatusesToItsMinterInOrder) {
  ASSERT_EQ(mint("Tidy the album"), "run-1");
  auto run = next<TaskRun>(agent_);
  ASSERT_TRUE(run) << agent_.failure;
  EXPECT_EQ(run->run_id, "run-1");
  EXPECT_EQ(run->title, "Tidy the album");
  // The agent sees the run as sent by the minter's connection.
  EXPECT_EQ(agent_.first<TaskRun>()->sender->connection_id, "desk");

  const TaskRunStatus statuses[] = {
      {"run-1", TaskStatus::accepted, ""},
      {"run-1", TaskStatus::working, "Reviewing the permission-filtered action catalogue"},
      {"run-1", TaskStatus::completed, "Completed 1 broker-approved action(s)"},
  };
  // All three statuses are sent before any is read, so the loop below checks the delivery order.
  for (const auto& s : statuses) ASSERT_TRUE(agent_.manager.send(s).has_value());
  for (const auto& s : statuses) {
    auto got = next<TaskRunStatus>(desk_);
    ASSERT_TRUE(got) << desk_.failure;
    EXPECT_EQ(*got, s);
  }
  // These syncs ensure that anything misrouted would already have arrived before the counts are
  // taken.
  sync(agent_, other_host_, "after the statuses");
  sync(agent_, person_, "after the statuses");
  EXPECT_EQ(other_host_.count<TaskRun>() + person_.count<TaskRun>(), 0u);
  EXPECT_EQ(other_host_.count<TaskRunStatus>() + person_.count<TaskRunStatus>(), 0u);
  // The log gives the status both as a number and as a name.
  EXPECT_TRUE(broker_.log_shows("task run status run_id=run-1 status=2 name=completed")) << broker_.log();

  // The run has ended: a cancel is answered, and changes nothing.
  ASSERT_TRUE(other_host_.manager.send(TaskCancel{"run-1"}).has_value());
  // For a run that has ended, the cancel is still answered, with false.
  EXPECT_EQ(next<CancellationStatus>(other_host_), (CancellationStatus{"run-1", false}));
}

TEST_F(TaskRoom, CancellationIsRecordedAndAnsweredToTheAgentByTheBroker) {
  ASSERT_EQ(mint("Tidy"), "run-1");
  ASSERT_TRUE(agent_.manager.send(CancellationQuery{"run-1"}).has_value());
  // Before any cancel, the broker itself answers the agent's query with false.
  EXPECT_EQ(next<CancellationStatus>(agent_), (CancellationStatus{"run-1", false}));

  ASSERT_TRUE(other_host_.manager.send(TaskCancel{"run-1"}).has_value());
  EXPECT_EQ(next<CancellationStatus>(other_host_), (CancellationStatus{"run-1", true}));
  ASSERT_TRUE(agent_.manager.send(CancellationQuery{"run-1"}).has_value());
  EXPECT_EQ(next<CancellationStatus>(agent_), (CancellationStatus{"run-1", true}));
  // The broker answered: no host was asked.
  sync(agent_, desk_, "after the queries");
  // The desk, as minter, would have received a relayed query; a count of zero shows the broker
  // kept it.
  EXPECT_EQ(desk_.count<CancellationQuery>(), 0u);

  ASSERT_TRUE(other_host_.manager.send(TaskCancel{"run-9"}).has_value());
  EXPECT_EQ(refusal_of(other_host_, "taskCancel"), "no task run run-9 in this room");
  ASSERT_TRUE(person_.manager.send(TaskCancel{"run-1"}).has_value());
  EXPECT_EQ(refusal_of(person_, "taskCancel"), "only a host cancels task runs");
}

TEST_F(TaskRoom, MintsAreRefusedForUnknownAgentsAndFromNonHosts) {
  ASSERT_TRUE(desk_.manager.send(TaskMint{"Nobody", "", "Tidy", 0, false}).has_value());
  EXPECT_EQ(refusal_of(desk_, "taskMint"), "no agent Nobody in this room");
  ASSERT_TRUE(desk_.manager.send(TaskMint{"Ada", "", "Tidy", 0, false}).has_value());  // a person
  // A participant that is not an agent is refused with the same text as one that is not present at
  // all.
  EXPECT_EQ(refusal_of(desk_, "taskMint"), "no agent Ada in this room");
  ASSERT_TRUE(desk_.manager.send(TaskMint{"Vesk", "", "Tidy", 129, false}).has_value());
  // The broker applies the same lease bound as the center.
  EXPECT_EQ(refusal_of(desk_, "taskMint"), "a lease of 129 is over the 128 allowed");
  ASSERT_TRUE(person_.manager.send(TaskMint{"Vesk", "", "Tidy", 0, false}).has_value());
  EXPECT_EQ(refusal_of(person_, "taskMint"), "only a host mints task runs");
  ASSERT_TRUE(person_.manager.send(TaskMinted{"run-1", "x"}).has_value());
  EXPECT_EQ(refusal_of(person_, "taskMinted"), "only the broker sends this");

  // An agent of another room is not this room's.
  auto elsewhere = join(broker_, Role::agent, "Far", RoomId{0x99});
  ASSERT_TRUE(desk_.manager.send(TaskMint{"Far", "", "Tidy", 0, false}).has_value());
  EXPECT_EQ(refusal_of(desk_, "taskMint"), "no agent Far in this room");
  sync(desk_, agent_, "after the refusals");
  EXPECT_EQ(agent_.count<TaskRun>(), 0u);
}

TEST_F(TaskRoom, OnlyItsAgentReportsOnAMintedRun) {
  ASSERT_EQ(mint("Tidy"), "run-1");
  auto impostor = join(broker_, Role::agent, "Impostor");
  ASSERT_TRUE(impostor.manager.send(TaskRunStatus{"run-1", TaskStatus::completed, "done"}).has_value());
  // Only the run's own agent may report status on a broker-minted run, even when the sender is
  // another agent in the same room.
  EXPECT_EQ(refusal_of(impostor, "taskRunStatus"), "task run run-1 was minted for another participant");
  ASSERT_TRUE(agent_.manager.send(TaskRun{1, "run-1", "t", "t", 1, false, "{}"}).has_value());
  // The agent may not send a TaskRun under an id the broker minted.
  EXPECT_EQ(refusal_of(agent_, "taskRun"), "the broker answers for task run run-1");
  sync(agent_, desk_, "after the impostor");
  EXPECT_EQ(desk_.count<TaskRunStatus>(), 0u);
}

TEST_F(TaskRoom, RunsTheBrokerDidNotMintAreRelayedAsBefore) {
  // The id "own-1" is not one the broker minted, so the TaskRun goes straight to the agent.
  ASSERT_TRUE(desk_.manager.send(TaskRun{1, "own-1", "t", "Tidy", 1, false, "{}"}).has_value());
  EXPECT_TRUE(next<TaskRun>(agent_));
  ASSERT_TRUE(agent_.manager.send(CancellationQuery{"own-1"}).has_value());
  // For such runs the query is relayed to every host, unlike the broker-answered queries above.
  EXPECT_TRUE(next<CancellationQuery>(desk_));
  EXPECT_TRUE(next<CancellationQuery>(other_host_));
}

TEST_F(TaskRoom, AnAgentLeavingFailsItsOpenRunForTheMinter) {
  ASSERT_EQ(mint("Tidy"), "run-1");
  ASSERT_TRUE(next<TaskRun>(agent_));
  // Replacing the manager with a person's connection leaves Vesk's run open with no agent.
  agent_.manager = std::move(join(broker_, Role::person, "stand-in").manager);  // closes Vesk's connection
  EXPECT_EQ(next<TaskRunStatus>(desk_),
            (TaskRunStatus{"run-1", TaskStatus::failed, "the agent Vesk left the room before the run ended"}));
}

TEST_F(TaskRoom, StatusTextsAreRelayedUpTo64KiB) {
  ASSERT_EQ(mint("Tidy"), "run-1");
  // fits is exactly 64 KiB; over is one byte more.
  std::string fits(65536, 'a'), over(65537, 'b');
  ASSERT_TRUE(agent_.manager.send(TaskRunStatus{"run-1", TaskStatus::working, fits}).has_value());
  ASSERT_TRUE(agent_.manager.send(TaskRunStatus{"run-1", TaskStatus::failed, over}).has_value());
  auto first = next<TaskRunStatus>(desk_);
  ASSERT_TRUE(first);
  EXPECT_EQ(first->text, fits);
  auto second = next<TaskRunStatus>(desk_);
  ASSERT_TRUE(second);
  // The longer text arrives cut to 65536 bytes with its status kept, rather than being refused.
  EXPECT_EQ(second->text, std::string(65536, 'b'));
  EXPECT_EQ(second->status, TaskStatus::failed);
}

}  // namespace
}  // namespace pelto::broker
