/*
 * Sends one catalogue request, then drains events until the reply arrives, the wait runs out or
 * the connection fails. On every exit the finish lambda hands the set-aside events back to the
 * connection, so the session still sees them.
 */
#include "apps/agent/catalogue/fetch.h"

#include "apps/agent/catalogue/log_target.h"
#include "interfaces/base/log.h"

namespace pelto::agent {
namespace {
constexpr std::string_view kTarget = catalogue::kLogTarget;
}

Result<void> fetch_catalogue(wire::RoomConnection& connection, std::optional<ActionCatalogue>& catalogue,
                             std::chrono::nanoseconds wait) {
  using Clock = std::chrono::steady_clock;
  connection.send(collab::CatalogueRequest{});
  const auto deadline = Clock::now() + wait;
  std::vector<collab::CollabEvent> unrelated;
  auto finish = [&](Result<void> r) {
    connection.put_back(std::move(unrelated));
    return r;
  };
  for (;;) {
    // Clamped at zero, so the wait passed to next_event is never negative once the deadline has
    // passed.
    auto left = std::max(Clock::duration::zero(), deadline - Clock::now());
    auto event = connection.next_event(left);
    if (!event) return finish(fail(std::move(event.error())));
    // An empty event means the wait ran out with nothing received.
    if (!*event) {
      log::warn(kTarget, "the action host did not answer the catalogue request");
      return finish({});
    }
    if (const auto* reply = (*event)->get<collab::CatalogueReply>()) {
      if (const auto* refusal = std::get_if<collab::CatalogueRefusal>(&reply->answer)) {
        log::warn(kTarget, "the action host refused the catalogue", {{"error", refusal->reason}});
        return finish({});
      }
      const auto& entries = std::get<std::vector<collab::CatalogueEntry>>(reply->answer);
      catalogue = ActionCatalogue{entries, Clock::now()};
      log::debug(kTarget, "fetched the action catalogue", {{"actions", entries.size()}});
      return finish({});
    }
    unrelated.push_back(std::move(**event));
    // Checked after each unrelated event, so a steady stream of them cannot keep the loop running
    // past the deadline.
    if (Clock::now() >= deadline) {
      log::warn(kTarget, "the action host did not answer the catalogue request");
      return finish({});
    }
  }
}

}  // namespace pelto::agent
