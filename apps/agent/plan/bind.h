#pragma once
// Binding content between steps: an operation that consumes content takes what the step before it
// produced, named by its content hash, as its "value".
#include <expected>
#include <string>

#include <nlohmann/json.hpp>

#include "apps/agent/plan/step.h"
#include "interfaces/actions/outcome.h"

namespace pelto::agent::plan {

// The argument object the step runs with, given the outcome of the step just before it (nullptr
// when there was none), or the text saying why it cannot run.
std::expected<nlohmann::json, std::string> bind_content(const OperationStep& step,
                                                        const actions::Outcome* previous);

}  // namespace pelto::agent::plan
