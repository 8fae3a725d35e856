// Task runs with every part real: the broker's task center mints a run with `pelto-room task`, the
// agent in task-run mode plans it against what `pelto-room provide` publishes, performs the action
// through the broker and reports each status back to the minter.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/base/subprocess.h"
#include "tools/room/tests/child.h"
#include "tools/room/tests/room_fixture.h"

namespace pelto::room {
namespace {

using testing::Child;

constexpr const char* kWorkspace = "5d6e7f80-91a2-4b3c-8d4e-5f6a7b8c9d0e";

class TaskRunsWithTheAgent : public testing::BrokerRoom {
 protected:
  void SetUp() override {
    BrokerRoom::SetUp();
    start_broker();
  }
  // The archive operation, answered as told; the agent, ready for runs once it said so. Those of
  // an earlier case leave first, so one operation and one agent are in the room.
  void start_room(const std::string& answer) {
    if (agent_) agent_->stop();
    if (provider_) provider_->stop();
    Child& provider = start({PELTO_ROOM_BIN, "provide", "--socket", socket_, "--workspace", kWorkspace, "--resource",
                             "files.report:q3", "--action", "archive", "--label", "Archive quarterly report",
                             "--answer", answer});
    ASSERT_TRUE(provider.wait_for_err("providing an operation")) << provider.err();
    provider_ = &provider;
    const size_t joined_from = broker_->err().size();
    Child& agent = start({PELTO_AGENT_BIN, "--task-runs", "--workspace", kWorkspace, "--name", "Vesk",
                          "--endpoint", socket_, "--no-model"});
    ASSERT_TRUE(agent.wait_for_err("waiting for broker-addressed task runs agent=Vesk")) << agent.err();
    // The task center mints only for an agent in the room: wait until the broker has it there.
    ASSERT_TRUE(broker_->wait_for_err(" id=Vesk ", std::chrono::seconds(10), joined_from)) << broker_->err();
    agent_ = &agent;
  }
  std::vector<std::string> task_argv(const std::string& title, std::vector<std::string> extra = {}) {
    std::vector<std::string> argv = {PELTO_ROOM_BIN, "task",   "--socket", socket_, "--workspace",
                                     kWorkspace,     "--agent", "Vesk",    "--title", title};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return argv;
  }
  Child* provider_ = nullptr;
  Child* agent_ = nullptr;
};

TEST_F(TaskRunsWithTheAgent, EndsAsTheActionEnds) {
  struct Case {
    const char* answer;
    const char* title;
    std::vector<std::string> extra;
    int status;
    std::string last;
  } cases[] = {
      {"complete", "Archive the quarterly report", {}, 0, "status 2 completed Completed 1 broker-approved action(s)\n"},
      {"fail", "Archive the quarterly report", {}, 1, "status 3 failed "},
      {"complete", "Fly to the moon", {}, 1,
       "status 3 failed Rules-only planner could not choose an action: Nothing\n"},
      // Model planning asked for, with the model switched off: the rules decide.
      {"complete", "Archive the quarterly report", {"--model"}, 0,
       "status 2 completed Completed 1 broker-approved action(s)\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.answer) + " / " + c.title);
    start_room(c.answer);
    auto run = run_capture(task_argv(c.title, c.extra), env_);
    ASSERT_TRUE(run.has_value());
    EXPECT_EQ(run->status, c.status) << run->out << run->err;
    EXPECT_TRUE(run->out.starts_with("run run-")) << run->out;
    EXPECT_NE(run->out.find("status 0 accepted\nstatus 1 working Reviewing the permission-filtered action catalogue\n"),
              std::string::npos)
        << run->out;
    auto last = run->out.rfind("status ");
    ASSERT_NE(last, std::string::npos) << run->out;
    EXPECT_TRUE(run->out.substr(last).starts_with(c.last)) << run->out;
    if (c.extra.empty()) continue;
    EXPECT_TRUE(agent_->wait_for_err("model unavailable; using rules-only task planning reason=\"switched off\""))
        << agent_->err();
  }
}

// A run cancelled while its action runs: the agent asks the performer to cancel, and the run ends
// cancelled once the action does.
TEST_F(TaskRunsWithTheAgent, CancelledWhileTheActionRuns) {
  start_room("never");
  Child& task = start(task_argv("Archive the quarterly report"));
  ASSERT_TRUE(task.wait_for_out("status 1 working Running 1/1 · Archive quarterly report\n")) << task.out();
  ASSERT_TRUE(provider_->wait_for_out("request ")) << provider_->out();
  auto cancel = run_capture({PELTO_ROOM_BIN, "cancel", "--socket", socket_, "--workspace", kWorkspace, "run-1"}, env_);
  ASSERT_TRUE(cancel.has_value());
  EXPECT_EQ(cancel->status, 0) << cancel->err;
  EXPECT_EQ(cancel->out, "cancelled run-1\n");
  EXPECT_TRUE(provider_->wait_for_out("cancel ")) << provider_->out();
  EXPECT_TRUE(task.wait_for_out("status 4 cancelled Cancelled while an action was running\n")) << task.out();
  auto status = task.wait(std::chrono::seconds(10));
  ASSERT_TRUE(status.has_value());
  EXPECT_EQ(*status, 1);
}

}  // namespace
}  // namespace pelto::room
