#pragma once
// Operations of other participants, performed through the broker: the request goes to the action
// host with a fresh invocation id, admission is awaited, then the action's status is queried at a
// steady interval until it reaches a terminal state. Every wait goes through the event pump and
// puts back, in order, whatever else the room said meanwhile.
#include <chrono>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/agent/session/driver.h"
#include "apps/agent/wire/connection.h"
#include "interfaces/actions/outcome.h"
#include "interfaces/actions/remote.h"
#include "interfaces/base/error.h"

namespace pelto::agent {

// How long the action host has; the defaults are the agent's, tests give shorter ones.
struct BrokerWaits {
  std::chrono::nanoseconds admission = std::chrono::seconds(10);
  std::chrono::nanoseconds answer = std::chrono::seconds(10);  // to each status query
  std::chrono::nanoseconds terminal = std::chrono::seconds(30);
  std::chrono::nanoseconds status_every = std::chrono::milliseconds(50);
};

// A brokered operation id taken apart: "broker:{room}:{resource id}#{action id}".
struct BrokeredTarget {
  std::string provider_room;
  std::string resource_id;
  std::string action_id;
};
std::optional<BrokeredTarget> brokered_target(std::string_view operation_id);

struct BrokeredRequest {
  std::string_view operation_id;
  const nlohmann::json& arguments;
  std::string_view context_json;  // the run's action context
};

// What the action did: its output (JSON text) when it completed, else why not, in the action host's
// texts. An error is the wait's own failure (the connection broke).
using BrokeredOutcome = std::expected<std::string, actions::ActionHostError>;
// What a completed action's output says it produced, for the step after it: an object with
// "resources" (records of "id", "kind", "label") and "content" (a content hash). Anything else,
// or a value of another type, produced nothing.
actions::Outcome outcome_of_output(std::string_view output_json);

Result<BrokeredOutcome> perform_brokered(wire::RoomConnection& connection, const BrokeredRequest& request,
                                         const SessionClock& now = Clock::now, const BrokerWaits& waits = {});

}  // namespace pelto::agent
