/*
 * Runs a single-threaded, poll-driven relay between participants that connect over sockets. A
 * participant must first say hello and then join a room. Messages are then sent to room members by
 * explicit route, by broadcast, or through broker-owned bookkeeping: the published catalogue,
 * action invocations tracked in invocations_, and task runs minted by hosts and tracked in tasks_.
 * Each step accepts, reads and flushes, then enforces write failures, stall timeouts and a bound
 * on the total bytes held. A dropped participant with a reason still queued moves to leaving_
 * until the reason is sent or its farewell time runs out.
 */
#include "tools/broker/broker.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <unordered_set>

#include "interfaces/base/byte_size.h"
#include "interfaces/base/log.h"
#include "interfaces/collab/codec.h"
#include "interfaces/collab/route.h"

namespace pelto::broker {
namespace {

constexpr const char* kTarget = "broker";
// The longest connection id quoted in a reason the broker gives on a participant's behalf.
constexpr size_t kMaxNameInReason = 64;

// The final return covers values outside the listed enumerators.
const char* role_name(collab::Role r) {
  switch (r) {
    case collab::Role::agent: return "agent";
    case collab::Role::application: return "application";
    case collab::Role::person: return "person";
    case collab::Role::host: return "host";
  }
  return "?";
}

template <class... T>
bool holds_any(const collab::Body& b) {
  return (std::holds_alternative<T>(b) || ...);
}

size_t hello_size(const collab::Hello& h) {
  // Counts only the variable-length strings of a hello. The same sum is checked against
  // kMaxHelloBytes and then kept as hello_bytes in the held-bytes accounting.
  return h.connection_id.size() + h.route.app.size() + (h.route.record ? h.route.record->size() : 0) +
         (h.signing_key ? h.signing_key->size() : 0);
}

// The run a task message names.
const std::string* run_id_of(const collab::Body& body) {
  // Bodies without a run_id member yield nullptr at compile time, which makes
  // handle_minted_run_traffic fall back to ordinary relaying.
  return std::visit(
      [](const auto& m) -> const std::string* {
        if constexpr (requires { m.run_id; })
          return &m.run_id;
        else
          return nullptr;
      },
      body);
}

void log_status(const collab::TaskRunStatus& status) {
  log::info(kTarget, "task run status",
            {{"run_id", status.run_id},
             {"status", static_cast<unsigned>(status.status)},
             {"name", collab::task_status_name(status.status)},
             {"text", shown(status.text)}});
}

std::string duration_text(std::chrono::milliseconds d) {
  // Whole seconds print as seconds, anything else as milliseconds: 5000 gives "5 s", 1500 gives
  // "1500 ms".
  return d.count() % 1000 == 0 ? fmt::format("{} s", d.count() / 1000) : fmt::format("{} ms", d.count());
}

}  // namespace

size_t catalogue_bytes(const std::vector<collab::CatalogueEntry>& entries) {
  // Each entry adds kCatalogueEntryOverhead, so even an empty entry has a cost. provider_room is
  // not counted: handle_publish empties it, and catalogue replies fill it only in copies.
  size_t total = 0;
  for (const auto& e : entries)
    total += e.app.size() + e.resource_id.size() + e.action_id.size() + e.descriptor_json.size() +
             kCatalogueEntryOverhead;
  return total;
}

Broker::Broker(Limits limits, Clock clock)
    : limits_(limits), clock_(std::move(clock)), invocations_(limits.invocations), tasks_(limits.task_runs_per_room) {}

void Broker::add_listener(UniqueFd fd, std::string origin) {
  // A failure here is only logged; the listener is still added.
  if (auto r = collab::set_nonblocking(fd.get()); !r)
    log::warn(kTarget, "listener stays blocking", {{"error", r.error().message()}});
  log::info(kTarget, "listening for participants", {{"origin", origin}});
  listeners_.push_back({std::move(fd), std::move(origin)});
}

Result<void> Broker::add_participant(UniqueFd fd, std::string origin) {
  // Ids come from next_id_, taken once per accepted participant, so find() on an old id does not
  // match a newer participant.
  PELTO_TRY(auto connection, collab::Connection::adopt(std::move(fd)), "take a participant");
  auto p = std::make_unique<Participant>(Participant{.id = next_id_++,
                                                     .origin = std::move(origin),
                                                     .connection = std::move(connection),
                                                     .connected_at = clock_()});
  log::info(kTarget, "participant connected", {{"participant", p->id}, {"origin", p->origin}});
  participants_.push_back(std::move(p));
  return {};
}

void Broker::accept_from(int listener, const std::string& origin) {
  while (true) {
    // Accepts in a loop because poll reports the listener once per step. EAGAIN ends the loop
    // quietly, EINTR retries, and any other error is logged and also ends it.
    int fd = ::accept4(listener, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
    if (fd < 0) {
      if (errno == EINTR) continue;
      if (errno != EAGAIN && errno != EWOULDBLOCK)
        log::warn(kTarget, "could not accept a participant", {{"error", std::strerror(errno)}});
      return;
    }
    // A failed adoption only logs; the loop goes on to the next pending connection.
    if (auto r = add_participant(UniqueFd(fd), origin); !r)
      log::warn(kTarget, "could not accept a participant", {{"error", r.error().display()}});
  }
}

Result<void> Broker::step(int timeout_ms) {
  // The pollfd layout is listeners, then the participants snapshotted in polled, then leaving_.
  // The index arithmetic below depends on that order.
  std::vector<pollfd> fds;
  for (const auto& l : listeners_) fds.push_back({l.fd.get(), POLLIN, 0});
  // polled keeps the participants present at poll time, because accept_from appends new
  // participants to participants_ before the loop below runs.
  std::vector<Participant*> polled;
  for (const auto& p : participants_) {
    short events = POLLIN;
    // Ask for POLLOUT only while data is queued and writing has not failed; otherwise poll would
    // wake at once on every step.
    if (p->connection.wants_write() && !p->write_failure) events |= POLLOUT;
    fds.push_back({p->connection.fd(), events, 0});
    polled.push_back(p.get());
  }
  // Leaving participants are only written to; nothing more is read from them.
  for (const auto& p : leaving_) fds.push_back({p->connection.fd(), POLLOUT, 0});
  int rc = ::poll(fds.data(), fds.size(), timeout_ms);
  if (rc < 0) {
    // An interrupted wait counts as an empty step, not an error.
    if (errno == EINTR) return {};
    return failf("wait for participants: {}", std::strerror(errno));
  }
  for (size_t i = 0; i < listeners_.size(); ++i)
    if (fds[i].revents & POLLIN) accept_from(listeners_[i].fd.get(), listeners_[i].origin);
  for (size_t i = 0; i < polled.size(); ++i) {
    Participant& p = *polled[i];
    short revents = fds[listeners_.size() + i].revents;
    // Handling another participant's message may already have dropped this one, for example over
    // its backlog.
    if (p.dropped) continue;
    // Hangups and errors also go through read_from, so frames that arrived before the close are
    // still handled and the close itself is seen.
    if (revents & (POLLIN | POLLHUP | POLLERR)) {
      read_from(p);
      // Checked after each read so one participant's burst is bounded before the next participant
      // is processed.
      enforce_held_bound();
    }
    if (!p.dropped && !p.write_failure && (revents & POLLOUT)) {
      if (auto r = p.connection.flush_some(); !r) write_failed(p, r.error().message());
    }
  }
  // Write errors here are ignored; the erase below closes a leaving participant whose connection
  // reports a write failure.
  for (size_t i = 0; i < leaving_.size(); ++i)
    if (leaving_[i]->farewell_until &&
        (fds[listeners_.size() + polled.size() + i].revents & (POLLOUT | POLLHUP | POLLERR)))
      (void)leaving_[i]->connection.flush_some();
  // Order matters: write failures are turned into drops first, then timeouts. The held bound comes
  // last, so it also counts the reason frames those drops just queued.
  drain_write_failures();
  enforce_time_limits();
  enforce_held_bound();
  const auto now = clock_();
  // A participant is closed once its reason is out, its peer is gone, or its time is up.
  std::erase_if(leaving_, [&](const auto& p) {
    return !p->farewell_until || !p->connection.wants_write() || p->connection.write_failure() ||
           now >= *p->farewell_until;
  });
  // Moving out leaves a null pointer in participants_, which the erase below removes together with
  // the other dropped participants.
  for (auto& p : participants_)
    if (p->dropped && p->farewell_until && p->connection.wants_write() && !p->connection.write_failure())
      leaving_.push_back(std::move(p));
  std::erase_if(participants_, [](const auto& p) { return !p || p->dropped; });
  return {};
}

void Broker::read_from(Participant& p) {
  // When the read itself fails, no envelope is handled. A close with a partial frame is reported
  // as an unclean drop; a plain close counts as a clean leave.
  auto envelopes = p.connection.read_available();
  if (!envelopes) {
    const Error& e = envelopes.error();
    if (e.is_closed() && p.connection.received_unframed() > 0)
      return drop(p, fmt::format("closed the connection in the middle of a message ({} bytes of it received)",
                                 p.connection.received_unframed()));
    return drop(p, e.message(), e.is_closed());
  }
  for (auto& e : *envelopes) {
    // Stop handling once a message has dropped the sender.
    if (p.dropped) return;
    handle(p, std::move(e));
  }
  // The stall clock restarts whenever a partial frame is pending and either none was pending
  // before or whole envelopes arrived in this call. A partial frame that stays without any
  // progress keeps its original start, so stall_timeout measures time since the last progress.
  if (p.connection.received_unframed() == 0)
    p.unfinished_since.reset();
  else if (!p.unfinished_since || !envelopes->empty())
    p.unfinished_since = clock_();
  // What came before a failure was handled above; the failure itself shows on the next call.
  if (!p.dropped && p.connection.failure()) {
    const Error& e = *p.connection.failure();
    if (e.is_closed() && p.connection.received_unframed() > 0)
      return drop(p, fmt::format("closed the connection in the middle of a message ({} bytes of it received)",
                                 p.connection.received_unframed()));
    drop(p, e.message(), e.is_closed());
  }
}

void Broker::enforce_time_limits() {
  const auto now = clock_();
  for (auto& p : participants_) {
    if (p->dropped) continue;
    // The hello deadline runs from connected_at; the unfinished-message deadline runs from the
    // last progress recorded in read_from.
    if (!p->hello && now - p->connected_at >= limits_.stall_timeout)
      drop(*p, fmt::format("said no hello within {}", duration_text(limits_.stall_timeout)));
    else if (p->unfinished_since && now - *p->unfinished_since >= limits_.stall_timeout)
      drop(*p, fmt::format("left a message unfinished for {} ({} bytes of it received)",
                           duration_text(limits_.stall_timeout), p->connection.received_unframed()));
  }
  // Idle invocations are forgotten on every step, whether or not anyone was dropped.
  if (size_t forgotten = invocations_.forget_idle(now))
    log::debug(kTarget, "forgot actions nobody asked about any more", {{"invocations", forgotten}});
}

// A participant dropped without last bytes to send is closed at the end of the step: it holds nothing.
bool still_holds(const auto& p) { return p && (!p->dropped || p->farewell_until); }

size_t Broker::held_by(const Participant& p) const {
  if (p.dropped && !p.farewell_until) return 0;
  // Counts each queued frame in full, even one shared with other receivers, so the sum of held_by
  // can exceed held_bytes.
  size_t total = p.connection.received_held() + p.published_bytes + p.hello_bytes;
  p.connection.for_each_queued([&](const collab::Bytes& frame) { total += frame.size(); });
  return total;
}

size_t Broker::held_bytes() const {
  // Frames shared by several receivers are counted once; everything else is each participant's own.
  std::unordered_set<const collab::Bytes*> frames;
  size_t total = 0;
  // Deduplicates by frame address: deliver queues one shared frame to all its receivers, and it is
  // counted only once.
  for (const auto* group : {&participants_, &leaving_})
    for (const auto& p : *group) {
      if (!still_holds(p)) continue;
      total += p->connection.received_held() + p->published_bytes + p->hello_bytes;
      p->connection.for_each_queued([&](const collab::Bytes& frame) {
        if (frames.insert(&frame).second) total += frame.size();
      });
    }
  return total;
}

void Broker::enforce_held_bound() {
  // Counting every participant's share in full can only say more than is held: the exact count is
  // needed only when that sum is over the bound.
  size_t upper = 0;
  for (const auto* group : {&participants_, &leaving_})
    for (const auto& p : *group)
      if (still_holds(p)) upper += held_by(*p);
  if (upper <= limits_.held_bytes) return;
  // Each pass either makes one leaving participant hold nothing or drops one active participant,
  // and it recomputes the exact total before the next pass. The loop ends when the total fits or
  // no active participant is left.
  for (size_t held = held_bytes(); held > limits_.held_bytes; held = held_bytes()) {
    // Those already leaving go first: they are closed at once.
    auto leaving = std::max_element(leaving_.begin(), leaving_.end(),
                                    [&](const auto& a, const auto& b) { return held_by(*a) < held_by(*b); });
    // max_element picks the heaviest leaving participant; once its farewell is reset, still_holds
    // turns false and its held_by becomes 0.
    if (leaving != leaving_.end() && still_holds(*leaving)) {
      log::warn(kTarget, "closed a dropped participant before its reason went out",
                {{"participant", (*leaving)->id}, {"held", held}});
      (*leaving)->farewell_until.reset();  // closed at the end of the step
      continue;
    }
    Participant* most = nullptr;
    for (auto& p : participants_)
      if (!p->dropped && (!most || held_by(*p) > held_by(*most))) most = p.get();
    if (!most) return;
    drop(*most, fmt::format("the broker holds {} bytes for its participants, over its {} limit, and this "
                            "participant holds the most ({} bytes)",
                            held, byte_size_text(limits_.held_bytes), held_by(*most)));
    // Its last bytes are the frame it was in the middle of and the reason; when even that is too
    // much, it is closed without them.
    if (held_bytes() > limits_.held_bytes) most->farewell_until.reset();
  }
}

collab::Route Broker::route_of(const Participant& p) const {
  // The hello's route with the room replaced by the joined room; before any hello, a default
  // route.
  collab::Route r = p.hello ? p.hello->route : collab::Route{};
  if (p.room) r.room = *p.room;
  return r;
}

uint64_t Broker::room_number(const collab::RoomId& room) {
  // Numbers are given in order of first sight, starting at 1: the first room seen gets 1, the next
  // 2. An existing room keeps its number.
  auto [it, added] = room_numbers_.try_emplace(room, room_numbers_.size() + 1);
  return it->second;
}

Broker::Participant* Broker::find(uint64_t id) {
  // Dropped participants are skipped, so nothing is replied or relayed to them.
  for (auto& p : participants_)
    if (p->id == id && !p->dropped) return p.get();
  return nullptr;
}

std::vector<Broker::Participant*> Broker::room_members(const collab::RoomId& room,
                                                       const Participant* except) {
  std::vector<Participant*> out;
  // Excludes the given participant and any dropped member.
  for (auto& p : participants_)
    if (p.get() != except && !p->dropped && p->room && *p->room == room) out.push_back(p.get());
  return out;
}

void Broker::drop(Participant& p, const std::string& reason, bool clean) {
  // Repeated drops are ignored, so only the first reason is sent and the cleanup runs once.
  if (p.dropped) return;
  p.dropped = true;
  std::optional<std::string> id;
  if (p.hello) id = p.hello->connection_id;
  // A clean leave sends no reason. An unclean drop discards what was waiting and sends a Dropped
  // reason, unless writing has already failed. farewell_until is set only when the reason was
  // queued.
  if (clean) {
    log::info(kTarget, "participant left", {{"participant", p.id}, {"id", id}});
  } else {
    log::warn(kTarget, "dropped a participant", {{"participant", p.id}, {"id", id}, {"reason", reason}});
    // Tell it why: after the frame it is in the middle of, nothing but the reason.
    if (!p.write_failure && !p.connection.write_failure()) {
      p.connection.discard_unsent();
      if (p.connection.queue(collab::Envelope{collab::ToRoom{}, std::nullopt, collab::Dropped{reason}}))
        p.farewell_until = clock_() + kFarewellTime;
    }
  }
  // Whoever waits on an action it was performing hears that it will not finish. The name goes into
  // what people read, so a long one is replaced by the broker's number for the participant.
  const std::string name = id && id->size() <= kMaxNameInReason ? *id : fmt::format("participant {}", p.id);
  const std::string why = fmt::format("the participant that performs it ({}) left before it finished", name);
  // Whether clean or not, each requester whose action this participant was performing gets the
  // answer that invocations_ builds from why.
  for (auto& answer : invocations_.left(p.id, why))
    if (Participant* requester = find(answer.requester)) reply(*requester, std::move(answer.body));
  end_runs_of(p);
}

void Broker::write_failed(Participant& p, std::string reason) {
  // Only the first write failure is kept as the reason.
  if (!p.write_failure) p.write_failure = std::move(reason);
}

void Broker::drain_write_failures() {
  // Handling what one sent may make writes to another fail, so go round until none is left.
  for (bool again = true; again;) {
    again = false;
    for (size_t i = 0; i < participants_.size(); ++i) {
      Participant& p = *participants_[i];
      if (p.dropped || !p.write_failure) continue;
      again = true;
      // What the participant already sent is handled before it is dropped, so its last messages
      // still reach the room.
      if (auto envelopes = p.connection.read_available())
        for (auto& e : *envelopes) {
          if (p.dropped) break;
          handle(p, std::move(e));
        }
      drop(p, *p.write_failure);
    }
  }
}

void Broker::reply(Participant& to, collab::Body body) {
  if (to.write_failure || to.dropped) return;
  // No sender in the envelope marks the message as coming from the broker itself.
  auto encoded = collab::encode(collab::Envelope{collab::ToRoom{}, std::nullopt, body});
  if (!encoded) {
    // The broker's own failure: the participant asked nothing wrong, so it is not dropped for it.
    log::error(
        kTarget, "could not build a reply",
        {{"participant", to.id}, {"kind", collab::kind_name(body)}, {"error", encoded.error().display()}});
    // A requester of the catalogue still gets an answer, as a refusal, when the catalogue itself
    // could not be encoded.
    if (std::holds_alternative<collab::CatalogueReply>(body))
      reply(to, collab::CatalogueReply{collab::CatalogueRefusal{"the broker could not build the catalogue"}});
    return;
  }
  // A failure to queue becomes a write failure, which drain_write_failures turns into a drop later
  // in the step.
  if (auto r = to.connection.queue_frame(std::make_shared<const collab::Bytes>(std::move(*encoded))); !r)
    return write_failed(to, r.error().message());
  check_backlog(to);
}

void Broker::refuse(Participant& to, const char* kind, std::string reason) {
  log::info(kTarget, "refused a message", {{"participant", to.id}, {"kind", kind}, {"reason", reason}});
  reply(to, collab::Refused{kind, std::move(reason)});
}

void Broker::check_backlog(Participant& p) {
  // A participant more than backlog_bytes behind in reading is dropped. drop then discards its
  // unsent frames and queues only the reason.
  size_t behind = p.connection.unsent_bytes();
  if (behind > limits_.backlog_bytes)
    drop(p, fmt::format("it fell behind by {} bytes in reading (at most {})", behind,
                        byte_size_text(limits_.backlog_bytes)));
}

// The sender must have said hello, because its connection id, role and route go into the envelope.
void Broker::deliver(Participant& from, const collab::Body& body, const std::vector<Participant*>& to) {
  if (to.empty()) return;
  collab::Envelope e{collab::ToRoom{},
                     collab::Sender{from.hello->connection_id, from.hello->role, route_of(from)}, body};
  auto encoded = collab::encode(e);
  if (!encoded) {
    log::warn(kTarget, "could not relay a message",
              {{"participant", from.id}, {"error", encoded.error().display()}});
    return refuse(from, collab::kind_name(body),
                  fmt::format("could not relay it: {}", encoded.error().message()));
  }
  // Encoded once and shared by all receivers, which is why held_bytes counts shared frames by
  // address.
  auto frame = std::make_shared<const collab::Bytes>(std::move(*encoded));
  for (Participant* p : to) {
    if (p->dropped || p->write_failure) continue;
    if (auto r = p->connection.queue_frame(frame); !r)
      write_failed(*p, r.error().message());
    else
      check_backlog(*p);
  }
}

void Broker::handle(Participant& from, collab::Envelope envelope) {
  auto& body = envelope.body;
  // Checks run in a fixed order: hello, hello required, kinds only the broker may send, join, room
  // required, task mint and cancel, explicit route, then routing by kind.
  if (auto* hello = std::get_if<collab::Hello>(&body)) {
    if (from.hello) return drop(from, "said hello twice");
    if (hello->connection_id.empty()) return drop(from, "said hello without a connection id");
    // Over-long hellos are dropped before anything is kept, so hello_bytes never exceeds
    // kMaxHelloBytes.
    if (size_t bytes = hello_size(*hello); bytes > kMaxHelloBytes)
      return drop(
          from, fmt::format("said a hello of {} bytes (at most {})", bytes, byte_size_text(kMaxHelloBytes)));
    from.hello_bytes = hello_size(*hello);
    from.hello = std::move(*hello);
    log::info(kTarget, "participant said hello",
              {{"participant", from.id},
               {"id", from.hello->connection_id},
               {"role", role_name(from.hello->role)},
               {"app", from.hello->route.app},
               {"record", from.hello->route.record}});
    return;
  }
  if (!from.hello) return drop(from, fmt::format("sent {} before its hello", collab::kind_name(body)));
  if (holds_any<collab::Refused, collab::Dropped, collab::TaskMinted>(body))
    return refuse(from, collab::kind_name(body), "only the broker sends this");
  if (auto* join = std::get_if<collab::Join>(&body)) return handle_join(from, *join);
  if (!from.room) {
    // Outside a room, requests that expect an answer get one saying to join first; anything else
    // is only logged.
    if (holds_any<collab::CatalogueRequest>(body))
      return reply(from, collab::CatalogueReply{collab::CatalogueRefusal{"join a room first"}});
    if (auto* a = std::get_if<collab::ActionRequest>(&body))
      return reply(from, collab::Admission{a->invocation, "join a room first"});
    if (holds_any<collab::TaskMint, collab::TaskCancel>(body))
      return refuse(from, collab::kind_name(body), "join a room first");
    log::debug(kTarget, "a message from outside any room; not relayed",
               {{"participant", from.id}, {"kind", collab::kind_name(body)}});
    return;
  }
  // The task center's requests are the broker's, whatever their target.
  if (auto* mint = std::get_if<collab::TaskMint>(&body)) return handle_task_mint(from, *mint);
  if (auto* cancel = std::get_if<collab::TaskCancel>(&body)) return handle_task_cancel(from, *cancel);
  // An explicit route sends only to room members whose route is equal to it; when none match,
  // deliver sends nothing.
  if (auto* target = std::get_if<collab::Route>(&envelope.target)) {
    std::vector<Participant*> to;
    for (Participant* p : room_members(*from.room, &from))
      if (route_of(*p) == *target) to.push_back(p);
    if (to.empty())
      log::debug(kTarget, "no participant on that route",
                 {{"participant", from.id}, {"route", collab::describe(*target)}});
    return deliver(from, body, to);
  }
  route_to_room(from, envelope);
}

void Broker::route_to_room(Participant& from, collab::Envelope& envelope) {
  auto& body = envelope.body;
  const collab::RoomId room = *from.room;
  // A document request goes to the room members on the sender's own route.
  if (std::holds_alternative<collab::DocumentRequest>(body)) {
    std::vector<Participant*> to;
    const auto own = route_of(from);
    for (Participant* p : room_members(room, &from))
      if (route_of(*p) == own) to.push_back(p);
    if (to.empty())
      log::debug(kTarget, "nobody serves that route; dropped the request",
                 {{"participant", from.id}, {"route", collab::describe(own)}});
    return deliver(from, body, to);
  }
  // These kinds are broadcast to every other member of the room.
  if (holds_any<collab::DocumentWanted, collab::DocumentMutationMessage, collab::PresenceAnnounce,
                collab::ActionStarted, collab::CaretPosition, collab::ActionFinished>(body))
    return deliver(from, body, room_members(room, &from));
  if (std::holds_alternative<collab::CataloguePublish>(body)) return handle_publish(from, body);
  if (std::holds_alternative<collab::CatalogueRequest>(body)) {
    std::vector<collab::CatalogueEntry> entries;
    // Each entry is copied and stamped with the room's number as text before it is sent back.
    std::string number = std::to_string(room_number(room));
    for (Participant* p : room_members(room, &from))
      for (auto entry : p->published) {
        entry.provider_room = number;
        entries.push_back(std::move(entry));
      }
    return reply(from, collab::CatalogueReply{std::move(entries)});
  }
  if (holds_any<collab::ActionRequest, collab::Admission, collab::StatusQuery, collab::ActionStatus,
                collab::CancelRequest>(body))
    return handle_action_traffic(from, envelope);
  if (holds_any<collab::TaskRun, collab::TaskRunStatus, collab::CancellationQuery,
                collab::CancellationStatus>(body))
    return handle_task_traffic(from, envelope);
  log::debug(kTarget, "a message the broker does not relay",
             {{"participant", from.id}, {"kind", collab::kind_name(body)}});
}

size_t Broker::room_catalogue_bytes(const collab::RoomId& room, const Participant* except) {
  // Sums what each other member of the room has published; except leaves out the participant's own
  // share.
  size_t total = 0;
  for (Participant* p : room_members(room, except)) total += p->published_bytes;
  return total;
}

void Broker::handle_join(Participant& from, const collab::Join& join) {
  // Joining again is allowed; the room is simply replaced.
  from.room = join.room;
  log::info(kTarget, "participant joined a room",
            {{"participant", from.id},
             {"id", from.hello->connection_id},
             {"room", collab::room_text(join.room)},
             {"number", room_number(join.room)}});
  // What it published goes with it, as long as it fits the catalogue of the room it joined.
  if (from.published_bytes > 0 &&
      room_catalogue_bytes(join.room, &from) + from.published_bytes > limits_.room_catalogue_bytes) {
    from.published.clear();
    from.published_bytes = 0;
    refuse(from, collab::kind_name(collab::Body{collab::CataloguePublish{}}),
           fmt::format("what this participant published does not fit the catalogue of the room it joined "
                       "(at most {}); it is withdrawn",
                       byte_size_text(limits_.room_catalogue_bytes)));
  }
}

void Broker::handle_publish(Participant& from, collab::Body& body) {
  auto& publish = std::get<collab::CataloguePublish>(body);
  const char* kind = collab::kind_name(body);
  size_t bytes = catalogue_bytes(publish.entries);
  // On either refusal the earlier publication stays. Example: with a room limit of 1000 and 700
  // bytes published by others, a new 400-byte catalogue makes 1100 and is refused.
  if (bytes > limits_.publish_bytes)
    return refuse(from, kind,
                  fmt::format("a catalogue of {} bytes is over the {} one participant may publish; what it "
                              "published before stays",
                              bytes, byte_size_text(limits_.publish_bytes)));
  size_t room_total = room_catalogue_bytes(*from.room, &from) + bytes;
  if (room_total > limits_.room_catalogue_bytes)
    return refuse(
        from, kind,
        fmt::format("the room's catalogue would hold {} bytes, over its {} limit; what it published "
                    "before stays",
                    room_total, byte_size_text(limits_.room_catalogue_bytes)));
  from.published = std::move(publish.entries);
  // The provider room is the broker's to fill in.
  for (auto& e : from.published) std::string().swap(e.provider_room);
  from.published_bytes = bytes;
  log::info(
      kTarget, "participant published operations",
      {{"participant", from.id}, {"id", from.hello->connection_id}, {"actions", from.published.size()}});
}

void Broker::handle_action_traffic(Participant& from, collab::Envelope& envelope) {
  auto& body = envelope.body;
  if (auto* a = std::get_if<collab::ActionRequest>(&body)) {
    // The request goes to the first member whose published entry matches both ids.
    // invocations_.open may refuse it with a reason, which is sent back as the admission.
    for (Participant* p : room_members(*from.room, &from))
      for (const auto& entry : p->published)
        if (entry.resource_id == a->resource_id && entry.action_id == a->action_id) {
          if (auto refused = invocations_.open(a->invocation, from.id, p->id, clock_()))
            return reply(from, collab::Admission{a->invocation, std::move(*refused)});
          return deliver(from, body, {p});
        }
    return reply(from,
                 collab::Admission{a->invocation, fmt::format("no participant of this room publishes {}#{}",
                                                              a->resource_id, a->action_id)});
  }
  if (holds_any<collab::Admission, collab::ActionStatus>(body)) {
    // An answer nobody asked this participant for is dropped.
    if (auto requester = invocations_.from_performer(body, from.id))
      if (Participant* to = find(*requester)) deliver(from, body, {to});
    return;
  }
  // Only StatusQuery and CancelRequest reach this point, because route_to_room sends just five
  // kinds here and the other three are handled above.
  const std::string& invocation = std::holds_alternative<collab::StatusQuery>(body)
                                      ? std::get<collab::StatusQuery>(body).invocation
                                      : std::get<collab::CancelRequest>(body).invocation;
  if (auto performer = invocations_.from_requester(invocation, from.id, clock_())) {
    if (Participant* to = find(*performer)) deliver(from, body, {to});
    return;
  }
  // A cancel for an unknown invocation gets no answer; a status query gets a kept final answer or
  // "unknown".
  if (!std::holds_alternative<collab::StatusQuery>(body)) return;
  if (auto kept = invocations_.take_kept(invocation, from.id)) return reply(from, std::move(*kept));
  reply(from, collab::ActionStatus{invocation, collab::ActionState::unknown, "", "no such invocation"});
}

void Broker::handle_task_traffic(Participant& from, collab::Envelope& envelope) {
  if (handle_minted_run_traffic(from, envelope.body)) return;
  std::vector<Participant*> to;
  for (Participant* p : room_members(*from.room, &from)) {
    bool is_host = p->hello && p->hello->role == collab::Role::host;
    // A host's task messages go to every other member; anyone else's go to the hosts only.
    if (from.hello->role == collab::Role::host || is_host) to.push_back(p);
  }
  deliver(from, envelope.body, to);
}

bool Broker::handle_minted_run_traffic(Participant& from, collab::Body& body) {
  const std::string* run_id = run_id_of(body);
  // Returns false for bodies without a run_id and for runs not minted in the sender's room,
  // leaving them to ordinary relaying.
  const MintedRun* run = run_id ? tasks_.find(*run_id) : nullptr;
  if (!run || run->room != *from.room) return false;
  const char* kind = collab::kind_name(body);
  // Only the agent a run was minted for may speak for it.
  if (from.id != run->agent) {
    refuse(from, kind, fmt::format("task run {} was minted for another participant", run->run_id));
    return true;
  }
  if (auto* query = std::get_if<collab::CancellationQuery>(&body)) {
    reply(from, collab::CancellationStatus{query->run_id, run->cancelled});
    return true;
  }
  auto* status = std::get_if<collab::TaskRunStatus>(&body);
  if (!status) {
    // Any other kind about a minted run, such as TaskRun, is refused because the broker answers
    // for it.
    refuse(from, kind, fmt::format("the broker answers for task run {}", run->run_id));
    return true;
  }
  const uint64_t minter = run->minter;
  tasks_.record_status(*status);
  log_status(*status);
  // Text longer than task_status_text_bytes is cut before it is relayed to the minter.
  if (status->text.size() > limits_.task_status_text_bytes) {
    log::warn(kTarget, "cut a task run status text",
              {{"run_id", status->run_id}, {"bytes", status->text.size()}});
    status->text = std::string(cut_to_bytes(status->text, limits_.task_status_text_bytes));
  }
  if (Participant* to = find(minter)) deliver(from, body, {to});
  return true;
}

void Broker::handle_task_mint(Participant& from, const collab::TaskMint& request) {
  const char* kind = collab::kind_name(collab::Body{collab::TaskMint{}});
  if (from.hello->role != collab::Role::host) return refuse(from, kind, "only a host mints task runs");
  Participant* agent = nullptr;
  // The agent is the first room member with the agent role whose connection id equals the one
  // requested.
  for (Participant* p : room_members(*from.room, &from))
    if (p->hello->role == collab::Role::agent && p->hello->connection_id == request.agent) {
      agent = p;
      break;
    }
  if (!agent) return refuse(from, kind, fmt::format("no agent {} in this room", shown(request.agent)));
  auto run = tasks_.mint(*from.room, agent->id, from.id, request);
  if (!run) return refuse(from, kind, run.error().message());
  log::info(kTarget, "minted a task run",
            {{"run_id", run->run_id},
             {"id", shown(run->id)},
             {"agent", agent->hello->connection_id},
             {"minter", from.hello->connection_id}});
  // The host gets TaskMinted, and the run goes to the agent with the host as the sender.
  reply(from, collab::TaskMinted{run->run_id, run->id});
  deliver(from, *run, {agent});
}

void Broker::handle_task_cancel(Participant& from, const collab::TaskCancel& request) {
  const char* kind = collab::kind_name(collab::Body{collab::TaskCancel{}});
  if (from.hello->role != collab::Role::host) return refuse(from, kind, "only a host cancels task runs");
  auto cancelled = tasks_.cancel(*from.room, request.run_id);
  if (!cancelled) return refuse(from, kind, cancelled.error().message());
  // A successful cancel whose value is false means the run had already ended; the host gets the
  // flag either way.
  log::info(kTarget, *cancelled ? "cancelled a task run" : "a cancel came after the task run ended",
            {{"run_id", request.run_id}, {"by", from.hello->connection_id}});
  reply(from, collab::CancellationStatus{request.run_id, *cancelled});
}

void Broker::end_runs_of(const Participant& left) {
  // For each run that tasks_ gives up for this participant, the minter, if still present, is told
  // the run failed.
  for (const MintedRun& run : tasks_.participant_left(left.id)) {
    collab::TaskRunStatus status{
        run.run_id, collab::TaskStatus::failed,
        fmt::format("the agent {} left the room before the run ended",
                    left.hello ? left.hello->connection_id : std::string("?"))};
    log_status(status);
    if (Participant* minter = find(run.minter)) reply(*minter, std::move(status));
  }
}

}  // namespace pelto::broker
