#pragma once
// Operations of other participants, performed through the broker: the request goes to the action
// host with a fresh invocation id, admission is awaited, then the action's status is queried at a
// steady interval until it reaches a terminal state. Every wait goes through the event pump and
// puts back, in order, whatever else the room said meanwhile.
#include <chrono>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/agent/session/driver.h"
#include "apps/agent/session/pump.h"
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

// What an unattended caller (a task run) watches while its action runs, and how it words the
// action host's silences.
struct BrokeredWatch {
  // Asked before each status query once the action is admitted; when it says so, the cancel request
  // goes to the action host and the action gets `after_cancel` more to end. An error ends the wait.
  std::function<Result<bool>()> cancelled;
  std::chrono::nanoseconds after_cancel = std::chrono::seconds(10);
  // Takes an event the wait does not need (a document change); what it leaves is put back.
  EventTest take;
  std::string_view unadmitted_text = actions::kHostSilentText;
  std::string_view overdue_text;  // empty: the document session's text naming the operation
};

Result<BrokeredOutcome> perform_brokered(wire::RoomConnection& connection, const BrokeredRequest& request,
                                         const SessionClock& now = Clock::now, const BrokerWaits& waits = {},
                                         const BrokeredWatch& watch = {});

}  // namespace pelto::agent
