/*
 * Reads one model response into a turn. A refusal stop reason or a missing content array ends it
 * with a text, and each tool_use block becomes either the plan or a discovery call. A plan must
 * stand alone, discovery calls stop at kMaxCallsPerTurn, and a response with neither fails.
 */
#include "apps/agent/model/response.h"

#include <fmt/format.h>

#include "apps/agent/model/texts.h"
#include "apps/agent/tools/tool_names.h"

namespace pelto::agent::model {
namespace {

// Gives null for a non-object or an absent key, so callers probe untrusted JSON without at()
// throwing.
const nlohmann::ordered_json* member(const nlohmann::ordered_json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}

bool is_text(const nlohmann::ordered_json* value, std::string_view text) {
  return value && value->is_string() && value->get_ref<const std::string&>() == text;
}

}  // namespace

std::expected<ModelTurn, std::string> read_turn(const nlohmann::ordered_json& response) {
  if (is_text(member(response, "stop_reason"), "refusal")) return std::unexpected(std::string(kDeclined));
  const auto* content = member(response, "content");
  if (!content || !content->is_array()) return std::unexpected(std::string(kNoContent));

  ModelTurn turn;
  for (const auto& block : *content) {
    if (!is_text(member(block, "type"), "tool_use")) continue;
    const auto* id = member(block, "id");
    if (!id || !id->is_string()) return std::unexpected(std::string(kNoCallId));
    const auto* name = member(block, "name");
    if (!name || !name->is_string()) return std::unexpected(std::string(kNoCallName));
    const auto* input = member(block, "input");
    nlohmann::ordered_json given = input ? *input : nlohmann::ordered_json::object();

    bool is_plan = name->get_ref<const std::string&>() == tools::kPlan;
    // Rejects any tool call after the plan and a plan after discovery calls: both [search, plan]
    // and [plan, search] fail.
    if (turn.plan || (is_plan && !turn.discovery.empty())) return std::unexpected(std::string(kPlanNotAlone));
    if (is_plan)
      turn.plan = std::move(given);
    else if (turn.discovery.size() == kMaxCallsPerTurn)
      return std::unexpected(fmt::format(kTooManyCalls, kMaxCallsPerTurn));
    else
      turn.discovery.push_back({id->get<std::string>(), name->get<std::string>(), std::move(given)});
  }
  // A response of text blocks only reaches here with nothing set.
  if (!turn.plan && turn.discovery.empty()) return std::unexpected(std::string(kNoToolUse));
  return turn;
}

}  // namespace pelto::agent::model
