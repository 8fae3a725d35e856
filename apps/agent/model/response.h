#pragma once
// Reading one response of the model: either the plan it submits or the discovery calls it makes.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelto::agent::model {

struct ToolCall {
  std::string id;
  std::string name;
  nlohmann::ordered_json input;  // as the model sent it; {} when it sent none
};

// The most discovery calls one turn may make: each is answered with a rendering of the catalogue,
// so a turn of thousands would cost time and memory the conversation cannot afford.
inline constexpr size_t kMaxCallsPerTurn = 32;

// A turn holds the plan's input, or one or more discovery calls in the order they were made.
struct ModelTurn {
  std::optional<nlohmann::ordered_json> plan;
  std::vector<ToolCall> discovery;
};

// The turn, or the text saying why the response cannot continue the conversation. Blocks other
// than tool calls (text, thinking …) are passed over.
std::expected<ModelTurn, std::string> read_turn(const nlohmann::ordered_json& response);

}  // namespace pelto::agent::model
