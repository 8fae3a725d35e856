#pragma once
// Reading one response of the model: either the plan it submits or the discovery calls it makes.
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

// A turn holds the plan's input, or one or more discovery calls in the order they were made.
struct ModelTurn {
  std::optional<nlohmann::ordered_json> plan;
  std::vector<ToolCall> discovery;
};

// The turn, or the text saying why the response cannot continue the conversation. Blocks other
// than tool calls (text, thinking …) are passed over.
std::expected<ModelTurn, std::string> read_turn(const nlohmann::ordered_json& response);

}  // namespace pelto::agent::model
