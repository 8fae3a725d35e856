/*
 * Gives a scripted participant its connection to the room. join_room connects to the broker's Unix
 * socket, greets it with a role and connection id, then joins the route's room, wrapping each
 * step's failure with what it was doing. next_events blocks in poll on the manager's descriptor
 * and only then lets the manager read and write, while catch_stop_signals and stop_requested share
 * one flag that the signal handler sets.
 */
#include "tools/room/participant.h"

#include <cerrno>
#include <cstring>
#include <poll.h>
#include <signal.h>

#include "interfaces/collab/socket.h"

namespace pelto::room {
namespace {

volatile sig_atomic_t g_stop = 0;

void on_stop_signal(int) { g_stop = 1; }

}  // namespace

// Without SA_RESTART, a poll in next_events fails with EINTR and returns no events, so the
// caller's loop gets to check stop_requested.
void catch_stop_signals() {
  struct sigaction sa {};
  sa.sa_handler = on_stop_signal;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
}

bool stop_requested() { return g_stop != 0; }

Result<collab::CollaborationManager> join_room(const RoomAddress& address, collab::Role role,
                                               std::string connection_id) {
  PELTO_TRY(auto fd, collab::connect_unix(address.socket), "connect to the broker");
  PELTO_TRY(auto manager,
            collab::CollaborationManager::for_route_from(address.route, role, std::move(connection_id),
                                                         collab::ConnectedSocket{std::move(fd)}),
            "greet the broker");
  PELTO_CHECK(manager.join_route(address.route.room), "join the room");
  return manager;
}

Result<std::vector<collab::CollabEvent>> next_events(collab::CollaborationManager& manager,
                                                     std::chrono::milliseconds timeout) {
  // POLLOUT is asked only with queued bytes, because a writable socket is almost always ready and
  // asking every time would make poll return at once and spin.
  pollfd p{manager.fd(), POLLIN, 0};
  if (manager.unsent_bytes() > 0) p.events |= POLLOUT;
  int n = ::poll(&p, 1, static_cast<int>(timeout.count()));
  if (n < 0) {
    if (errno == EINTR) return std::vector<collab::CollabEvent>{};
    return failf("wait for the broker: {}", std::strerror(errno));
  }
  if (n == 0) return std::vector<collab::CollabEvent>{};
  return with_context(manager.poll(), "read from the broker");
}

bool same_document(const collab::Route& a, const collab::Route& b) {
  return a.app == b.app && a.record == b.record;
}

collab::DocumentMutationMessage mutation(collab::DocumentMutation::Kind kind, collab::Bytes bytes) {
  return collab::DocumentMutationMessage{collab::DocumentMutation{kind, std::move(bytes)}};
}

}  // namespace pelto::room
