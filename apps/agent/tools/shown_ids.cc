/*
 * Every new ShownIds already holds plan::kNone, so it is always nameable.
 */
#include "apps/agent/tools/shown_ids.h"

#include "apps/agent/plan/step.h"

namespace pelto::agent::tools {

ShownIds::ShownIds() : ids_{std::string(plan::kNone)} {}

}  // namespace pelto::agent::tools
