/*
 * Builds the participant's client on a Connection. open takes the socket from the inherited
 * endpoint or the given ConnectedSocket, adopts it and queues the hello before returning the
 * manager, so the hello is the first frame queued. Every sending and polling method first checks
 * dropped_, which poll sets when the broker itself sends a Dropped message; after that each such
 * call returns that reason. Sends go straight to Connection::queue, and flush hands its timeout to
 * Connection::flush.
 */
#include "interfaces/collab/manager.h"

namespace pelto::collab {
// nullopt for any other body and for a mutation message with no mutation; an empty payload is an
// error naming snapshot or change.
Result<std::optional<DocumentMutation>> CollabEvent::document_mutation() const {
  const auto* m = std::get_if<DocumentMutationMessage>(&body);
  if (m == nullptr || !m->mutation) return std::optional<DocumentMutation>{};
  if (m->mutation->bytes.empty())
    return fail(m->mutation->kind == DocumentMutation::Kind::snapshot ? "a document snapshot of no bytes"
                                                                      : "a document change of no bytes");
  return std::optional<DocumentMutation>{*m->mutation};
}

Result<CollaborationManager> CollaborationManager::for_route_from(Route route, Role role,
                                                                  std::string connection_id,
                                                                  Transport transport) {
  return open(std::move(route), role, std::move(connection_id), std::move(transport), std::nullopt);
}

Result<CollaborationManager> CollaborationManager::for_route_from(Route route, Role role,
                                                                  std::string connection_id,
                                                                  Transport transport, Bytes signing_key) {
  return open(std::move(route), role, std::move(connection_id), std::move(transport), std::move(signing_key));
}

Result<CollaborationManager> CollaborationManager::open(Route route, Role role, std::string connection_id,
                                                        Transport transport, std::optional<Bytes> key) {
  // Checked before any socket is taken or adopted.
  if (connection_id.empty()) return fail("a room connection needs an id");
  UniqueFd fd;
  if (std::holds_alternative<InheritedEndpoint>(transport)) {
    PELTO_TRY(fd, inherited_collab_fd(), "take the inherited room socket");
  } else {
    fd = std::move(std::get<ConnectedSocket>(transport).fd);
  }
  PELTO_TRY(auto connection, Connection::adopt(std::move(fd)), "open the room connection");
  // route and connection_id are copied here, since both are moved into the hello below.
  CollaborationManager manager(route, connection_id, std::move(connection));
  // queue also writes what the socket takes now; if it fails, the manager and its socket are
  // dropped and only the error returns.
  PELTO_CHECK(
      manager.connection_.queue(Envelope{
          ToRoom{}, std::nullopt, Hello{role, std::move(connection_id), std::move(route), std::move(key)}}),
      "greet the broker");
  return manager;
}

Result<void> CollaborationManager::not_dropped() const {
  if (dropped_) return fail(*dropped_);
  return {};
}

Result<void> CollaborationManager::join_route(const RoomId& room) {
  PELTO_CHECK(not_dropped(), "join the room");
  // route_.room changes only after the join is queued; a refused join leaves the route as it was.
  PELTO_CHECK(connection_.queue(Envelope{ToRoom{}, std::nullopt, Join{room}}), "join the room");
  route_.room = room;
  return {};
}

Result<std::vector<CollabEvent>> CollaborationManager::poll() {
  PELTO_CHECK(not_dropped(), "poll the room");
  // Written first so a peer waiting on our output is not kept waiting by our reading.
  if (connection_.wants_write()) PELTO_CHECK(connection_.flush_some(), "poll the room");
  PELTO_TRY(auto envelopes, connection_.read_available(), "poll the room");
  std::vector<CollabEvent> events;
  events.reserve(envelopes.size());
  for (auto& e : envelopes) {
    // Only the broker's own word (no sender) ends the connection; nothing follows it.
    if (const auto* d = std::get_if<Dropped>(&e.body); d && !e.sender) {
      // Envelopes after the drop in this read are discarded; those before it are still returned,
      // and the next call reports the drop.
      dropped_ = Error::closed(fmt::format("the broker dropped this participant: {}", d->reason));
      break;
    }
    events.push_back(CollabEvent{std::move(e.sender), std::move(e.body)});
  }
  // A drop that came first leaves no events, so it is returned now with this call's context.
  if (events.empty() && dropped_) return fail(dropped_->context("poll the room"));
  return events;
}

Result<void> CollaborationManager::send(Body body) {
  PELTO_CHECK(not_dropped(), "send to the room");
  return connection_.queue(Envelope{ToRoom{}, std::nullopt, std::move(body)});
}

// The given route replaces ToRoom as the envelope's destination.
Result<void> CollaborationManager::send_to_route(const Route& route, Body body) {
  PELTO_CHECK(not_dropped(), "send to the room");
  return connection_.queue(Envelope{route, std::nullopt, std::move(body)});
}

// A negative timeout reaches Connection::flush as no limit.
Result<void> CollaborationManager::flush(std::chrono::milliseconds timeout) {
  return connection_.flush(static_cast<int>(timeout.count()));
}

}  // namespace pelto::collab
