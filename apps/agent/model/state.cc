/*
 * Builds the state the model planner reads. Settings come from the provider config's model target,
 * or are absent without one, and the timeout is clamped into milliseconds. Loading falls back to
 * an empty config when the config fails, returning its error beside a usable state.
 */
#include "apps/agent/model/state.h"

#include <limits>
#include <utility>

namespace pelto::agent::model {

std::optional<ModelSettings> model_settings(const gateway::ProviderConfig& config) {
  auto target = config.model_target();
  if (!target) return std::nullopt;
  return ModelSettings{target->profile.id, target->profile.display_label(), target->model.id,
                       target->profile.tool_use};
}

ModelState model_state(gateway::ProviderConfig config, uint64_t timeout_ms, bool switched_on) {
  // A timeout of UINT64_MAX would turn negative when cast to the signed rep; it is clamped to the
  // rep's largest value instead.
  constexpr auto kLongest = static_cast<uint64_t>(std::numeric_limits<std::chrono::milliseconds::rep>::max());
  auto settings = model_settings(config);
  return ModelState{std::move(settings),
                    std::chrono::milliseconds(static_cast<std::chrono::milliseconds::rep>(
                        timeout_ms < kLongest ? timeout_ms : kLongest)),
                    switched_on, gateway::ModelGateway(std::move(config))};
}

LoadedModelState load_model_state(uint64_t timeout_ms, bool switched_on) {
  auto config = gateway::ProviderConfig::load();
  if (!config) return {model_state({}, timeout_ms, switched_on), std::move(config.error())};
  return {model_state(std::move(*config), timeout_ms, switched_on), std::nullopt};
}

// The same three checks plan() makes before it sends anything.
bool live(const ModelState& state) {
  return state.switched_on && state.settings && state.gateway.available();
}

}  // namespace pelto::agent::model
