#pragma once
// The session record: the run state a run mode owns from startup until it returns. Replicas live
// as long as it does; other replicas are only ever added.
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include "apps/agent/apply/replica.h"
#include "apps/agent/catalogue/fetch.h"
#include "apps/agent/cli/settings.h"
#include "apps/agent/model/state.h"
#include "apps/agent/session/detection.h"
#include "apps/agent/wire/connection.h"
#include "interfaces/actions/registry.h"
#include "interfaces/crdt/types.h"
#include "interfaces/docmodel/blobstore.h"

namespace pelto::agent {

using Clock = std::chrono::steady_clock;

// How the agent keeps its pace between edits; tests hand their own so nothing sleeps.
using PaceSleep = std::function<void(std::chrono::nanoseconds)>;
void sleep_for_real(std::chrono::nanoseconds pause);

struct SessionRecord {
  Settings settings;
  wire::RoomConnection connection;
  crdt::ActorId actor;              // the UTF-8 bytes of the agent's name
  std::optional<Replica> document;  // the addressed document, once received
  std::vector<Replica> others;      // in the order they joined
  Clock::time_point last_ask;
  std::optional<ActionCatalogue> catalogue;
  InstructionWatch instructions;
  // Where the surfaces read the blobs a document refers to.
  blobstore::Store blobs;
  // Every surface's executor, for the operations the agent performs on its replicas.
  actions::ActionRegistry registry;
  PaceSleep pace_sleep = sleep_for_real;
  // The model planner's state; nothing when no model was set up.
  std::optional<model_planner::ModelState> model;
};

}  // namespace pelto::agent
