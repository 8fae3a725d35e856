// The agent asking a model over real HTTP: a scripted model service on loopback discovers and plans,
// and the plan's edit reaches a person's replica; with no model answering, the keyword vocabulary
// decides within the model timeout.
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "apps/agent/e2e/agent_in_room.h"
#include "interfaces/base/subprocess.h"
#include "interfaces/gateway/tests/scripted_model_server.h"

namespace pelto::agent {
namespace {

using gateway::Protocol;
using gateway::testing::ScriptedModelServer;
using gateway::testing::ScriptedResponse;
using testing::kRoom;
using Json = nlohmann::ordered_json;
using namespace std::chrono_literals;

constexpr std::string_view kSeed = "# Cities\n\n- Oslo, Norway\n- Lima, Peru\n";
// What the served holder prints once the table step has run: each "City, Country" bullet of kSeed
// becomes one row of two cells, listed row by row.
constexpr std::string_view kTable = "cell: Oslo\ncell: Norway\ncell: Lima\ncell: Peru\n";

// Adds a scripted model service on loopback to the broker, served room and configuration folder
// that AgentInRoom already gives each test.
class ModelInRoom : public testing::AgentInRoom {
 protected:
  void SetUp() override {
    AgentInRoom::SetUp();
    auto started = ScriptedModelServer::start();
    // A failed start is a fatal failure inside SetUp, so gtest skips the test body and model_
    // stays empty.
    ASSERT_TRUE(started) << started.error().display();
    model_ = std::move(*started);
  }

  // Rewrites providers.json so its only profile, "local", is also the active one and sends
  // "planner-1" to `base_url` over `protocol`; the doubled braces are fmt escapes for the JSON's
  // own braces.
  void write_profile(Protocol protocol, const std::string& base_url) {
    write_providers(fmt::format(R"({{
      "active_profile": "local",
      "profiles": [{{"id": "local", "label": "Local", "protocol": "{}", "base_url": "{}",
                     "models": ["planner-1"], "selected_model": "planner-1", "tool_use": true}}]}})",
                                gateway::protocol_name(protocol), base_url));
  }

  // Writes the instruction as a person would, lets the agent carry it out once, and gives the
  // decision's log line.
  std::string carry_out(Child& agent, std::string_view instruction) {
    // The instruction is written only after the agent logs that it has the document, so it reaches
    // the agent as a change to a document it holds.
    EXPECT_TRUE(agent.wait_for_err("received the document bytes=")) << agent.err();
    auto wrote = run_capture({PELTO_ROOM_BIN, "write", "--socket", broker_.socket_path(), "--workspace",
                              kRoom, std::string(instruction)});
    EXPECT_TRUE(wrote && wrote->status == 0) << (wrote ? wrote->err : wrote.error().display());
    // The agent runs with --once, so it exits after this one instruction and must do so with
    // status 0.
    auto status = agent.wait(20s);
    EXPECT_EQ(status, 0) << agent.err();
    const std::string& log = agent.err();
    // The decision is the whole log line that holds " decided_by=": rfind finds the newline before
    // it, and if there is none, npos + 1 wraps to 0 and the line starts the log.
    auto line = log.find(" decided_by=");
    // With no decision line, the whole log is returned so the failing expectations print it.
    if (line == std::string::npos) return log;
    line = log.rfind('\n', line) + 1;
    // If no newline follows, find gives npos, and the huge length makes substr take the rest of
    // the log.
    return log.substr(line, log.find('\n', line) - line);
  }

  // Owned by the fixture; the second test destroys it so that its address has no service behind
  // it.
  std::unique_ptr<ScriptedModelServer> model_;
};

TEST_F(ModelInRoom, TheModelDiscoversAndPlansAndTheEditReachesThePerson) {
  // Each protocol gets its own three scripted answers, profile, holder and agent; `before` counts
  // earlier rounds' requests so the size check covers this round only.
  for (Protocol protocol : {Protocol::Messages, Protocol::ChatCompletions}) {
    SCOPED_TRACE(gateway::protocol_name(protocol));
    size_t before = model_->requests().size();
    // The answers are consumed in order, one per request: list the operations, describe "table",
    // then a plan with the single "table" step and no follow-up.
    model_->push(ScriptedResponse::tool_calls(protocol, {{"c1", "list_operations"}}));
    model_->push(
        ScriptedResponse::tool_calls(protocol, {{"c2", "describe_operation", {{"operation", "table"}}}}));
    model_->push(ScriptedResponse::tool_calls(
        protocol, {{"c3",
                    "plan",
                    {{"steps", Json::array({{{"operation", "table"}, {"arguments", Json::object()}}})},
                     {"why", "the cities read as rows"},
                     {"then", nullptr}}}}));
    write_profile(protocol, model_->base_url(protocol));

    Child served = serve(kSeed, "Lima, Peru");
    Child a = agent(
        {"--workspace", kRoom, "--endpoint", broker_.socket_path(), "--once", "--await-document-ms", "0"});
    // Nothing in the keyword vocabulary reads this as a table: only the model can.
    std::string decision = carry_out(a, "Vesk: line the cities up neatly");
    EXPECT_TRUE(decision.ends_with(" decided_by=model live=true")) << decision;
    EXPECT_NE(decision.find("the model chose from the exported actions block="), std::string::npos)
        << decision;
    EXPECT_NE(decision.find(" steps=[table] "), std::string::npos) << decision;
    EXPECT_TRUE(served.wait_for_out(kTable)) << served.out();

    auto requests = model_->requests();
    // One request for each scripted answer; a fourth would mean the agent asked again after the
    // plan.
    ASSERT_EQ(requests.size(), before + 3);
    EXPECT_EQ(requests.back().path, protocol == Protocol::Messages ? "/v1/messages" : "/v1/chat/completions");
    // The last request carries the description the model asked for.
    EXPECT_NE(requests.back().body.find("table\\n  does: "), std::string::npos) << requests.back().body;
  }
}

TEST_F(ModelInRoom, WithNoModelAnsweringTheKeywordsDecideWithinTheModelTimeout) {
  struct Case {
    const char* name;
    bool server_gone;  // else it reads the request and never answers (the server goes after this)
  } cases[] = {{"never answers", false}, {"nobody listens", true}};
  // The cases must stay in this order: the second one resets model_, and the first one
  // dereferences it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.server_gone) {
      // The address is read before the server is destroyed, so the profile points where nothing
      // answers.
      std::string url = model_->base_url(Protocol::Messages);
      model_.reset();
      write_profile(Protocol::Messages, url);
    } else {
      model_->push(ScriptedResponse::stalled());
      write_profile(Protocol::Messages, model_->base_url(Protocol::Messages));
    }

    Child served = serve(kSeed, "Lima, Peru");
    Child a = agent({"--workspace", kRoom, "--endpoint", broker_.socket_path(), "--once",
                     "--await-document-ms", "0", "--model-timeout-ms", "300"});
    // Logged at start-up, this shows that the profile was read and the 300 ms timeout applies.
    EXPECT_TRUE(a.wait_for_err("live=true model=planner-1 timeout_ms=300")) << a.err();
    std::string decision = carry_out(a, "Vesk: turn the bullets into a table");
    // The model call's failure is part of the decision line, and the keyword vocabulary still
    // picks the table.
    EXPECT_NE(decision.find(" the call failed: "), std::string::npos) << decision;
    EXPECT_NE(decision.find(" steps=[table] "), std::string::npos) << decision;
    EXPECT_TRUE(decision.ends_with(" decided_by=keywords live=true")) << decision;
    EXPECT_TRUE(served.wait_for_out(kTable)) << served.out();
    if (!c.server_gone) {
      // The stalled server saw exactly one request: the agent did not ask again once the timeout
      // passed.
      EXPECT_EQ(model_->requests().size(), 1u);
    }
  }
}

}  // namespace
}  // namespace pelto::agent
