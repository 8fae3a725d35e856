#pragma once
// The four tool definitions sent with every request to the model, in order: list_applications,
// list_operations, describe_operation and plan. Each is {"name", "description", "input_schema"};
// every input schema is an object schema that ends with "additionalProperties": false.
//
// The plan's operation field may take only the ids shown so far (its `enum`), so the definitions
// are rebuilt for every request.
#include <cstddef>

#include <nlohmann/json.hpp>

#include "apps/agent/tools/shown_ids.h"

namespace pelto::agent::tools {

// `step_limit`: the most steps a plan may have, stated in the plan tool's description.
nlohmann::ordered_json tool_definitions(const ShownIds& shown, size_t step_limit);

}  // namespace pelto::agent::tools
