// The agent process in --task-runs mode over a real broker: a scripted Task Center mints a run,
// a scripted files application publishes the one action and performs it.
#include <filesystem>
#include <thread>
#include <unistd.h>

#include <gtest/gtest.h>

#include "interfaces/actions/descriptor_json.h"
#include "interfaces/collab/route.h"
#include "tools/broker/tests/broker_process.h"
#include "tools/room/tests/child.h"

namespace pelto::agent {
namespace {

using pelto::room::testing::Child;
using pelto::testing::BrokerProcess;
using pelto::testing::Scripted;
using namespace std::chrono_literals;

constexpr const char* kRoomText = "3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b";

// The room text is a fixed valid room id, so the parse result is dereferenced unchecked; the third
// member of the route is left empty.
collab::Route route(std::string app) {
  return {std::move(app), *collab::parse_room(kRoomText), std::nullopt};
}

TEST(TaskRunsProcess, CarriesOutAMintedRunAndReportsEachStatus) {
  BrokerProcess broker(PELTO_BROKER_BIN);
  // A fresh, empty folder used as the agent's XDG_CONFIG_HOME, so no provider file is found.
  char tmpl[] = "/tmp/pelto-e2e-XXXXXX";
  const std::string dir = ::mkdtemp(tmpl);

  auto center =
      Scripted::connect(broker.socket_path(), route("so.pelto.task-center"), collab::Role::host, "center");
  ASSERT_TRUE(center) << center.error().display();
  auto files =
      Scripted::connect(broker.socket_path(), route("so.pelto.files"), collab::Role::application, "files");
  ASSERT_TRUE(files) << files.error().display();
  // The one action the files application offers; its descriptor travels as JSON inside the
  // catalogue entry.
  actions::OperationDescriptor open;
  open.resource_id = "app.files";
  open.resource_label = "Files";
  open.action_id = "open";
  open.action_label = "Open files";
  ASSERT_TRUE(files->manager.send(collab::CataloguePublish{
      {{"", "so.pelto.files", open.resource_id, open.action_id, actions::descriptor_to_json(open).dump()}}}));

  // --no-model switches the model off, which the last log check depends on; PELTO_SVC_COLLAB_FD is
  // set empty.
  auto agent = Child::start({PELTO_AGENT_BIN, "--workspace", kRoomText, "--endpoint", broker.socket_path(),
                             "--task-runs", "--no-model"},
                            {"XDG_CONFIG_HOME=" + dir, "PELTO_SVC_COLLAB_FD="});
  ASSERT_TRUE(agent) << agent.error().display();
  ASSERT_TRUE(agent->wait_for_err("waiting for broker-addressed task runs agent=Vesk")) << agent->err();
  // A run relayed before the broker has the agent in the room reaches nobody: its announcement
  // comes after its join.
  ASSERT_TRUE(center->wait_for_kind<collab::PresenceAnnounce>());

  // The group id "t-1" matches the task id carried by the TaskRun below.
  const std::string context =
      R"({"action_label":"Task","group":{"id":"t-1","label":"open files","kind":"task"}})";
  ASSERT_TRUE(center->manager.send(collab::TaskRun{1, "run-1", "t-1", "open files", 1, true, context}));

  // Both play their part until the Task Center hears how the run ended.
  std::vector<collab::TaskRunStatus> heard;
  const auto give_up = std::chrono::steady_clock::now() + pelto::testing::kPatience;
  // Polling stops at the deadline or once the last status heard is past working; this relies on
  // accepted and working ordering before completed, so after accepted and working the loop goes
  // on.
  while (std::chrono::steady_clock::now() < give_up &&
         (heard.empty() || heard.back().status <= collab::TaskStatus::working)) {
    auto to_center = center->manager.poll();
    ASSERT_TRUE(to_center) << to_center.error().display();
    for (const auto& e : *to_center) {
      // The Task Center answers every cancellation query with false, so the run is never
      // cancelled.
      if (const auto* q = e.get<collab::CancellationQuery>()) {
        ASSERT_TRUE(center->manager.send(collab::CancellationStatus{q->run_id, false}));
      }
      if (const auto* s = e.get<collab::TaskRunStatus>()) heard.push_back(*s);
    }
    auto to_files = files->manager.poll();
    ASSERT_TRUE(to_files) << to_files.error().display();
    for (const auto& e : *to_files) {
      // The files side admits each request with an empty second field, then reports any status
      // query as completed with an {"opened":true} result.
      if (const auto* r = e.get<collab::ActionRequest>()) {
        ASSERT_TRUE(files->manager.send(collab::Admission{r->invocation, std::nullopt}));
      }
      if (const auto* q = e.get<collab::StatusQuery>()) {
        ASSERT_TRUE(files->manager.send(
            collab::ActionStatus{q->invocation, collab::ActionState::completed, R"({"opened":true})", ""}));
      }
    }
    // A short sleep between rounds keeps the two polls from spinning.
    std::this_thread::sleep_for(2ms);
  }
  std::vector<std::pair<collab::TaskStatus, std::string>> said;
  for (const auto& s : heard) said.emplace_back(s.status, s.text);
  // The whole sequence of statuses and texts must match, in order: one accepted, two working
  // steps, one completed.
  EXPECT_EQ(said, (std::vector<std::pair<collab::TaskStatus, std::string>>{
                      {collab::TaskStatus::accepted, ""},
                      {collab::TaskStatus::working, "Reviewing the permission-filtered action catalogue"},
                      {collab::TaskStatus::working, "Running 1/1 · Open files"},
                      {collab::TaskStatus::completed, "Completed 1 broker-approved action(s)"}}))
      << agent->err();
  // The agent logs that it fell back to rules-only planning because --no-model switched the model
  // off.
  EXPECT_TRUE(
      agent->wait_for_err("model unavailable; using rules-only task planning reason=\"switched off\""))
      << agent->err();
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace pelto::agent
