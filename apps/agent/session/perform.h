#pragma once
// Performing a plan for one instruction: the whole sequence is checked before anything is touched,
// then each step runs in order under the run's action context. Word-processor operations are
// edits shown live (edit.h), other local operations run on the replica of their application
// through the action framework's door, and operations of other participants go through the broker
// (brokered.h). A step that cannot be performed, or that only carries a text, is answered in the
// instruction paragraph and ends the run; when every step is done the paragraph is removed. Either
// way the run is recorded in the document's run history.
#include <span>
#include <string>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/plan/step.h"
#include "apps/agent/session/brokered.h"
#include "apps/agent/session/run.h"

namespace pelto::agent {

// The run's outcome as recorded: the reply written, or "done". Refusals, no-change outcomes and
// the action host's silence are replies; a failure of the document model or the engine while
// editing is an error, which ends the session.
Result<std::string> perform_plan(RunDesk& desk, const RunRecord& run,
                                 std::span<const plan::PlannedStep> steps,
                                 const catalogue::Catalogue& catalogue, const BrokerWaits& waits = {});

}  // namespace pelto::agent
