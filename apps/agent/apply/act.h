#pragma once
// Acting on a replica: one action of an application's resource tree performed through the action
// framework's door on the replica's document, as the agent, closed as one stamped commit whose
// incremental save is the agent's change for the room.
#include <expected>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/agent/apply/replica.h"
#include "interfaces/actions/door.h"
#include "interfaces/actions/registry.h"

namespace pelto::agent {

struct ActRequest {
  std::span<const actions::Resource> resources;  // the application's tree, fresh
  const actions::OperationDescriptor& descriptor;
  const nlohmann::json& arguments;
  bool confirmed = false;    // the step carries its confirmation
  std::string_view message;  // recorded with the commit
};

struct ActOutcome {
  actions::Outcome outcome;
  std::optional<StampedChange> change;           // nothing when the action changed nothing
  std::vector<actions::Replication> replicated;  // device operations, for the room
};

// A refusal or failure leaves the replica as it was: the door undoes whatever the action wrote.
std::expected<ActOutcome, actions::DoorError> act_on_replica(Replica& replica, const crdt::ActorId& actor,
                                                             const ActRequest& request,
                                                             const actions::ActionRegistry& registry);

}  // namespace pelto::agent
