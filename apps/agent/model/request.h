#pragma once
// One request to the model: the whole conversation so far, with the tools as they stand now.
#include <cstddef>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/agent/tools/shown_ids.h"

namespace pelto::agent::model {

inline constexpr int kMaxTokens = 4096;

// {"model", "max_tokens", "system", "tools", "messages"}, in that order. The tools are rebuilt from
// the shown ids, so the plan's operation field offers every id listed so far.
nlohmann::ordered_json model_request(std::string_view model_id, const tools::ShownIds& shown, size_t step_limit,
                                     const nlohmann::ordered_json& messages);

}  // namespace pelto::agent::model
