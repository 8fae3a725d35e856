/*
 * Opens and drives the agent's connection to a collaboration room. open picks the transport from
 * the settings, and join enters the room before sending the document request and then the presence
 * announcement. Every later send goes through report_unsent, which only logs a failure at debug
 * level. next_event moves whatever the manager's poll returns into the pending queue and hands
 * events out one at a time, so events put back or already queued come before anything new. Between
 * empty polls it sleeps in poll(2) on the manager's descriptor.
 */
#include "apps/agent/wire/connection.h"

#include <algorithm>
#include <poll.h>

#include "interfaces/base/log.h"
#include "interfaces/collab/route.h"
#include "interfaces/collab/socket.h"

namespace pelto::agent::wire {
namespace {

constexpr const char* kTarget = "wire";

// A failed send is only logged at debug level with the message kind and the error; the caller gets
// no result back.
void report_unsent(const Result<void>& sent, const collab::Body& body) {
  if (!sent)
    log::debug(kTarget, "a message could not be sent",
               {{"kind", collab::kind_name(body)}, {"error", sent.error().message()}});
}

}  // namespace

const char* transport_name(Transport transport) {
  return transport == Transport::inherited ? "PELTO_SVC_COLLAB_FD" : "typed-endpoint";
}

Result<RoomConnection> RoomConnection::open(const ConnectSettings& settings) {
  // An empty name is refused before any socket is touched, whatever the endpoint.
  if (settings.name.empty()) return fail(kNeedsId);
  collab::Route route{settings.app, settings.room, settings.record};
  // Without an endpoint the manager uses the descriptor handed down by the launcher; otherwise the
  // Unix socket at the endpoint path is connected first and the connected descriptor is handed to
  // the manager.
  if (!settings.endpoint) {
    PELTO_TRY(auto manager,
              collab::CollaborationManager::for_route_from(std::move(route), collab::Role::agent,
                                                           settings.name, collab::InheritedEndpoint{}),
              kInheritedContext);
    return RoomConnection(std::move(manager), Transport::inherited);
  }
  PELTO_TRY(auto fd, collab::connect_unix(*settings.endpoint), kTypedContext);
  PELTO_TRY(auto manager,
            collab::CollaborationManager::for_route_from(std::move(route), collab::Role::agent, settings.name,
                                                         collab::ConnectedSocket{std::move(fd)}),
            kTypedContext);
  return RoomConnection(std::move(manager), Transport::typed_endpoint);
}

Result<void> RoomConnection::join() {
  collab::RoomId room = manager_.route().room;
  // The document request and the announcement go out only after join_route succeeds; a failed join
  // returns before either is sent.
  PELTO_CHECK(manager_.join_route(room), "join the room");
  ask_for_document();
  send(collab::PresenceAnnounce{collab::room_text(room)});
  return {};
}

void RoomConnection::ask_for_document() { send(collab::DocumentRequest{}); }

void RoomConnection::send(collab::Body body) { report_unsent(manager_.send(body), body); }

void RoomConnection::send_to_route(const collab::Route& route, collab::Body body) {
  report_unsent(manager_.send_to_route(route, body), body);
}

Result<void> RoomConnection::flush(std::chrono::milliseconds timeout) {
  return with_context(manager_.flush(timeout), "send what is left for the room");
}

Result<std::optional<collab::CollabEvent>> RoomConnection::next_event(std::chrono::nanoseconds timeout) {
  using Clock = std::chrono::steady_clock;
  auto now = Clock::now();
  // A timeout past the clock's range waits forever.
  auto deadline = timeout >= Clock::time_point::max() - now ? Clock::time_point::max() : now + timeout;
  while (true) {
    // The poll comes before the deadline check, so even a zero timeout reads whatever has already
    // arrived.
    PELTO_TRY(auto events, manager_.poll(), "wait for the room");
    for (auto& e : events) pending_.push_back(std::move(e));
    // Everything the poll returned is queued, but only the oldest pending event is returned; the
    // rest wait for later calls.
    if (!pending_.empty()) {
      collab::CollabEvent first = std::move(pending_.front());
      pending_.pop_front();
      return std::optional<collab::CollabEvent>{std::move(first)};
    }
    now = Clock::now();
    if (now >= deadline) return std::optional<collab::CollabEvent>{};
    // Wakes as soon as the room has more for us (or takes what we queued), so a large snapshot
    // streams in at the pace of the socket rather than one buffer per wait.
    auto left = deadline - now;
    // POLLOUT is asked for only while bytes are unsent, so the wait also ends when the socket can
    // take them. The wait is capped at kLongestWait and rounded up to whole milliseconds: 1.2 ms
    // left becomes a 2 ms wait, not 0 and a busy spin. The result of poll is ignored because the
    // loop polls the manager again either way.
    pollfd p{manager_.fd(), static_cast<short>(POLLIN | (manager_.unsent_bytes() > 0 ? POLLOUT : 0)), 0};
    ::poll(&p, 1,
           static_cast<int>(std::chrono::ceil<std::chrono::milliseconds>(
                                std::min<std::chrono::nanoseconds>(left, kLongestWait))
                                .count()));
  }
}

void RoomConnection::put_back(std::vector<collab::CollabEvent> events) {
  // Pushing to the front from the last event backwards keeps the batch in its own order ahead of
  // what is already pending: putting back [1, 2] onto [3, 4] gives [1, 2, 3, 4].
  for (auto it = events.rbegin(); it != events.rend(); ++it) pending_.push_front(std::move(*it));
}

Result<collab::DocumentMutation> mutation_of(const collab::CollabEvent& event) {
  PELTO_TRY(auto mutation, event.document_mutation(), "read the document event");
  // An event that decodes but carries no mutation is an error, not an empty mutation.
  if (!mutation) return fail(kLostMutation);
  return std::move(*mutation);
}

}  // namespace pelto::agent::wire
