#pragma once
// The check every planned sequence passes before anything of it runs: a step with nothing to do
// refuses the whole sequence, unless an application is opened before it (what follows an opener
// is answered once the application is there).
#include <expected>
#include <span>
#include <string>

#include "apps/agent/plan/step.h"

namespace pelto::agent::plan {

// Nothing, or the text of the first nothing-step met before any opener step.
std::expected<void, std::string> check_sequence(std::span<const PlannedStep> steps);

}  // namespace pelto::agent::plan
