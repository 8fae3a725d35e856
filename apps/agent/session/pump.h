#pragma once
// Waiting on the room for one awaited event while the room goes on speaking: every wait of a run
// takes events one by one, measures its deadline on the session's clock, and keeps whatever else
// arrives for the caller to put back, in order.
#include <functional>
#include <vector>

#include "apps/agent/session/driver.h"
#include "apps/agent/wire/connection.h"
#include "interfaces/base/error.h"

namespace pelto::agent {

using EventTest = std::function<bool(const collab::CollabEvent&)>;

// Takes events until one is `wanted` or `deadline` passes on `now`. An event that is neither wanted
// nor taken by `take` (when given) goes to `held`. Fails only when the connection does.
Result<void> pump_until(wire::RoomConnection& connection, const SessionClock& now, Clock::time_point deadline,
                        const EventTest& wanted, std::vector<collab::CollabEvent>& held,
                        const EventTest& take = {});

}  // namespace pelto::agent
