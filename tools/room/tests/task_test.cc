// `pelto-room task` and `pelto-room cancel` as real processes against a real broker, with a scripted
// agent over the real collaboration client.
#include <gtest/gtest.h>

#include "interfaces/base/subprocess.h"
#include "interfaces/collab/route.h"
#include "tools/broker/tests/broker_process.h"
#include "tools/room/participant.h"
#include "tools/room/tests/room_fixture.h"

namespace pelto::room {
namespace {

using namespace collab;
using std::chrono::milliseconds;
using testing::Child;
using Agent = pelto::testing::Scripted;

// The room the scripted agent and every task command join.
constexpr const char* kWorkspace = "3c9d2b1e-7f4a-4e8b-9a6c-5d4e3f2a1b0c";

// Each test starts a broker and connects a scripted agent in this process to the room's default
// route. The agent's id must appear in the broker's log before SetUp returns, since minting is
// refused when the named agent is not in the room.
class Tasks : public testing::BrokerRoom {
 protected:
  void SetUp() override {
    BrokerRoom::SetUp();
    start_broker();
    auto agent = Agent::connect(socket_, Route{std::string(kDefaultApp), *parse_room(kWorkspace), std::nullopt},
                                Role::agent, "Vesk");
    ASSERT_TRUE(agent.has_value()) << agent.error().display();
    agent_.emplace(std::move(*agent));
    ASSERT_TRUE(broker_->wait_for_err("id=Vesk room=")) << broker_->err();
  }

  // The argv is the subcommand, the broker socket and the room, then the given arguments.
  std::vector<std::string> command(const char* name, std::vector<std::string> args) {
    std::vector<std::string> argv = {PELTO_ROOM_BIN, name, "--socket", socket_, "--workspace", kWorkspace};
    argv.insert(argv.end(), args.begin(), args.end());
    return argv;
  }
  // task runs as a background child so that the test can act as the agent while task follows the
  // run; cancel runs to completion.
  Child& start_task(std::vector<std::string> args) { return start(command("task", std::move(args))); }
  ProcessOutput cancel(const std::string& run) {
    auto r = run_capture(command("cancel", {run}), env_);
    EXPECT_TRUE(r.has_value());
    return r.value_or(ProcessOutput{});
  }

  // The run the agent was sent.
  std::optional<TaskRun> received_run() {
    // Waits for the next TaskRun to reach the scripted agent; nothing if none arrives.
    auto e = agent_->wait_for_kind<TaskRun>();
    if (!e) return std::nullopt;
    return *e->get<TaskRun>();
  }
  // Sends a status for the run as the agent would; the text defaults to empty.
  void report(const std::string& run, TaskStatus status, std::string text = "") {
    ASSERT_TRUE(agent_->manager.send(TaskRunStatus{run, status, std::move(text)}).has_value());
  }

  std::optional<Agent> agent_;
};

TEST_F(Tasks, PrintsEachStatusInOrderAndEndsByTheRunsOutcome) {
  struct Case {
    TaskStatus last;
    std::string text;
    std::string printed;
    int status;
  };
  const Case cases[] = {
      {TaskStatus::completed, "Completed 1 broker-approved action(s)",
       "status 2 completed Completed 1 broker-approved action(s)\n", 0},
      {TaskStatus::failed, "Rules-only planner could not choose an action:\nnothing\tmatched \\ here",
       "status 3 failed Rules-only planner could not choose an action:\\nnothing\\tmatched \\\\ here\n", 1},
      {TaskStatus::cancelled, "Cancelled before planning", "status 4 cancelled Cancelled before planning\n", 1},
  };
  // Runs are numbered per room: the n-th minted run is run-n, with default id task-n, as the first
  // printed line shows.
  int n = 0;
  for (const auto& c : cases) {
    ++n;
    const std::string run_id = "run-" + std::to_string(n);
    Child& task = start_task({"--agent", "Vesk", "--title", "Tidy the album", "--timeout-ms", "20000"});
    auto run = received_run();
    ASSERT_TRUE(run) << agent_->failure << task.err();
    EXPECT_EQ(run->run_id, run_id);
    EXPECT_EQ(run->title, "Tidy the album");
    // Without --lease or --model, the run carries lease 1 and model planning off.
    EXPECT_EQ(run->lease, 1u);
    EXPECT_FALSE(run->model_planning);
    report(run_id, TaskStatus::accepted);
    report(run_id, TaskStatus::working, "Reviewing the permission-filtered action catalogue");
    report(run_id, TaskStatus::working, "Running 1/1 · Rename album");
    report(run_id, c.last, c.text);
    // The exit status follows the last status: 0 after completed, 1 after failed or cancelled.
    EXPECT_EQ(task.wait(milliseconds(10'000)), c.status) << task.err();
    EXPECT_EQ(task.out(), "run " + run_id + " task-" + std::to_string(n) +
                              "\n"
                              "status 0 accepted\n"
                              "status 1 working Reviewing the permission-filtered action catalogue\n"
                              "status 1 working Running 1/1 · Rename album\n" +
                              c.printed);
  }
}

TEST_F(Tasks, MintsWithTheGivenIdLeaseAndModelFlag) {
  Child& task = start_task({"--agent", "Vesk", "--title", "Rename", "--id", "rename-7", "--lease", "128", "--model"});
  auto run = received_run();
  ASSERT_TRUE(run) << task.err();
  EXPECT_EQ(run->id, "rename-7");
  EXPECT_EQ(run->lease, 128u);
  EXPECT_TRUE(run->model_planning);
  EXPECT_TRUE(task.wait_for_out("run run-1 rename-7\n")) << task.out();
}

TEST_F(Tasks, CancelIsRecordedAndAnsweredToTheAgent) {
  Child& task = start_task({"--agent", "Vesk", "--title", "Tidy"});
  ASSERT_TRUE(received_run());
  report("run-1", TaskStatus::accepted);
  ASSERT_TRUE(task.wait_for_out("status 0 accepted\n")) << task.err();

  // Cancelling a run that is still going prints "cancelled", and the broker then answers the
  // agent's CancellationQuery for that run with true.
  auto cancelled = cancel("run-1");
  EXPECT_EQ(cancelled.status, 0) << cancelled.err;
  EXPECT_EQ(cancelled.out, "cancelled run-1\n");
  ASSERT_TRUE(agent_->manager.send(CancellationQuery{"run-1"}).has_value());
  auto answer = agent_->wait_for_kind<CancellationStatus>();
  ASSERT_TRUE(answer);
  EXPECT_EQ(*answer->get<CancellationStatus>(), (CancellationStatus{"run-1", true}));

  // Cancel only records the request. The run ends once the agent reports cancelled, and task exits
  // 1.
  report("run-1", TaskStatus::cancelled, "Cancelled before planning");
  EXPECT_EQ(task.wait(milliseconds(10'000)), 1);
  EXPECT_EQ(task.out(), "run run-1 task-1\nstatus 0 accepted\nstatus 4 cancelled Cancelled before planning\n");

  // A second cancel of the ended run still succeeds, printing "ended". An unknown id fails with
  // status 1 and the broker's refusal on stderr.
  auto again = cancel("run-1");
  EXPECT_EQ(again.status, 0) << again.err;
  EXPECT_EQ(again.out, "ended run-1\n");
  auto unknown = cancel("run-9");
  EXPECT_EQ(unknown.status, 1);
  EXPECT_EQ(unknown.out, "");
  EXPECT_EQ(unknown.err, "Error: cancel the run run-9: the broker refused: no task run run-9 in this room\n");
}

TEST_F(Tasks, FailsClearlyWithoutTheAgentOrAnEnd) {
  // No agent has that name, so the broker refuses to mint and nothing reaches stdout.
  auto nobody = run_capture(command("task", {"--agent", "Nobody", "--title", "Tidy"}), env_);
  ASSERT_TRUE(nobody.has_value());
  EXPECT_EQ(nobody->status, 1);
  EXPECT_EQ(nobody->out, "");
  EXPECT_EQ(nobody->err, "Error: mint a task run: the broker refused: no agent Nobody in this room\n");

  // The agent takes the run and never reports on it.
  Child& silent = start_task({"--agent", "Vesk", "--title", "Tidy", "--timeout-ms", "300"});
  EXPECT_EQ(silent.wait(milliseconds(10'000)), 1);
  EXPECT_EQ(silent.out(), "run run-1 task-1\n");
  EXPECT_TRUE(silent.err().ends_with("Error: follow the task run: the run run-1 did not end within 300 ms\n"))
      << silent.err();

  // The agent leaves in the middle of a run.
  Child& left = start_task({"--agent", "Vesk", "--title", "Tidy"});
  // This is run-2, because the refused mint above took no number and the silent run was run-1.
  ASSERT_TRUE(left.wait_for_out("run run-2 task-2\n")) << left.err();
  // Resetting agent_ destroys the scripted agent mid-run. Task then prints a failed status naming
  // the agent and exits 1.
  agent_.reset();
  EXPECT_EQ(left.wait(milliseconds(10'000)), 1);
  EXPECT_EQ(left.out(), "run run-2 task-2\nstatus 3 failed the agent Vesk left the room before the run ended\n");

  // Usage errors exit 2: a missing --agent or --title, and a lease of 0 or 129. A lease of 128 is
  // accepted in the test above.
  const std::pair<std::vector<std::string>, const char*> usage[] = {
      {{"--title", "Tidy"}, "--agent"},
      {{"--agent", "Vesk"}, "--title"},
      {{"--agent", "Vesk", "--title", "Tidy", "--lease", "129"}, "--lease"},
      {{"--agent", "Vesk", "--title", "Tidy", "--lease", "0"}, "--lease"},
  };
  for (const auto& [args, says] : usage) {
    auto r = run_capture(command("task", args), env_);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 2) << says;
    EXPECT_NE(r->err.find(says), std::string::npos) << r->err;
  }
}

}  // namespace
}  // namespace pelto::room
