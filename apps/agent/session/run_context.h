#pragma once
// The action context of one document run: every action the run invokes, and every commit it makes,
// carries it. The run is named after the instruction's block.
#include <optional>
#include <string>
#include <string_view>

#include "apps/agent/cli/settings.h"
#include "interfaces/actions/context.h"

namespace pelto::agent {

// "agent-run:" and the instruction's block id.
std::string run_id(std::string_view block_id);

// Labelled "Agent task", on the document (its record, or "active document" without one) of the
// agent's app, grouped under the run with the request as its label; `assigned_by` adds a facet.
actions::ActionContext run_context(const Settings& settings, std::string_view block_id,
                                   std::string_view request,
                                   const std::optional<std::string>& assigned_by = std::nullopt);

}  // namespace pelto::agent
