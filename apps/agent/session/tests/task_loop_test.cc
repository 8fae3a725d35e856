/*
 * Runs the agent's task loop end to end against a real broker process. A scripted host plays the
 * Task Center, minting runs and answering cancellation queries. A scripted provider publishes
 * "Open files" and answers action requests and status queries. Each peer polls on its own thread
 * while the test thread calls task_tick through a TaskDesk whose time comes from TestClock, so the
 * provider's script can make seconds pass without waiting. The host starts before the provider
 * because it mints runs only on hearing the provider's "published" announcement. Counters, the
 * context sent and the reported statuses are shared across threads through atomics or a mutex.
 */
#include "apps/agent/session/task_loop.h"

#include <algorithm>
#include <atomic>
#include <limits>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>

#include "apps/agent/catalogue/tests/room.h"
#include "apps/agent/keywords/texts.h"
#include "apps/agent/session/task_texts.h"
#include "interfaces/actions/descriptor_json.h"
#include "interfaces/collab/route.h"
#include "interfaces/gateway/tests/scripted_model_server.h"
#include "tools/broker/tests/broker_process.h"

namespace pelto::collab {
// Lets gtest print a status in a failed comparison as run id, numeric status and text. It lives in
// the collab namespace so that argument-dependent lookup finds it.
void PrintTo(const TaskRunStatus& s, std::ostream* out) {
  *out << "{" << s.run_id << ", " << static_cast<int>(s.status) << ", \"" << s.text << "\"}";
}
}  // namespace pelto::collab

namespace pelto::agent {
namespace {

using namespace std::chrono_literals;
using collab::TaskStatus;
using pelto::testing::BrokerProcess;
using pelto::testing::Scripted;

// The agent and both peers join this one room.
const collab::RoomId kRoom = *collab::parse_room("3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b");
// What the files application publishes: "Open files", needing no arguments and no confirmation.
collab::CatalogueEntry files_open() {
  // Only the ids and labels are set. The same resource and action ids go both in the entry's own
  // fields and in the descriptor's JSON text.
  actions::OperationDescriptor d;
  d.resource_id = "app.files";
  d.resource_label = "Files";
  d.action_id = "open";
  d.action_label = "Open files";
  return {"", "so.pelto.files", d.resource_id, d.action_id, actions::descriptor_to_json(d).dump()};
}
// Used as cancelled_from, this is a count the host's query counter never reaches, so the run is
// never reported cancelled.
constexpr size_t kNever = std::numeric_limits<size_t>::max();

// The instant the agent goes by: the monotonic clock moved on by what the scripted participants
// say has passed.
struct TestClock {
  // This is atomic because the provider's thread advances it while the agent's thread reads it.
  std::atomic<int64_t> ahead_ns = 0;
  void advance(std::chrono::nanoseconds by) { ahead_ns += by.count(); }
  // For example, after the provider advances 1s on each of three queries, now() is the real
  // monotonic time plus 3e9 ns. The agent's deadlines then see three seconds that never passed.
  Clock::time_point now() const { return Clock::now() + std::chrono::nanoseconds(ahead_ns.load()); }
};

// A participant answering on its own thread, as a real one would while the agent waits.
class Peer {
 public:
  using Handler = std::function<void(collab::CollaborationManager&, const collab::CollabEvent&)>;
  Peer(const std::string& socket, std::string app, collab::Role role, std::string id,
       std::function<void(collab::CollaborationManager&)> start, Handler handler) {
    // If the connection fails, the expectation records the failure and no thread is started, so
    // the destructor's join is skipped.
    auto p =
        Scripted::connect(socket, collab::Route{std::move(app), kRoom, std::nullopt}, role, std::move(id));
    EXPECT_TRUE(p) << p.error().display();
    if (!p) return;
    // start runs on the constructing thread before polling begins, so whatever it sends goes out
    // before any event is handled.
    start(p->manager);
    // The connected peer is moved into the thread, which owns it from then on. Handlers run on
    // this thread. The loop ends on stop_ or a failed poll, and sleeps 1ms between polls.
    thread_ = std::thread([this, peer = std::move(*p), handler = std::move(handler)]() mutable {
      while (!stop_) {
        auto events = peer.manager.poll();
        if (!events) return;
        for (const auto& e : *events) handler(peer.manager, e);
        std::this_thread::sleep_for(1ms);
      }
    });
  }
  // Joining here stops the handler from touching the fixture state it captured before that state
  // goes.
  ~Peer() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }

 private:
  std::atomic<bool> stop_ = false;
  std::thread thread_;
};

// How the provider of "Open files" behaves.
struct ProviderScript {
  // When false, the provider never sends an Admission, so the agent's request goes unanswered.
  bool admits = true;
  std::chrono::seconds passes_on_request{0};  // time that passes while it takes the request
  std::chrono::seconds passes_on_query{0};    // and while it answers each status query
  collab::ActionState state = collab::ActionState::completed;
  // Once a cancel has come, answers say cancelled only when this is true; otherwise they keep
  // reporting `state`.
  bool honours_cancel = true;
  bool sends_document = false;  // a document change and a word of its own while the agent waits
};

class TaskLoop : public ::testing::Test {
 protected:
  void SetUp() override { fresh_room(); }

  // A broker of its own with the agent joined and nobody else yet.
  void fresh_room() {
    // The peers go first, then the session, so nothing is still connected when emplace replaces
    // the broker.
    host_.reset();
    provider_.reset();
    session_.reset();
    broker_.emplace(PELTO_BROKER_BIN);
    // Counters, flags and the clock are reset because the table-driven tests call fresh_room once
    // per case on the same fixture.
    requests_ = queries_ = queries_at_cancel_ = cancellation_queries_ = 0;
    cancel_seen_ = false;
    clock_.ahead_ns = 0;
    runs_carried_out_ = 0;
    statuses_.clear();
    Settings s;
    s.app = "so.pelto.word-processor";
    s.name = "Vesk";
    s.endpoint = broker_->socket_path();
    s.room = kRoom;
    s.permission = catalogue::testing::invited();
    // The agent connects and joins before any peer, so it is already in the room when the provider
    // publishes.
    auto c = wire::RoomConnection::open({s.app, s.name, s.endpoint, s.record, s.room});
    ASSERT_TRUE(c) << c.error().display();
    ASSERT_TRUE(c->join());
    // The sleep hook does nothing, so waiting in the loop costs no real time. The model slot is
    // left empty because each test hands model_ to its TaskDesk directly.
    session_.emplace(SessionRecord{s,
                                   std::move(*c),
                                   catalogue::testing::kAgent,
                                   std::nullopt,
                                   {},
                                   Clock::now(),
                                   std::nullopt,
                                   {},
                                   catalogue::testing::test_store(),
                                   {},
                                   [](std::chrono::nanoseconds) {},
                                   std::nullopt});
  }
  // Stops the peers' threads while the fixture members their handlers write to still exist.
  void TearDown() override {
    host_.reset();
    provider_.reset();
  }

  void start_provider(ProviderScript script) {
    provider_.emplace(
        broker_->socket_path(), "so.pelto.files", collab::Role::application, "files",
        [](collab::CollaborationManager& m) {
          // The catalogue is sent before the announcement, so it has already gone out by the time
          // the host hears "published" and mints the runs.
          EXPECT_TRUE(m.send(collab::CataloguePublish{{files_open()}}));
          EXPECT_TRUE(m.send(collab::PresenceAnnounce{"published"}));
        },
        [this, script](collab::CollaborationManager& m, const collab::CollabEvent& e) {
          // For a request, the provider records the context under the mutex, lets the scripted
          // time pass, optionally sends a snapshot and its own word, then admits.
          if (const auto* request = e.get<collab::ActionRequest>()) {
            ++requests_;
            {
              std::lock_guard lock(mutex_);
              context_sent_ = request->context_json;
            }
            clock_.advance(script.passes_on_request);
            if (script.sends_document) {
              (void)m.send(collab::DocumentMutationMessage{collab::DocumentMutation{
                  collab::DocumentMutation::Kind::snapshot,
                  catalogue::testing::word_processor_replica("# Files\n\nOpened\n").doc.save()}});
              (void)m.send(collab::PresenceAnnounce{"meanwhile"});
            }
            // Without an admission the agent waits out its request deadline. The "never admitted"
            // case also advances the clock 11s while it takes the request.
            if (script.admits) (void)m.send(collab::Admission{request->invocation, std::nullopt});
          } else if (const auto* query = e.get<collab::StatusQuery>()) {
            ++queries_;
            clock_.advance(script.passes_on_query);
            // An honoured cancel turns every later answer into cancelled. Otherwise the scripted
            // state stands, for example running forever in the overdue cases.
            auto state =
                cancel_seen_ && script.honours_cancel ? collab::ActionState::cancelled : script.state;
            (void)m.send(collab::ActionStatus{query->invocation, state, "{}", ""});
          } else if (e.get<collab::CancelRequest>()) {
            cancel_seen_ = true;
            // This records the status-query count at the moment of the cancel, so a test can
            // measure how long the agent kept polling afterwards.
            queries_at_cancel_ = queries_.load();
          }
        });
  }

  // The host first, so that it hears the provider publish.
  void start(ProviderScript script, std::vector<collab::TaskRun> runs, size_t cancelled_from = kNever) {
    start_host(std::move(runs), cancelled_from);
    start_provider(script);
  }

  // The Task Center's part: mints the runs once the provider has published, says the run is cancelled
  // from its `cancelled_from`th cancellation query on (counting from 0), and keeps what it is told.
  void start_host(std::vector<collab::TaskRun> runs, size_t cancelled_from) {
    host_.emplace(
        broker_->socket_path(), "so.pelto.task-center", collab::Role::host, "center",
        [](collab::CollaborationManager&) {},
        [this, runs, cancelled_from](collab::CollaborationManager& m, const collab::CollabEvent& e) {
          const auto* said = e.get<collab::PresenceAnnounce>();
          if (said && said->room_text == "published")
            for (const auto& run : runs) (void)m.send(run);
          // The post-increment numbers queries from 0. With cancelled_from 3, queries 0, 1 and 2
          // answer not cancelled and every later one answers cancelled. With kNever the comparison
          // is never true.
          if (const auto* query = e.get<collab::CancellationQuery>())
            (void)m.send(
                collab::CancellationStatus{query->run_id, cancellation_queries_++ >= cancelled_from});
          if (const auto* status = e.get<collab::TaskRunStatus>()) {
            // Statuses are kept under the mutex because the test thread reads them in
            // carry_out_one_run and statuses().
            std::lock_guard lock(mutex_);
            statuses_.push_back(*status);
          }
        });
  }

  // Lease 3 lies inside the 1..128 range the envelope accepts, and the group repeats "t-7" and the
  // title, so the envelope binds.
  static collab::TaskRun lease(std::string title, bool model_planning = false) {
    auto context = nlohmann::ordered_json{{"action_label", "Task"},
                                          {"group", {{"id", "t-7"}, {"label", title}, {"kind", "task"}}}};
    return collab::TaskRun{1, "run-7", "t-7", title, 3, model_planning, context.dump()};
  }

  // Ticks until the task run has been carried out, then until the host heard how it ended.
  void carry_out_one_run() {
    // The desk reads time from clock_, so the provider's advances count toward the agent's
    // deadlines.
    TaskDesk desk{*session_, *model_, [this] { return clock_.now(); }};
    bool ran = false;
    const auto give_up = Clock::now() + pelto::testing::kPatience;
    // A true tick means a run was carried out; false means none had arrived yet. Ticking goes on
    // until kPatience of real time is used up.
    while (!ran && Clock::now() < give_up) {
      auto ticked = task_tick(desk);
      ASSERT_TRUE(ticked) << ticked.error().display();
      ran = *ticked;
    }
    ASSERT_TRUE(ran) << "no task run arrived";
    // The flush pushes the final status out before the test waits for the host to record it.
    ASSERT_TRUE(session_->connection.flush(5000ms));
    ++runs_carried_out_;
    while (Clock::now() < give_up) {
      {
        std::lock_guard lock(mutex_);
        // A run has ended once a status other than accepted or working is recorded.
        // runs_carried_out_ counts every call since fresh_room, so a second call waits for two
        // ended statuses, for example the refused run-6 and the completed run-7.
        auto ended = std::ranges::count_if(statuses_, [](const auto& s) {
          return s.status != TaskStatus::accepted && s.status != TaskStatus::working;
        });
        if (static_cast<size_t>(ended) == runs_carried_out_) return;
      }
      std::this_thread::sleep_for(5ms);
    }
    FAIL() << "the host never heard how the run ended";
  }

  std::vector<collab::TaskRunStatus> statuses() {
    std::lock_guard lock(mutex_);
    return statuses_;
  }
  collab::TaskRunStatus last_status() { return statuses().back(); }

  std::optional<BrokerProcess> broker_;
  std::optional<SessionRecord> session_;
  std::unique_ptr<model_planner::ModelState> model_ =  // as with --no-model
      std::make_unique<model_planner::ModelState>(model_planner::model_state(gateway::ProviderConfig{}, 9000, false));
  TestClock clock_;
  // The peer threads write these and the test reads them, hence atomics.
  std::atomic<size_t> requests_ = 0, queries_ = 0, queries_at_cancel_ = 0, cancellation_queries_ = 0;
  std::atomic<bool> cancel_seen_ = false;
  size_t runs_carried_out_ = 0;
  // Guards context_sent_ and statuses_, the shared members that are not atomic.
  std::mutex mutex_;
  std::string context_sent_;
  std::vector<collab::TaskRunStatus> statuses_;
  // Last, so that they stop before what they write to goes.
  std::optional<Peer> provider_, host_;
};

// A run through the loop reports accepted, then reviewing, then one "Running i/n · label" line per
// step, before its final status.
const collab::TaskRunStatus kAccepted{"run-7", TaskStatus::accepted, ""};
const collab::TaskRunStatus kReviewing{"run-7", TaskStatus::working, std::string(task_texts::kReviewing)};
const collab::TaskRunStatus kRunningOpen{"run-7", TaskStatus::working, "Running 1/1 · Open files"};

TEST_F(TaskLoop, CompletesABrokerPublishedActionKeepingTheRoomInStep) {
  // The provider also sends a snapshot and "meanwhile" while the agent waits, so the test checks
  // that the change was merged and the word was queued again.
  start({.sends_document = true}, {lease("open files")});
  carry_out_one_run();
  EXPECT_EQ(statuses(), (std::vector<collab::TaskRunStatus>{
                            kAccepted,
                            kReviewing,
                            kRunningOpen,
                            {"run-7", TaskStatus::completed, "Completed 1 broker-approved action(s)"}}));
  EXPECT_EQ(requests_, 1u);
  std::string sent;
  {
    std::lock_guard lock(mutex_);
    sent = context_sent_;
  }
  auto context = actions::ActionContext::from_json_text(sent);
  ASSERT_TRUE(context) << "the action runs in the task's context: " << sent;
  EXPECT_EQ(context->group, (actions::ActionGroup{"t-7", "open files", "task"}));
  // The document change that came while the agent waited went into a replica; the word was put back.
  ASSERT_TRUE(session_->document) << "the document change was merged while the action ran";
  std::vector<std::string> put_back;
  // next_event(0ms) drains what the connection still holds without waiting; an error ends the
  // drain.
  while (auto e = session_->connection.next_event(0ms)) {
    if (!*e) break;
    if (const auto* a = (*e)->get<collab::PresenceAnnounce>()) put_back.push_back(a->room_text);
    EXPECT_FALSE((*e)->is_document_mutation()) << "a merged change is not handed on again";
  }
  EXPECT_EQ(put_back, (std::vector<std::string>{"meanwhile"}));
}

TEST_F(TaskLoop, PlansByRulesWhenNoModelDecides) {
  struct Case {
    const char* title;
    bool model_planning;
    collab::TaskRunStatus ends;
    bool logs_fallback;
  };
  const std::string fallback(task_texts::kModelFallback);
  // Without model planning, the rules miss "sing a song" with kRulesOnlyMiss. Asking for a model
  // while model_ is switched off logs the fallback and uses the rules, which miss with
  // kModelFallbackMiss but still carry out "open files".
  const std::vector<Case> cases = {
      {"sing a song",
       false,
       {"run-7", TaskStatus::failed, std::string(keywords::texts::kRulesOnlyMiss) + "Nothing"},
       false},
      {"sing a song",
       true,
       {"run-7", TaskStatus::failed, std::string(keywords::texts::kModelFallbackMiss) + "Nothing"},
       true},
      {"open files", true, {"run-7", TaskStatus::completed, "Completed 1 broker-approved action(s)"}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.title + std::string(c.model_planning ? " (model asked)" : ""));
    fresh_room();
    ::testing::internal::CaptureStderr();
    start({}, {lease(c.title, c.model_planning)});
    carry_out_one_run();
    // The fallback shows only in the log, which is captured from stderr from before the run
    // starts.
    const std::string log = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(last_status(), c.ends);
    EXPECT_EQ(log.find(fallback) != std::string::npos, c.logs_fallback) << log;
    if (c.logs_fallback) {
      EXPECT_NE(log.find("reason=\"switched off\""), std::string::npos) << log;
    }
  }
}

// Cancellation queries are numbered from 0: the first comes before planning and the second before
// the action. cancelled_from 0 and 1 therefore stop the run before any request. With 3, the action
// is requested and then cancelled while it runs, after which the provider is asked to cancel.
TEST_F(TaskLoop, StopsAtEachCancellationPoint) {
  struct Case {
    const char* name;
    size_t cancelled_from;
    std::vector<collab::TaskRunStatus> reports;
    size_t requests;
  };
  const std::vector<Case> cases = {
      {"before planning",
       0,
       {kAccepted, kReviewing, {"run-7", TaskStatus::cancelled, "Cancelled before planning"}},
       0},
      {"before the action",
       1,
       {kAccepted, kReviewing, {"run-7", TaskStatus::cancelled, "Cancelled before the next action"}},
       0},
      {"while the action runs",
       3,
       {kAccepted,
        kReviewing,
        kRunningOpen,
        {"run-7", TaskStatus::cancelled, "Cancelled while an action was running"}},
       1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_room();
    // A running state keeps the action going, so only the cancellation answer can end it.
    start({.state = collab::ActionState::running}, {lease("open files")}, c.cancelled_from);
    carry_out_one_run();
    EXPECT_EQ(statuses(), c.reports);
    EXPECT_EQ(requests_, c.requests);
    EXPECT_EQ(cancel_seen_, c.requests == 1) << "the running action was asked to cancel";
  }
}

TEST_F(TaskLoop, ACancelledActionThatGoesOnGetsTenMoreSeconds) {
  // Each status query takes a second; the cancel comes at the third check during the action.
  start({.passes_on_query = 1s, .state = collab::ActionState::running, .honours_cancel = false},
        {lease("open files")}, 4);
  carry_out_one_run();
  EXPECT_EQ(last_status(),
            (collab::TaskRunStatus{"run-7", TaskStatus::failed, std::string(task_texts::kOverdue)}));
  ASSERT_TRUE(cancel_seen_);
  // Host queries 0 and 1 come before planning and before the action, and the cancel arrives at
  // query 4. By then two status queries had been answered, each costing a second of agent time.
  // The provider ignores the cancel, so the 9 to 11 queries after it show a ten-second grace
  // counted from the cancel.
  EXPECT_EQ(queries_at_cancel_, 2u);
  // Ten seconds from the cancel, not what was left of the thirty.
  EXPECT_GE(queries_ - queries_at_cancel_, 9u);
  EXPECT_LE(queries_ - queries_at_cancel_, 11u);
}

// "never admitted" moves the clock 11s during the request alone and fails with kRequestUnanswered.
// "admitted, never terminal" spends a second per status query until the overall limit gives
// kOverdue.
TEST_F(TaskLoop, FailsWhenTheHostIsSilentOrTheActionNeverEnds) {
  struct Case {
    const char* name;
    ProviderScript script;
    std::string_view text;
  };
  const std::vector<Case> cases = {
      {"never admitted", {.admits = false, .passes_on_request = 11s}, task_texts::kRequestUnanswered},
      {"admitted, never terminal",
       {.passes_on_query = 1s, .state = collab::ActionState::running},
       task_texts::kOverdue},
  };
  // fresh_room resets queries_ for each case, so the checks after the loop count only the last
  // case.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    fresh_room();
    start(c.script, {lease("open files")});
    carry_out_one_run();
    EXPECT_EQ(statuses(),
              (std::vector<collab::TaskRunStatus>{
                  kAccepted, kReviewing, kRunningOpen, {"run-7", TaskStatus::failed, std::string(c.text)}}));
  }
  // The last case polled for thirty seconds, one a second.
  EXPECT_GE(queries_, 29u);
  EXPECT_LE(queries_, 31u);
}

TEST_F(TaskLoop, RefusesAMalformedLeaseAndTakesTheNext) {
  // A lease of 129 is one past the accepted range, so run-6 is refused with kBadFields before any
  // action is requested. The loop then takes run-7 from the same host.
  auto malformed = lease("open files");
  malformed.run_id = "run-6";
  malformed.lease = 129;
  start({}, {malformed, lease("open files")});
  // A refused run counts as one run carried out, so each call consumes one of the two runs.
  carry_out_one_run();
  carry_out_one_run();
  EXPECT_EQ(statuses(), (std::vector<collab::TaskRunStatus>{
                            {"run-6", TaskStatus::failed, std::string(task_texts::kBadFields)},
                            kAccepted,
                            kReviewing,
                            kRunningOpen,
                            {"run-7", TaskStatus::completed, "Completed 1 broker-approved action(s)"}}));
  EXPECT_EQ(requests_, 1u);
}

}  // namespace
}  // namespace pelto::agent

namespace pelto::agent {
namespace {

using gateway::testing::ScriptedModelServer;
using gateway::testing::ScriptedResponse;
using Json = nlohmann::ordered_json;

// A model that lists the files application's operations, then plans to open the files twice.
class TaskLoopWithModel : public TaskLoop {
 protected:
  // model_ is replaced with a live planner that points at the scripted server, so a run's
  // model_planning flag reaches a model.
  void SetUp() override {
    TaskLoop::SetUp();
    auto started = ScriptedModelServer::start();
    ASSERT_TRUE(started) << started.error().display();
    server_ = std::move(*started);
    gateway::ProviderProfile profile;
    profile.id = "local";
    profile.protocol = gateway::Protocol::Messages;
    profile.base_url = server_->base_url(gateway::Protocol::Messages);
    profile.models = {{"m1", ""}};
    profile.selected_model = "m1";
    profile.tool_use = true;
    model_ = std::make_unique<model_planner::ModelState>(model_planner::model_state({{profile}, "local"}, 9000, true));
    // call builds one tool_use content block; answer wraps it as a 200 reply whose stop_reason is
    // tool_use.
    auto call = [](const char* id, const char* name, Json input) {
      return Json{{"type", "tool_use"}, {"id", id}, {"name", name}, {"input", std::move(input)}};
    };
    auto answer = [](Json call) {
      return ScriptedResponse::json(
          200, {{"content", Json::array({std::move(call)})}, {"stop_reason", "tool_use"}});
    };
    const Json step = {{"operation", "broker:1:app.files#open"}, {"arguments", Json::object()}};
    // The server replies in push order: first a list_operations call for the files application,
    // then a plan of the same step twice. That makes two model requests in all.
    server_->push(answer(call("c1", "list_operations", {{"application", "files"}})));
    server_->push(answer(
        call("p", "plan", {{"steps", Json::array({step, step})}, {"why", "asked"}, {"then", nullptr}})));
  }

  std::unique_ptr<ScriptedModelServer> server_;
};

TEST_F(TaskLoopWithModel, RunsThePlannedActionsInOrderAndStopsBetweenThemWhenCancelled) {
  // Cancellation queries: before planning, before each action, and one while the first runs.
  start({}, {lease("open files", true)}, 3);
  carry_out_one_run();
  EXPECT_EQ(statuses(), (std::vector<collab::TaskRunStatus>{
                            kAccepted,
                            kReviewing,
                            {"run-7", TaskStatus::working, "Running 1/2 · Open files"},
                            {"run-7", TaskStatus::cancelled, "Cancelled before the next action"}}));
  // Only the first action was requested; the cancel at query 3 came before the second.
  EXPECT_EQ(requests_, 1u);
}

TEST_F(TaskLoopWithModel, CompletesEveryPlannedAction) {
  start({}, {lease("open files", true)});
  carry_out_one_run();
  EXPECT_EQ(statuses(), (std::vector<collab::TaskRunStatus>{
                            kAccepted,
                            kReviewing,
                            {"run-7", TaskStatus::working, "Running 1/2 · Open files"},
                            {"run-7", TaskStatus::working, "Running 2/2 · Open files"},
                            {"run-7", TaskStatus::completed, "Completed 2 broker-approved action(s)"}}));
  EXPECT_EQ(requests_, 2u);
  EXPECT_EQ(server_->requests().size(), 2u) << "the model was asked";
}

}  // namespace
}  // namespace pelto::agent
