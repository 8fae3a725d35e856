#include "apps/agent/session/pump.h"

#include <algorithm>

namespace pelto::agent {
namespace {
// The longest single wait on the connection; the room's events wake it at once.
constexpr auto kPumpStep = std::chrono::milliseconds(50);
}  // namespace

Result<void> pump_until(wire::RoomConnection& connection, const SessionClock& now, Clock::time_point deadline,
                        const EventTest& wanted, std::vector<collab::CollabEvent>& held,
                        const EventTest& take) {
  for (;;) {
    const auto left = deadline - now();
    if (left <= Clock::duration::zero()) return {};
    PELTO_TRY(auto event, connection.next_event(std::min<Clock::duration>(left, kPumpStep)), "pump the room");
    if (!event) continue;
    if (wanted(*event)) return {};
    if (take && take(*event)) continue;
    held.push_back(std::move(*event));
  }
}

}  // namespace pelto::agent
