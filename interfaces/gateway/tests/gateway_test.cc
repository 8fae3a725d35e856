/*
 * Drives ModelGateway end to end against a ScriptedModelServer. Each test queues scripted
 * responses, calls plan with a one-profile configuration, and then checks the answer or error kind
 * along with the requests the server recorded. The tests cover both wire protocols, retry on busy
 * statuses, the time-left bound, the 8 MiB answer bound, refused answers, unreachable hosts and
 * profiles that must send nothing. The key-bearing variable is set per test through EnvGuard, and
 * the last test checks that the key's value never appears in an error text.
 */
#include "interfaces/gateway/gateway.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

#include "interfaces/gateway/tests/env_guard.h"
#include "interfaces/gateway/tests/scripted_model_server.h"

namespace pelto::gateway {
namespace {

using json = nlohmann::ordered_json;
using std::chrono::milliseconds;
using testing::EnvGuard;
using testing::ScriptedModelServer;
using testing::ScriptedResponse;
using Kind = ClientError::Kind;

// The variable the profile names for its key, and an arbitrary value for it. Tests look for this
// value in headers and error texts.
constexpr const char* kKeyVariable = "PELTO_GATEWAY_TEST_KEY";
constexpr const char* kKey = "sk-test-7f3a9c2e51d04b88";

// One active profile, "local", with the single model "m1" selected and tool use on. Its key is
// read from kKeyVariable.
ProviderConfig config_for(Protocol protocol, std::string base_url) {
  ProviderProfile profile;
  profile.id = "local";
  profile.protocol = protocol;
  profile.base_url = std::move(base_url);
  profile.api_key_env = kKeyVariable;
  profile.models = {{"m1", ""}};
  profile.selected_model = "m1";
  profile.tool_use = true;
  ProviderConfig config;
  config.profiles = {profile};
  config.active_profile_id = "local";
  return config;
}

// A conversation as the planner builds it, one round of discovery in.
json planner_request() {
  // Two parallel tool calls with their two results, so tests can check how calls and results are
  // paired and ordered.
  json schema = {{"type", "object"},
                 {"properties", {{"namespace", {{"type", "string"}}}}},
                 {"additionalProperties", false}};
  return {
      {"model", "m1"},
      {"max_tokens", 4096},
      {"system", "Discover before planning."},
      {"tools",
       {{{"name", "list_operations"}, {"description", "Lists operations."}, {"input_schema", schema}},
        {{"name", "plan"}, {"description", "Submits the plan."}, {"input_schema", {{"type", "object"}}}}}},
      {"messages",
       {{{"role", "user"}, {"content", "The shared document as it stands:\n"}},
        {{"role", "assistant"},
         {"content",
          {{{"type", "text"}, {"text", "Looking."}},
           {{"type", "tool_use"}, {"id", "call_1"}, {"name", "list_operations"}, {"input", {{"namespace", "doc"}}}},
           {{"type", "tool_use"}, {"id", "call_2"}, {"name", "list_operations"}, {"input", json::object()}}}}},
        {{"role", "user"},
         {"content",
          {{{"type", "tool_result"}, {"tool_use_id", "call_1"}, {"content", "doc.insert"}},
           {{"type", "tool_result"}, {"tool_use_id", "call_2"}, {"content", "doc.insert\nphotos.crop"}}}}}}}};
}

class GatewayTest : public ::testing::Test {
 protected:
  // The key is set before every test, and each test gets a fresh server, so requests() starts
  // empty.
  void SetUp() override {
    env_.set(kKeyVariable, kKey);
    auto started = ScriptedModelServer::start();
    ASSERT_TRUE(started) << started.error().display();
    server_ = std::move(*started);
  }

  std::expected<json, ClientError> plan(Protocol protocol, milliseconds time_left = milliseconds(5000)) {
    return plan_at(protocol, server_->base_url(protocol), time_left);
  }
  std::expected<json, ClientError> plan_at(Protocol protocol, std::string base_url, milliseconds time_left) {
    // Builds a new gateway for each call, so no state carries over between calls within a test.
    ModelGateway gateway(config_for(protocol, std::move(base_url)));
    return gateway.plan("local", "m1", planner_request(), time_left);
  }

  EnvGuard env_;
  std::unique_ptr<ScriptedModelServer> server_;
};

// The port a server listened on, now closed again.
uint16_t closed_port() {
  // If starting fails, port 1 is used instead.
  auto server = ScriptedModelServer::start();
  return server ? (*server)->port() : 1;
}

// In the messages protocol the body is sent unchanged, byte for byte, and the key goes in
// x-api-key, never in authorization.
TEST_F(GatewayTest, MessagesRequestGoesAsBuiltWithItsHeaders) {
  server_->push(ScriptedResponse::tool_calls(Protocol::Messages, {{"toolu_1", "plan", {{"steps", json::array()}}}}));
  auto answer = plan(Protocol::Messages);
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ((*answer)["content"][0],
            (json{{"type", "tool_use"}, {"id", "toolu_1"}, {"name", "plan"}, {"input", {{"steps", json::array()}}}}));
  EXPECT_EQ((*answer)["stop_reason"], "tool_use");

  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].method, "POST");
  EXPECT_EQ(requests[0].path, "/v1/messages");
  EXPECT_EQ(requests[0].header("x-api-key"), kKey);
  EXPECT_EQ(requests[0].header("anthropic-version"), "2023-06-01");
  EXPECT_EQ(requests[0].header("content-type"), "application/json");
  EXPECT_EQ(requests[0].header("authorization"), "");
  // The test compares dumps, not parsed JSON, so any reordering or reformatting of keys would
  // fail.
  EXPECT_EQ(requests[0].body, planner_request().dump());  // keys in the order the planner wrote them
}

// In the chat-completions protocol the request is translated and the key is sent as "Bearer <key>"
// in authorization.
TEST_F(GatewayTest, ChatCompletionsRequestIsTranslatedWithABearerKey) {
  server_->push(ScriptedResponse::tool_calls(Protocol::ChatCompletions,
                                             {{"call_9", "list_operations", {{"namespace", "photos"}}},
                                              {"call_10", "plan", {{"steps", json::array()}}}}));
  auto answer = plan(Protocol::ChatCompletions);
  ASSERT_TRUE(answer) << answer.error().display();

  auto requests = server_->requests();
  ASSERT_EQ(requests.size(), 1u);
  EXPECT_EQ(requests[0].path, "/v1/chat/completions");
  EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kKey);
  EXPECT_EQ(requests[0].header("x-api-key"), "");

  json sent = requests[0].json_body();
  EXPECT_EQ(sent["model"], "m1");
  EXPECT_EQ(sent["max_tokens"], 4096);
  EXPECT_EQ(sent["tools"][0],
            (json{{"type", "function"},
                  {"function",
                   {{"name", "list_operations"},
                    {"description", "Lists operations."},
                    {"parameters", planner_request()["tools"][0]["input_schema"]}}}}));
  // Five messages: the system text moved to the front, the user text, the assistant text with both
  // calls, and one tool message per result (1 + 1 + 1 + 2).
  ASSERT_EQ(sent["messages"].size(), 5u);
  EXPECT_EQ(sent["messages"][0], (json{{"role", "system"}, {"content", "Discover before planning."}}));
  EXPECT_EQ(sent["messages"][1], (json{{"role", "user"}, {"content", "The shared document as it stands:\n"}}));
  const json& assistant = sent["messages"][2];
  EXPECT_EQ(assistant["role"], "assistant");
  EXPECT_EQ(assistant["content"], "Looking.");
  ASSERT_EQ(assistant["tool_calls"].size(), 2u);
  EXPECT_EQ(assistant["tool_calls"][0]["id"], "call_1");
  EXPECT_EQ(assistant["tool_calls"][0]["type"], "function");
  EXPECT_EQ(assistant["tool_calls"][0]["function"]["name"], "list_operations");
  // Chat arguments travel as a JSON text, so they are parsed before being compared.
  EXPECT_EQ(json::parse(assistant["tool_calls"][0]["function"]["arguments"].get<std::string>()),
            (json{{"namespace", "doc"}}));
  EXPECT_EQ(sent["messages"][3], (json{{"role", "tool"}, {"tool_call_id", "call_1"}, {"content", "doc.insert"}}));
  EXPECT_EQ(sent["messages"][4],
            (json{{"role", "tool"}, {"tool_call_id", "call_2"}, {"content", "doc.insert\nphotos.crop"}}));

  // The answer comes back in the one shape callers read.
  EXPECT_EQ(*answer, (json{{"content",
                            {{{"type", "tool_use"}, {"id", "call_9"}, {"name", "list_operations"},
                              {"input", {{"namespace", "photos"}}}},
                             {{"type", "tool_use"}, {"id", "call_10"}, {"name", "plan"},
                              {"input", {{"steps", json::array()}}}}}},
                           {"stop_reason", "tool_use"}}));
}

// Statuses 429, 503 and 529 are each retried, and retry-after "0" means no wait. That makes 3
// refusals plus 1 answer, 4 requests in all.
TEST_F(GatewayTest, TurnedAwayRequestsAreRetried) {
  server_->push(ScriptedResponse::busy(429, "0"));
  server_->push(ScriptedResponse::busy(503, "0"));
  server_->push(ScriptedResponse::busy(529, "0"));
  server_->push(ScriptedResponse::text(Protocol::Messages, "done"));
  auto answer = plan(Protocol::Messages);
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ((*answer)["content"][0]["text"], "done");
  EXPECT_EQ(server_->requests().size(), 4u);
}

// A 400 is final: the second queued response is never requested. The service's error message is
// carried into display().
TEST_F(GatewayTest, OtherErrorStatusesAreNotRetried) {
  server_->push(ScriptedResponse::json(400, {{"error", {{"message", "max_tokens is too large"}}}}));
  server_->push(ScriptedResponse::text(Protocol::Messages, "never read"));
  auto answer = plan(Protocol::Messages);
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::Status);
  EXPECT_EQ(answer.error().http_status(), 400);
  EXPECT_EQ(answer.error().display(), "the model service answered HTTP 400: max_tokens is too large");
  EXPECT_EQ(server_->requests().size(), 1u);
}

// The test also checks that it took under 300 ms, which proves the gateway did not wait.
TEST_F(GatewayTest, RetriesStopAtTheTimeLeft) {
  // A retry-after longer than the time left gives up at once rather than wait past the deadline.
  server_->push(ScriptedResponse::busy(503, "5"));
  server_->push(ScriptedResponse::text(Protocol::Messages, "too late"));
  auto started = std::chrono::steady_clock::now();
  auto answer = plan(Protocol::Messages, milliseconds(300));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::Status);
  EXPECT_EQ(answer.error().http_status(), 503);
  EXPECT_LT(took, milliseconds(300));
  EXPECT_EQ(server_->requests().size(), 1u);
}

// The 429 is retried at once, and the retry then stalls until the time left runs out. The 250–1500
// ms window leaves room for scheduling delays.
TEST_F(GatewayTest, ARetryThatStallsTimesOutWithinTheTimeLeft) {
  server_->push(ScriptedResponse::busy(429, "0"));
  server_->push(ScriptedResponse::stalled());
  auto started = std::chrono::steady_clock::now();
  auto answer = plan(Protocol::ChatCompletions, milliseconds(300));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::TimedOut);
  EXPECT_GE(took, milliseconds(250));
  EXPECT_LT(took, milliseconds(1500));
  EXPECT_EQ(server_->requests().size(), 2u);
}

TEST_F(GatewayTest, AServiceThatNeverAnswersTimesOut) {
  server_->push(ScriptedResponse::stalled());
  auto started = std::chrono::steady_clock::now();
  auto answer = plan(Protocol::Messages, milliseconds(300));
  auto took = std::chrono::steady_clock::now() - started;
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::TimedOut);
  EXPECT_GE(took, milliseconds(250));
  EXPECT_LT(took, milliseconds(1500));
}

// With zero time left the gateway fails before connecting at all.
TEST_F(GatewayTest, NoTimeLeftSendsNothing) {
  server_->push(ScriptedResponse::text(Protocol::Messages, "unused"));
  auto answer = plan(Protocol::Messages, milliseconds(0));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().kind(), Kind::TimedOut);
  EXPECT_TRUE(server_->requests().empty());
}

// A JSON object whose text is exactly `size` bytes.
std::string json_of_size(size_t size) {
  // The prefix is 46 bytes and the closing `"}` adds 2, so size must be at least 48. For example,
  // size 100 gives 52 padding bytes.
  std::string prefix = R"({"content":[],"stop_reason":"end_turn","pad":")";
  return prefix + std::string(size - prefix.size() - 2, 'x') + "\"}";
}

// 8 MiB is 8388608 bytes. One byte more is refused whether the answer declares its length or ends
// only when the connection closes.
TEST_F(GatewayTest, AnswersAreBoundedAt8MiB) {
  struct Case {
    const char* name;
    size_t size;
    bool close_delimited;
    bool accepted;
  };
  const Case cases[] = {
      {"exactly 8 MiB", 8388608, false, true},
      {"8 MiB + 1 with a length", 8388609, false, false},
      {"8 MiB + 1 without a length", 8388609, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScriptedResponse response;
    response.body = json_of_size(c.size);
    response.close_delimited = c.close_delimited;
    server_->push(std::move(response));
    auto answer = plan(Protocol::Messages);
    EXPECT_EQ(answer.has_value(), c.accepted);
    if (!answer) {
      EXPECT_EQ(answer.error().kind(), Kind::TooLarge);
    }
  }
}

TEST_F(GatewayTest, UnusableAnswersAreRefused) {
  std::string deep = std::string(100, '[') + std::string(100, ']');
  // Refused answers: text that is not JSON, an array root, content nested 100 deep, empty choices,
  // and tool arguments that are not valid JSON. Each one yields BadResponse.
  const std::pair<Protocol, std::string> cases[] = {
      {Protocol::Messages, "not json"},
      {Protocol::Messages, "[1, 2]"},
      {Protocol::Messages, "{\"content\": " + deep + "}"},
      {Protocol::ChatCompletions, R"({"choices": []})"},
      {Protocol::ChatCompletions,
       R"({"choices": [{"message": {"tool_calls": [{"id": "c", "function": {"name": "plan", "arguments": "{oops"}}]}}]})"},
  };
  for (const auto& [protocol, body] : cases) {
    SCOPED_TRACE(body.substr(0, 60));
    ScriptedResponse response;
    response.body = body;
    server_->push(std::move(response));
    auto answer = plan(protocol);
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Kind::BadResponse);
  }
}

TEST_F(GatewayTest, UnreachableServicesFailCleanly) {
  uint16_t port = closed_port();
  // Both schemes must fail as Unreachable rather than with any other kind, because no connection
  // is ever made.
  for (std::string scheme : {"http", "https"}) {
    SCOPED_TRACE(scheme);
    auto answer = plan_at(Protocol::Messages, scheme + "://127.0.0.1:" + std::to_string(port), milliseconds(2000));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Kind::Unreachable);
  }
}

TEST_F(GatewayTest, ProfilesThatCannotBeAskedSendNothing) {
  struct Case {
    const char* name;
    const char* profile;
    const char* model;
    const char* base_url;
    bool key_set;
  };
  // Cases: a profile id not configured, a model the profile does not list, a remote https service
  // with no key set, and a key that would travel over plain http to another host.
  const Case cases[] = {
      {"unknown profile", "other", "m1", nullptr, true},
      {"unlisted model", "local", "m2", nullptr, true},
      {"remote service without its key", "local", "m1", "https://models.example.com", false},
      {"key over plain http to another machine", "local", "m1", "http://models.example.com", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The key variable is set for cases that have a key and given nullopt for the one that does
    // not.
    env_.set(kKeyVariable, c.key_set ? std::optional<std::string>(kKey) : std::nullopt);
    ModelGateway gateway(config_for(Protocol::Messages, c.base_url ? c.base_url : server_->base_url(Protocol::Messages)));
    auto answer = gateway.plan(c.profile, c.model, planner_request(), milliseconds(2000));
    ASSERT_FALSE(answer);
    EXPECT_EQ(answer.error().kind(), Kind::NotConfigured);
  }
  // None of these cases may reach the server, so its request list stays empty.
  EXPECT_TRUE(server_->requests().empty());
}

TEST_F(GatewayTest, ALocalServiceIsAskedWithoutAKey) {
  // With no key set, the profile still counts as available because its URL is the local scripted
  // server.
  env_.set(kKeyVariable, std::nullopt);
  server_->push(ScriptedResponse::text(Protocol::ChatCompletions, "hello"));
  ModelGateway gateway(config_for(Protocol::ChatCompletions, server_->base_url(Protocol::ChatCompletions)));
  EXPECT_TRUE(gateway.available());
  auto answer = gateway.plan("local", "m1", planner_request(), milliseconds(2000));
  ASSERT_TRUE(answer) << answer.error().display();
  EXPECT_EQ(*answer, (json{{"content", {{{"type", "text"}, {"text", "hello"}}}}, {"stop_reason", "end_turn"}}));
  // With no key, no authorization header is sent.
  EXPECT_EQ(server_->requests().at(0).header("authorization"), "");
}

TEST_F(GatewayTest, TheKeyNeverShowsInAnError) {
  struct Case {
    const char* name;
    ScriptedResponse response;
    milliseconds time_left;
  };
  // The failure paths include one where the service echoes the key back inside its error message.
  std::string echo = std::string("invalid key ") + kKey;
  ScriptedResponse not_json;
  not_json.body = echo;
  ScriptedResponse too_large;
  // One byte over the 8 MiB bound.
  too_large.body = std::string(8388609, 'k');
  Case cases[] = {
      {"rejected key echoed", ScriptedResponse::json(401, {{"error", {{"message", echo}}}}), milliseconds(2000)},
      {"busy past the time left", ScriptedResponse::busy(529, "9"), milliseconds(300)},
      {"stalled", ScriptedResponse::stalled(), milliseconds(300)},
      {"not json", not_json, milliseconds(2000)},
      {"too large", too_large, milliseconds(2000)},
  };
  // Every case runs under both protocols, 10 runs in all, and each error text is searched for the
  // key.
  for (Protocol protocol : {Protocol::Messages, Protocol::ChatCompletions}) {
    for (const Case& c : cases) {
      SCOPED_TRACE(c.name);
      server_->push(c.response);
      auto answer = plan(protocol, c.time_left);
      ASSERT_FALSE(answer);
      EXPECT_EQ(answer.error().display().find(kKey), std::string::npos) << answer.error().display();
    }
  }
  auto refused = plan_at(Protocol::Messages, "http://127.0.0.1:" + std::to_string(closed_port()), milliseconds(2000));
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().display().find(kKey), std::string::npos);

  server_->push(ScriptedResponse::json(401, {{"error", {{"message", echo}}}}));
  // The echoed key is replaced by "[key]" while the rest of the service's message is kept.
  EXPECT_EQ(plan(Protocol::Messages).error().display(), "the model service answered HTTP 401: invalid key [key]");
}

}  // namespace
}  // namespace pelto::gateway
