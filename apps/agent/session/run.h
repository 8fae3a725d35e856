#pragma once
// One run of the agent on an instruction: its record, the action context every action of the run
// is invoked under, what performing it needs beyond the session record, and recording it in the
// document's run history.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/agent/session/driver.h"
#include "apps/agent/session/record.h"
#include "interfaces/actions/context.h"
#include "interfaces/actions/registry.h"
#include "interfaces/base/error.h"
#include "interfaces/docmodel/blobstore.h"

namespace pelto::agent {

// Made when an instruction is taken up, consumed when its run is recorded.
struct RunRecord {
  std::string run_id;    // "agent-run:" and the instruction's block id
  std::string block_id;  // the instruction paragraph
  std::string request;
  std::string decision;  // "decision unavailable" when none was given
  std::optional<std::string> assigned_by;
};

RunRecord new_run(std::string block_id, std::string request,
                  std::optional<std::string> decision = std::nullopt,
                  std::optional<std::string> assigned_by = std::nullopt);

// The context of every action of the run: "Agent task" on the document (the record, or "active
// document"), the agent's app labelled "Agent", grouped under the run, with who assigned it.
actions::ActionContext run_context(const Settings& settings, const RunRecord& run);

// What performing a run needs beside the session record. The broker waits are measured on `now`.
struct RunDesk {
  SessionRecord& session;
  const actions::ActionRegistry& registry;  // with every surface's executor
  const blobstore::Store& store;            // the blobs the surfaces read and write
  PaceSleep sleep = sleep_for_real;
  SessionClock now = Clock::now;
};

// Publishes the agent's change of a replica to the room.
void publish_change(SessionRecord& session, std::vector<uint8_t> bytes);

// Records the run in the held document's run history (as the agent's actor, stamped and
// published), then clears the run context of every replica. `outcome` is the reply, or "done".
Result<void> record_run(SessionRecord& session, const RunRecord& run, std::string_view outcome);

}  // namespace pelto::agent
