#pragma once
// What the model planner keeps for the life of the process: which model to ask (when the provider
// configuration names one), how long a whole conversation may take, whether asking is switched on,
// and the gateway it asks through.
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>

#include "interfaces/base/error.h"
#include "interfaces/gateway/gateway.h"
#include "interfaces/gateway/provider_config.h"

namespace pelto::agent::model {

struct ModelSettings {
  std::string profile_id;     // passed to the gateway
  std::string profile_label;  // for the log
  std::string model_id;
  bool tool_use = false;  // the provider speaks the tool-use protocol the planner needs
  friend bool operator==(const ModelSettings&, const ModelSettings&) = default;
};

struct ModelState {
  std::optional<ModelSettings> settings;
  std::chrono::milliseconds timeout{0};  // the whole conversation's budget
  bool switched_on = false;              // false with the no-model option
  gateway::ModelGateway gateway;
};

// The active profile's selected model, when the profile lists it; otherwise none.
std::optional<ModelSettings> model_settings(const gateway::ProviderConfig& config);

// The state over a configuration already read. A timeout beyond what milliseconds can count is
// taken as the longest they can.
ModelState model_state(gateway::ProviderConfig config, uint64_t timeout_ms, bool switched_on);
// The state over the provider configuration on this machine. A configuration that cannot be read
// gives no settings (the keyword vocabulary then decides); its error is handed back beside the
// state so the caller can log it.
struct LoadedModelState {
  ModelState state;
  std::optional<Error> config_error;
};
LoadedModelState load_model_state(uint64_t timeout_ms, bool switched_on);

// Switched on, settings present and the gateway says a model can be reached.
bool live(const ModelState& state);

}  // namespace pelto::agent::model
