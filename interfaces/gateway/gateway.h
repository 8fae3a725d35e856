#pragma once
// The model gateway: sends one planning request to the active provider's service over HTTP(S) and
// hands back its answer, whatever wire protocol the profile speaks.
//
// Callers build the request in the messages shape and always read an answer in the messages shape:
//
//   request:  {"model", "max_tokens", "system", "tools": [{"name", "description", "input_schema"}],
//              "messages": [{"role": "user" | "assistant", "content": text | [blocks]}]}
//   answer:   {"content": [{"type": "text", "text"} | {"type": "tool_use", "id", "name", "input"}],
//              "stop_reason": "end_turn" | "tool_use" | "max_tokens" | "refusal" | ...}
//
// A "messages" profile receives the request as built at {base_url}/v1/messages, with the key in
// x-api-key. A "chat-completions" profile receives it translated at {base_url}/chat/completions, with
// the key as a bearer token, and its answer is translated back.
//
// One call never outlasts the time left it is given: connecting, sending, reading and every retry of
// a turned-away request (429, 503, 529) are carved out of it. An answer body larger than
// kMaxResponseBytes is refused while it arrives. The key is read from the profile's variable at each
// call and never appears in an error's display text.
//
// A ModelGateway is a plain value over its configuration; plan() blocks the calling thread and may be
// called from several threads at once.
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "interfaces/gateway/provider_config.h"

namespace pelto::gateway {

inline constexpr size_t kMaxResponseBytes = size_t{8} << 20;

// Why a call to the model service failed.
class ClientError {
 public:
  enum class Kind : uint8_t {
    NotConfigured,  // no such profile or model, or its key is missing
    TimedOut,       // the time left ran out
    Unreachable,    // no connection, or it broke off
    Status,         // the service answered with an HTTP error status
    TooLarge,       // the answer exceeded kMaxResponseBytes
    BadResponse,    // the answer is not the JSON it should be
  };

  ClientError(Kind kind, std::string text, int http_status = 0)
      : kind_(kind), text_(std::move(text)), http_status_(http_status) {}

  Kind kind() const { return kind_; }
  // The HTTP status for Kind::Status, else 0.
  int http_status() const { return http_status_; }
  // One line for a log or a user; never holds the key.
  const std::string& display() const { return text_; }

 private:
  Kind kind_;
  std::string text_;
  int http_status_;
};

class ModelGateway {
 public:
  explicit ModelGateway(ProviderConfig config);

  // True when the configuration yields a model target whose credentials are at hand (see
  // availability.h); no network traffic.
  bool available() const;

  // Sends `request` to the model `model_id` of the profile `profile_id`; "model" in the request is
  // sent as given. Key order of the request is kept on the wire.
  std::expected<nlohmann::ordered_json, ClientError> plan(std::string_view profile_id,
                                                          std::string_view model_id,
                                                          const nlohmann::ordered_json& request,
                                                          std::chrono::milliseconds time_left) const;

  const ProviderConfig& config() const { return config_; }

 private:
  ProviderConfig config_;
};

}  // namespace pelto::gateway
