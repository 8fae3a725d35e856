/*
 * Runs one planning conversation with the model. It first checks the switch, the settings, the
 * gateway and tool use, then sends the whole message list each round with a shrinking time budget.
 * Each turn either submits a plan, which is read against the ids shown so far, or makes discovery
 * calls. Those calls are answered from the catalogue and appended to the messages, and ShownIds
 * grows with them. The loop stops at kMaxRequests requests or at the deadline.
 */
#include "apps/agent/model/planner.h"

#include <utility>

#include <fmt/format.h>

#include "apps/agent/model/request.h"
#include "apps/agent/model/response.h"
#include "apps/agent/model/texts.h"
#include "apps/agent/tools/run_tool.h"

namespace pelto::agent::model {
namespace {

using Clock = std::chrono::steady_clock;
using Json = nlohmann::ordered_json;

std::unexpected<ModelPlanError> failed(std::string text) {
  return std::unexpected(ModelPlanError{ModelPlanError::Kind::Failed, std::move(text)});
}
std::unexpected<ModelPlanError> failed(std::string_view text) { return failed(std::string(text)); }

// start + timeout, held at the clock's last instant rather than wrapping round.
Clock::time_point deadline_after(Clock::time_point start, std::chrono::milliseconds timeout) {
  // room is how far start lies from the clock's last instant; a timeout at least that long returns
  // the maximum instead of overflowing start + timeout.
  auto room = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::time_point::max() - start);
  return timeout >= room ? Clock::time_point::max() : start + timeout;
}

// The assistant's turn as it was sent, then the answers to its discovery calls in call order, in
// one user message.
void answer_discovery(Json& messages, const Json& content, const std::vector<ToolCall>& calls,
                      const catalogue::Catalogue& catalogue, tools::ShownIds& shown) {
  messages.push_back({{"role", "assistant"}, {"content", content}});
  Json results = Json::array();
  for (const auto& call : calls)
    results.push_back({{"type", "tool_result"},
                       {"tool_use_id", call.id},
                       {"content", tools::run_tool(call.name, call.input, catalogue, shown)}});
  messages.push_back({{"role", "user"}, {"content", std::move(results)}});
}

}  // namespace

ModelPlan plan(const ModelState& state, std::string_view instruction, std::span<const DocumentBlock> blocks,
               const catalogue::Catalogue& catalogue, size_t step_limit, const ModelClock& now) {
  // The order sets the error kind: switched off is reported before unavailable, and both before
  // tool use is checked or any time is spent.
  if (!state.switched_on) return std::unexpected(ModelPlanError{ModelPlanError::Kind::Off, {}});
  if (!state.settings || !state.gateway.available())
    return std::unexpected(ModelPlanError{ModelPlanError::Kind::Unavailable, {}});
  const ModelSettings& settings = *state.settings;
  if (!settings.tool_use) return failed(kToolUseNotNegotiated);
  const auto deadline = deadline_after(now(), state.timeout);

  tools::ShownIds shown;
  Json messages = Json::array({first_message(instruction, blocks)});
  // made counts requests already sent; with kMaxRequests of 12, a thirteenth round fails with
  // kTurnLimit before sending anything.
  for (size_t made = 0;; ++made) {
    if (made == kMaxRequests) return failed(kTurnLimit);
    // Rounding up keeps a positive remainder under a millisecond as 1 ms, so only a passed
    // deadline counts as timed out.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now());
    if (left <= std::chrono::milliseconds::zero()) return failed(kTimedOut);

    // The request is rebuilt every round from shown, so ids listed by earlier discovery answers
    // become valid plan operations in this request.
    auto response = state.gateway.plan(settings.profile_id, settings.model_id,
                                       model_request(settings.model_id, shown, step_limit, messages), left);
    if (!response) return failed(response.error().display());
    auto turn = read_turn(*response);
    if (!turn) return failed(std::move(turn.error()));

    if (turn->plan) {
      // A plan naming an id no discovery call showed fails here rather than being returned.
      auto read = plan::read_plan(nlohmann::json(*turn->plan), shown.ids(), step_limit);
      if (!read) return failed(std::move(read.error()));
      return std::move(*read);
    }
    // read_turn has already checked that content is an array, so at() finds it; the assistant's
    // content is echoed unchanged so the tool_use ids match the results.
    answer_discovery(messages, response->at("content"), turn->discovery, catalogue, shown);
  }
}

std::string outcome_text(const ModelPlan& result) {
  if (result) return std::string(kOutcomePlanned);
  switch (result.error().kind) {
    case ModelPlanError::Kind::Off: return std::string(kOutcomeSwitchedOff);
    case ModelPlanError::Kind::Unavailable: return std::string(kOutcomeUnavailable);
    case ModelPlanError::Kind::Failed: return fmt::format(kOutcomeFailed, result.error().text);
  }
  // Reached only for a kind outside the three listed, which the switch above returns for.
  return std::string(kOutcomeUnavailable);
}

}  // namespace pelto::agent::model
