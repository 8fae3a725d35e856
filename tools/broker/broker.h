#pragma once
// The room broker: one process that keeps rooms and their participants and routes the room wire
// between them (interfaces/collab/wire.capnp). Single-threaded: one poll(2) loop over the listening
// sockets and every participant's connection; nothing blocks on one participant.
//
// A participant's first message is its hello (role, connection id, route); join puts it in a room
// (the room's number is given in order of first join, from 1). Where each kind of message goes is
// described beside its kind in wire.capnp's Body; a message sent to a route goes to the participants
// of that route (app, room and record all equal).
//
// Every delivered message carries its sender (connection id, role, route). A participant that
// closes, sends a frame above collab::kMaxFrameBytes or one that does not decode, speaks before its
// hello, says a hello over kMaxHelloBytes, falls more than Limits::backlog_bytes behind in reading,
// leaves a hello or a frame unfinished for Limits::stall_timeout, or holds the most when the broker
// holds more than Limits::held_bytes for everyone is dropped; the others are not disturbed. Before
// closing, the broker tells a dropped participant why (a `dropped` message, given a short while to
// go out). Each connection, hello, join and drop is logged (target "broker"); a participant that
// closes in the middle of a message is logged as dropped, with what it left unfinished.
//
// Catalogues are bounded so that a reply always fits in one frame: a publish above
// Limits::publish_bytes, or one that would make the room's catalogue hold more than
// Limits::room_catalogue_bytes, is refused to its sender (a `refused` message) and what it published
// before stays. Brokered actions are routed by the book of invocations.h; a requester whose performer
// leaves is answered by the broker. Task runs are minted, cancelled and answered for by the task center
// (tools/broker/task_center.h); a room holds at most Limits::task_runs_per_room of them. A message the
// broker cannot build is the broker's failure: it is logged and refused to the sender, and nobody is
// dropped for it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/base/error.h"
#include "interfaces/collab/connection.h"
#include "interfaces/collab/messages.h"
#include "interfaces/collab/socket.h"
#include "tools/broker/invocations.h"
#include "tools/broker/task_center.h"

namespace pelto::broker {

// A hello is a name and a route; nothing that needs more than this.
inline constexpr size_t kMaxHelloBytes = size_t{64} << 10;
// What a catalogue entry costs beyond its texts once encoded (its pointers, padding and the room
// number the broker adds), so that the sum of what was published bounds the reply.
inline constexpr size_t kCatalogueEntryOverhead = 128;
// How long a dropped participant's last bytes (the frame it was in the middle of and the reason) may
// take to go out before its connection is closed regardless.
inline constexpr std::chrono::seconds kFarewellTime{2};

struct Limits {
  // Everything the broker holds for all participants together: what waits to be sent (a frame shared
  // by several receivers counts once), what was received and is not yet a whole frame, hellos and
  // catalogues. Sized for a small machine running many rooms.
  size_t held_bytes = size_t{2} << 30;
  // What may wait for one participant that does not read.
  size_t backlog_bytes = size_t{768} << 20;
  // What one participant may publish, and what the catalogue of one room may hold.
  size_t publish_bytes = size_t{4} << 20;
  size_t room_catalogue_bytes = size_t{32} << 20;
  // A connection must say its hello, and finish a frame it began, within this.
  std::chrono::milliseconds stall_timeout{60'000};
  // Task runs one room keeps (see TaskCenter).
  size_t task_runs_per_room = 64;
  // What of a task-run status text is relayed to the run's minter.
  size_t task_status_text_bytes = size_t{64} << 10;
  // Brokered actions open at one performer and of one requester (see invocations.h).
  InvocationLimits invocations{};
};

using Clock = std::function<std::chrono::steady_clock::time_point()>;

// The bytes a catalogue counts against Limits (the provider room is the broker's to set).
size_t catalogue_bytes(const std::vector<collab::CatalogueEntry>& entries);

class Broker {
 public:
  explicit Broker(Limits limits = {}, Clock clock = &std::chrono::steady_clock::now);
  Broker(const Broker&) = delete;
  Broker& operator=(const Broker&) = delete;

  // A listening Unix stream socket to accept participants on.
  void add_listener(UniqueFd fd, std::string origin);
  // An already connected participant (handed over by a launcher).
  Result<void> add_participant(UniqueFd fd, std::string origin);

  // One round of the loop: waits up to `timeout_ms` (negative: no limit) for any socket, then
  // accepts, reads, routes and writes what is ready, and drops whoever is past a time limit or holds
  // the most while the broker holds too much. Fails only when the broker itself cannot go on.
  Result<void> step(int timeout_ms);

  size_t participant_count() const { return participants_.size(); }
  // What the broker holds for everyone now (see Limits::held_bytes).
  size_t held_bytes() const;

 private:
  struct Participant {
    uint64_t id = 0;
    std::string origin;
    collab::Connection connection;
    std::optional<collab::Hello> hello{};
    std::optional<collab::RoomId> room{};
    std::vector<collab::CatalogueEntry> published{};
    size_t published_bytes = 0;
    size_t hello_bytes = 0;
    std::chrono::steady_clock::time_point connected_at{};
    // Since when an unfinished frame has been waiting for its remaining bytes.
    std::optional<std::chrono::steady_clock::time_point> unfinished_since{};
    bool dropped = false;
    // Until when its last bytes (the reason it was dropped) may take to go out.
    std::optional<std::chrono::steady_clock::time_point> farewell_until{};
    // Why writing to it failed: nothing more is sent to it, but what it sent before it went is
    // still read and relayed before it is dropped.
    std::optional<std::string> write_failure{};
  };
  void accept_from(int listener, const std::string& origin);
  void handle(Participant& from, collab::Envelope envelope);
  void route_to_room(Participant& from, collab::Envelope& envelope);
  void handle_action_traffic(Participant& from, collab::Envelope& envelope);
  void handle_task_traffic(Participant& from, collab::Envelope& envelope);
  // Traffic of a run the task center minted (false: the run is not one of them).
  bool handle_minted_run_traffic(Participant& from, collab::Body& body);
  void handle_task_mint(Participant& from, const collab::TaskMint& request);
  void handle_task_cancel(Participant& from, const collab::TaskCancel& request);
  // Tells the minters of runs whose agent left that those runs failed.
  void end_runs_of(const Participant& left);
  void handle_publish(Participant& from, collab::Body& body);
  void handle_join(Participant& from, const collab::Join& join);
  void deliver(Participant& from, const collab::Body& body, const std::vector<Participant*>& to);
  void reply(Participant& to, collab::Body body);
  void refuse(Participant& to, const char* kind, std::string reason);
  // After a frame was queued for `p`: drops it when it has fallen too far behind.
  void check_backlog(Participant& p);
  void read_from(Participant& p);
  void enforce_time_limits();
  void enforce_held_bound();
  // What `p` holds, counting shared frames in full (0 once dropped with nothing left to send).
  size_t held_by(const Participant& p) const;
  size_t room_catalogue_bytes(const collab::RoomId& room, const Participant* except);
  void drop(Participant& p, const std::string& reason, bool clean = false);
  void write_failed(Participant& p, std::string reason);
  // Reads and relays what participants whose writes failed still have waiting, then drops them.
  void drain_write_failures();
  std::vector<Participant*> room_members(const collab::RoomId& room, const Participant* except);
  collab::Route route_of(const Participant& p) const;
  uint64_t room_number(const collab::RoomId& room);
  Participant* find(uint64_t id);

  struct Listener {
    UniqueFd fd;
    std::string origin;
  };
  std::vector<Listener> listeners_;
  Limits limits_;
  Clock clock_;
  std::vector<std::unique_ptr<Participant>> participants_;  // in order of connection
  std::vector<std::unique_ptr<Participant>> leaving_;       // dropped, their last bytes going out
  std::map<collab::RoomId, uint64_t> room_numbers_;
  Invocations invocations_;
  TaskCenter tasks_;
  uint64_t next_id_ = 1;
};

}  // namespace pelto::broker
