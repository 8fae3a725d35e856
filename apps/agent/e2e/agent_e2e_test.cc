// The agent as a process in a real room: a pelto-broker, a pelto-room serving the document, and the
// agent over a socket path or an inherited descriptor.
#include <filesystem>
#include <fstream>
#include <unistd.h>

#include <gtest/gtest.h>

#include "apps/agent/e2e/agent_in_room.h"
#include "interfaces/base/sanitizers.h"
#include "interfaces/base/subprocess.h"
#include "interfaces/collab/route.h"
#include "interfaces/crdt/document.h"
#include "tools/room/tests/child.h"

namespace pelto::agent {
namespace {

using pelto::room::testing::Child;
using namespace std::chrono_literals;

using testing::AgentInRoom;
using testing::kRoom;

TEST_F(AgentInRoom, OverASocketPathReceivesTheDocumentAndFollowsAPersonsTyping) {
  Child served = serve();
  // Typed letter by letter, the paragraph reads "Vesk:" long before it is finished: it waits.
  Child a = agent({"--workspace", kRoom, "--endpoint", broker_.socket_path(), "--no-model", "--await-document-ms",
                   "0", "--settle-ms", "3600000"});
  ASSERT_TRUE(
      a.wait_for_err("joined the room; waiting for the document transport=typed-endpoint "
                     "app=so.pelto.word-processor room=" +
                     std::string(kRoom) + " name=Vesk"))
      << a.err();
  ASSERT_TRUE(a.wait_for_err("no model available; the keyword vocabulary chooses live=false timeout_ms=9000"))
      << a.err();
  ASSERT_TRUE(a.wait_for_err("received the document bytes=")) << a.err();

  auto wrote = run_capture({PELTO_ROOM_BIN, "write", "--socket", broker_.socket_path(), "--workspace", kRoom,
                            "--per-character", "Vesk: turn the bullets into a table"});
  ASSERT_TRUE(wrote);
  EXPECT_EQ(wrote->status, 0) << wrote->err;
  EXPECT_TRUE(a.wait_for_err("asked=\"turn the bullets into a table\"")) << a.err();

  // A second application's document joins the room as another replica.
  auto chat = run_capture({PELTO_ROOM_BIN, "publish", "--socket", broker_.socket_path(), "--workspace", kRoom,
                           "--app", "so.pelto.chat", "--name", "chat"});
  ASSERT_TRUE(chat);
  EXPECT_EQ(chat->status, 0) << chat->err;
  EXPECT_TRUE(a.wait_for_err("a second application's document joined the room app=so.pelto.chat")) << a.err();
  EXPECT_TRUE(served.wait_for_out("Vesk: turn the bullets into a table"));
}

// With --once, the first instruction carried out ends the session with success. The brief has no
// bullets, so the table recipe answers in the instruction's place.
TEST_F(AgentInRoom, OnceTakesUpATypedInstructionAndExitsZero) {
  Child served = serve();
  Child a = agent({"--workspace", kRoom, "--endpoint", broker_.socket_path(), "--no-model", "--once",
                   "--await-document-ms", "0"});
  ASSERT_TRUE(a.wait_for_err("received the document bytes=")) << a.err();

  auto wrote = run_capture({PELTO_ROOM_BIN, "write", "--socket", broker_.socket_path(), "--workspace", kRoom,
                            "VESK: Turn the bullets into a table"});
  ASSERT_TRUE(wrote);
  EXPECT_EQ(wrote->status, 0) << wrote->err;
  auto status = a.wait(10s);
  ASSERT_TRUE(status) << a.err();
  EXPECT_EQ(*status, 0) << a.err();
  const std::string& log = a.err();
  auto line = log.find("switched off block=");
  ASSERT_NE(line, std::string::npos) << log;
  std::string decision = log.substr(line, log.find('\n', line) - line);
  EXPECT_NE(
      decision.find(" asked=\"turn the bullets into a table\" steps=[table] offers=\"[word-processor.document#"),
      std::string::npos)
      << decision;
  EXPECT_TRUE(decision.ends_with(" decided_by=keywords live=false")) << decision;
  EXPECT_TRUE(served.wait_for_out("paragraph: Vesk: I looked for bullets above this line and found none.\n"))
      << served.out();
}

// An operation another participant publishes (pelto-room provide), found by its label and performed
// through the broker: completed, the instruction goes; failed, or its performer leaving while the
// agent waits on it, the reply says why.
TEST_F(AgentInRoom, PerformsABrokeredOperationAndReportsHowItEnded) {
  struct Case {
    const char* answer;
    const char* reply;  // nullptr: completed, the instruction paragraph is removed
  };
  const std::vector<Case> cases = {
      {"complete", nullptr},
      {"fail", "Vesk: I couldn't do that - pelto-room was told to fail this action"},
      // Never finishes: the agent is still polling when its performer leaves.
      {"never",
       "Vesk: I couldn't do that - the participant that performs it (files-never) left before it finished"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string name = std::string("files-") + c.answer;
    auto provider =
        Child::start({PELTO_ROOM_BIN, "provide", "--socket", broker_.socket_path(), "--workspace", kRoom,
                      "--name", name, "--resource", "files.report:q3", "--action", "archive", "--label",
                      "Archive quarterly report", "--answer", c.answer, "--output",
                      R"({"resources":[{"id":"files.archive:q3","kind":"files.archive","label":"Q3"}]})"});
    ASSERT_TRUE(provider) << provider.error().display();
    ASSERT_TRUE(broker_.log_shows("id=" + name + " actions=1")) << broker_.log();
    Child served = serve();
    ASSERT_TRUE(served.wait_for_out("document: 2 blocks\n")) << served.out();
    Child a = agent({"--workspace", kRoom, "--endpoint", broker_.socket_path(), "--no-model", "--once",
                     "--await-document-ms", "0"});
    ASSERT_TRUE(a.wait_for_err("received the document bytes=")) << a.err();

    auto wrote = run_capture({PELTO_ROOM_BIN, "write", "--socket", broker_.socket_path(), "--workspace",
                              kRoom, "Vesk: archive the quarterly report"});
    ASSERT_TRUE(wrote);
    ASSERT_EQ(wrote->status, 0) << wrote->err;
    ASSERT_TRUE(served.wait_for_out("document: 3 blocks\n")) << served.out();
    const size_t written = served.out().find("document: 3 blocks\n");
    ASSERT_TRUE(provider->wait_for_out(" files.report:q3#archive arguments=")) << provider->out() << a.err();
    if (std::string_view(c.answer) == "never") {
      EXPECT_EQ(provider->stop(), 0) << provider->err();
    }

    auto status = a.wait(10s);
    ASSERT_TRUE(status) << a.err();
    EXPECT_EQ(*status, 0) << a.err();
    if (c.reply) {
      EXPECT_TRUE(served.wait_for_out(std::string("paragraph: ") + c.reply + "\n")) << served.out();
      EXPECT_EQ(a.err().find("broker action completed"), std::string::npos) << a.err();
    } else {
      EXPECT_TRUE(a.wait_for_err("broker action completed id=broker:1:files.report:q3#archive invocation="))
          << a.err();
      EXPECT_TRUE(served.wait_for_out("document: 2 blocks\n", 10s, written)) << served.out();
    }
  }
}

TEST_F(AgentInRoom, ThroughAnInheritedDescriptor) {
  Child served = serve();
  auto launched = Child::start({PELTO_ROOM_BIN, "launch", "--socket", broker_.socket_path(), "--agent",
                                PELTO_AGENT_BIN, "--", "--workspace", kRoom, "--no-model"},
                               env());
  ASSERT_TRUE(launched);
  EXPECT_TRUE(
      launched->wait_for_err("joined the room; waiting for the document transport=PELTO_SVC_COLLAB_FD"))
      << launched->err();
  EXPECT_TRUE(launched->wait_for_err("received the document")) << launched->err();
}

TEST_F(AgentInRoom, ALiveProfileLetsAModelChooseAndNobodyAnsweringEndsTheWait) {
  write_providers(R"({
    "active_profile": "main",
    "profiles": [{"id": "main", "protocol": "messages", "base_url": "https://models.example.com",
                  "api_key_env": "PELTO_E2E_KEY", "models": ["planner-1"], "selected_model": "planner-1"}]})");
  Child a = agent({"--workspace", kRoom, "--endpoint", broker_.socket_path(), "--await-document-ms", "400"},
                  {"PELTO_E2E_KEY=secret"});
  EXPECT_TRUE(a.wait_for_err("a model chooses from the app's exported actions live=true model=planner-1"))
      << a.err();
  auto status = a.wait(10s);
  ASSERT_TRUE(status);
  EXPECT_EQ(*status, 1);
  a.wait_for_err("untitled document)");
  EXPECT_NE(a.err().find("Error: no participant answered with a document in 0s."), std::string::npos)
      << a.err();

  // The same file with --no-model: the keyword vocabulary chooses.
  Child b = agent(
      {"--workspace", kRoom, "--endpoint", broker_.socket_path(), "--await-document-ms", "100", "--no-model"},
      {"PELTO_E2E_KEY=secret"});
  EXPECT_TRUE(b.wait_for_err("no model available; the keyword vocabulary chooses live=false model=planner-1"))
      << b.err();
}

// The peak resident memory of a process, in MiB, from /proc/PID/status.
size_t peak_resident_mib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmHWM:")) return std::stoul(line.substr(6)) / 1024;
  return 0;
}

// A participant floods the room with sixteen 64 MiB snapshots: the agent reads them as fast as the
// broker relays them, so it is not dropped for falling behind, and it still answers for its document.
TEST_F(AgentInRoom, KeepsUpWithAFloodOfLargeSnapshotsAndStaysAlive) {
  Child served = serve();
  // Typed letter by letter, the paragraph reads "Vesk:" long before it is finished: it waits.
  Child a = agent({"--workspace", kRoom, "--endpoint", broker_.socket_path(), "--no-model", "--await-document-ms",
                   "0", "--settle-ms", "3600000"});
  ASSERT_TRUE(a.wait_for_err("received the document bytes=")) << a.err();
  const collab::RoomId room = *collab::parse_room(kRoom);
  auto hostile = pelto::testing::Scripted::connect(
      broker_.socket_path(), collab::Route{"so.pelto.word-processor", room, std::nullopt},
      collab::Role::person, "hostile");
  ASSERT_TRUE(hostile) << hostile.error().display();

  const collab::Bytes junk(size_t{64} << 20, 0x5a);
  for (int i = 0; i < 16; ++i) {
    ASSERT_TRUE(hostile->manager.send(collab::DocumentMutationMessage{
        collab::DocumentMutation{collab::DocumentMutation::Kind::snapshot, junk}}));
    ASSERT_TRUE(hostile->manager.flush(30s)) << i;
  }
  // Asked after the flood, the agent answers only once it has read every snapshot before the ask.
  ASSERT_TRUE(hostile->manager.send(collab::DocumentWanted{"so.pelto.word-processor", std::nullopt}));
  auto answer = hostile->wait_for([](const collab::CollabEvent& e) {
    return e.sender && e.sender->connection_id == "Vesk" && e.is_document_mutation();
  });
  ASSERT_TRUE(answer) << hostile->failure << "\n" << a.err() << broker_.log();
  auto mutation = answer->document_mutation();
  ASSERT_TRUE(mutation && *mutation);
  EXPECT_TRUE(crdt::Document::load((*mutation)->bytes)) << "the held document is intact";

  EXPECT_FALSE(a.wait(0ms)) << "the agent is still running\n" << a.err();
  EXPECT_EQ(broker_.log().find("fell too far behind"), std::string::npos) << broker_.log();
  // AddressSanitizer keeps up to 256 MiB of freed memory in quarantine.
  EXPECT_LT(peak_resident_mib(a.pid()), kUnderAddressSanitizer ? 768u : 512u) << "MiB at the agent's peak";
}

TEST(AgentStart, ConnectionFailuresExitOneWithTheirContext) {
  struct Case {
    std::vector<std::string> args;
    std::vector<const char*> says;
  } cases[] = {
      {{"--endpoint", "/path/that/does/not/exist"},
       {"Error: ", "start typed collaboration client", "/path/that/does/not/exist", "No such file"}},
      {{}, {"Error: ", "connect through PELTO_SVC_COLLAB_FD"}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> argv = {PELTO_AGENT_BIN, "--workspace", kRoom};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run_capture(argv, {"PELTO_SVC_COLLAB_FD="});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 1) << r->err;
    EXPECT_TRUE(r->err.starts_with("Error: ")) << r->err;
    for (const char* part : c.says)
      EXPECT_NE(r->err.find(part), std::string::npos) << part << " in " << r->err;
  }
}

// The "Error: " line names what failed from the outside in, on one line.
TEST(AgentStart, TheErrorLineReadsFromTheOutsideIn) {
  auto r = run_capture({PELTO_AGENT_BIN, "--workspace", kRoom, "--endpoint", "/no/such"},
                       {"PELTO_SVC_COLLAB_FD="});
  ASSERT_TRUE(r);
  EXPECT_EQ(r->status, 1) << r->err;
  EXPECT_EQ(r->err,
            "Error: start typed collaboration client: connect to /no/such: No such file or directory\n");
}

}  // namespace
}  // namespace pelto::agent
