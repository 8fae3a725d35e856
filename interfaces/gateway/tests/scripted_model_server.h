#pragma once
// A model service for tests: a real HTTP/1.1 server on a loopback port that answers each request
// with the next scripted response, in either wire protocol, and records every request it received,
// so tests assert on what really went over the wire.
//
// One connection is served at a time and closed after its answer. With no response queued, a request
// is answered 500. A stalled response reads the request and never answers; the connection is held
// until the client hangs up or the server stops. The destructor stops the server thread and closes
// every socket.
//
//   auto server = ScriptedModelServer::start();
//   server->push(ScriptedResponse::tool_calls(Protocol::Messages, {{"call_1", "list_resources", {}}}));
//   ... point a profile at server->base_url(Protocol::Messages) ...
//   EXPECT_EQ(server->requests().at(0).path, "/v1/messages");
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "interfaces/base/error.h"
#include "interfaces/gateway/provider_config.h"

namespace pelto::gateway::testing {

struct ScriptedToolCall {
  std::string id;
  std::string name;
  nlohmann::ordered_json input = nlohmann::ordered_json::object();
};

struct ScriptedResponse {
  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;  // besides Content-Length / Connection
  std::string body;
  bool stall = false;             // read the request, never answer
  bool close_delimited = false;   // no Content-Length: the body ends when the connection closes

  static ScriptedResponse json(int status, const nlohmann::ordered_json& body);
  // A successful answer carrying these tool calls (and nothing else), in the protocol's own shape.
  static ScriptedResponse tool_calls(Protocol protocol, const std::vector<ScriptedToolCall>& calls);
  // A successful answer carrying only text, ending the turn.
  static ScriptedResponse text(Protocol protocol, std::string_view text);
  // A turned-away request: the status with a retry-after header in seconds.
  static ScriptedResponse busy(int status, std::string_view retry_after_seconds);
  static ScriptedResponse stalled();
};

struct RecordedRequest {
  std::string method;
  std::string path;
  std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
  std::string body;

  // The first header of that (lower-case) name, or "" when absent.
  std::string header(std::string_view name) const;
  nlohmann::ordered_json json_body() const;  // discarded value when the body is not JSON
};

class ScriptedModelServer {
 public:
  // Listens on 127.0.0.1 with a port the system picks.
  static Result<std::unique_ptr<ScriptedModelServer>> start();
  ~ScriptedModelServer();
  ScriptedModelServer(const ScriptedModelServer&) = delete;
  ScriptedModelServer& operator=(const ScriptedModelServer&) = delete;

  uint16_t port() const;
  // "http://127.0.0.1:{port}" for messages, "http://127.0.0.1:{port}/v1" for chat completions, as
  // the servers of each kind document their base URL.
  std::string base_url(Protocol protocol) const;

  void push(ScriptedResponse response);
  // Every complete request received so far, in arrival order.
  std::vector<RecordedRequest> requests() const;

 private:
  struct State;
  explicit ScriptedModelServer(std::unique_ptr<State> state);
  std::unique_ptr<State> state_;
};

}  // namespace pelto::gateway::testing
