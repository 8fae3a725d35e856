#pragma once
// What the agent tells the broker about a task run, and what it asks: the status reports that go
// to whoever minted the run, and whether the run has been cancelled meanwhile.
#include <chrono>
#include <string>
#include <string_view>

#include "apps/agent/session/driver.h"
#include "apps/agent/wire/connection.h"
#include "interfaces/base/error.h"
#include "interfaces/collab/messages.h"

namespace pelto::agent {

inline constexpr auto kCancellationWait = std::chrono::seconds(5);

void report_status(wire::RoomConnection& connection, std::string_view run_id, collab::TaskStatus status,
                   std::string text = {});

// Asks the broker whether the run was cancelled and waits up to `wait` on `now` for the answer,
// putting back whatever else arrives. No answer in time fails: the run cannot go on unchecked.
Result<bool> run_cancelled(wire::RoomConnection& connection, std::string_view run_id, const SessionClock& now,
                           std::chrono::nanoseconds wait = kCancellationWait);

}  // namespace pelto::agent
