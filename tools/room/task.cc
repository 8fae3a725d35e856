/*
 * Runs two host commands against the room's broker. run_task joins, asks for a task run to be
 * minted, waits for the minted run and prints its ids, then prints each status report for that run
 * until one ends it. cancel_task joins, sends a cancel and waits for the broker's answer. Each
 * command fixes one deadline before joining, so time spent joining counts against the same timeout
 * as the waits. Every wait goes through await, which keeps events that came in the same read as a
 * verdict for the next wait, so run_task's second wait still sees statuses that arrived with the
 * mint answer. Each printed line is flushed at once so a script reading the pipe sees it when it
 * happens.
 */
#include "tools/room/task.h"

#include <algorithm>
#include <deque>
#include <functional>
#include <iterator>
#include <optional>

#include <fmt/format.h>

#include "interfaces/base/log.h"

namespace pelto::room {
namespace {

constexpr const char* kTarget = "room";

using Clock = std::chrono::steady_clock;

// Puts text on one line: backslash and the line feed, carriage return and tab escapes take two
// characters, other bytes below 0x20 and 0x7f become \xHH, and every other byte passes through.
// For example "a", tab, "b", byte 0x01 becomes `a\tb\x01`.
std::string escaped(std::string_view text) {
  std::string out;
  // A lower bound only, since each escape is longer than the byte it replaces.
  out.reserve(text.size());
  for (char c : text) {
    switch (c) {
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        // The cast matters where char is signed: bytes of multibyte UTF-8 (0x80 and up) would
        // otherwise be negative, count as below 0x20 and be escaped.
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f)
          out += fmt::format("\\x{:02x}", static_cast<unsigned char>(c));
        else
          out += c;
    }
  }
  return out;
}

// What one event means to a waiting command: nothing yet (keep waiting), or its result.
template <class T>
using Verdict = std::optional<Result<T>>;

// The room as one command hears it: events that came in the same read as the one a wait ended on
// stay pending for the next wait.
struct Listener {
  // The connection this command owns; it is moved in after the first message has been sent.
  collab::CollaborationManager manager;
  // Events read but not yet judged, in arrival order.
  std::deque<collab::CollabEvent> pending{};
};

// Hands every event to `take` until it gives a verdict; a failure when the connection ends (the
// broker dropped this participant or went away) or `deadline` passes first (`waited_for` names what
// did not come).
template <class T>
Result<T> await(Listener& room, Clock::time_point deadline, const std::string& waited_for,
                const std::function<Verdict<T>(const collab::CollabEvent&)>& take) {
  while (true) {
    // Events carried over from an earlier wait are judged before anything new is read.
    while (!room.pending.empty()) {
      collab::CollabEvent e = std::move(room.pending.front());
      room.pending.pop_front();
      // Events after the one that gave the verdict stay queued for the next await.
      if (auto verdict = take(e)) return std::move(*verdict);
    }
    auto now = Clock::now();
    // The deadline is checked only once the queue is empty, so a verdict already read still wins
    // after the deadline.
    if (now >= deadline) return fail(Error::timed_out(waited_for));
    // Rounds up, so a remainder under a millisecond (say 0.4 ms) waits 1 ms and not 0.
    auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    // A failed read, such as the connection ending, ends the wait with that error.
    PELTO_TRY(auto events, next_events(room.manager, left), "wait for the broker");
    std::ranges::move(events, std::back_inserter(room.pending));
  }
}

// The broker's refusal of a message of `kind`, as a failure, or nothing.
template <class T>
Verdict<T> refusal(const collab::CollabEvent& e, const char* kind) {
  // A refusal of some other kind of message gives no verdict, so the wait goes on.
  auto* r = e.get<collab::Refused>();
  if (r && r->kind == kind) return fail(Error::refused(fmt::format("the broker refused: {}", r->reason)));
  return std::nullopt;
}

}  // namespace

// The code is printed as a number and then by name. Text is appended only when it is not empty, so
// a status with no text has no trailing space. For example, completed with text "done" and a line
// feed gives `status 2 completed done\n`, with a literal backslash.
std::string status_line(const collab::TaskRunStatus& status) {
  std::string line =
      fmt::format("status {} {}", static_cast<unsigned>(status.status), collab::task_status_name(status.status));
  if (!status.text.empty()) line += " " + escaped(status.text);
  return line;
}

Result<int> run_task(const TaskOptions& options, std::FILE* out) {
  // One deadline covers both the mint and the whole run.
  const auto deadline = Clock::now() + options.timeout;
  PELTO_TRY(auto manager, join_room(options.address, collab::Role::host, options.name), "join the room");
  // The mint request is sent before any wait, so the broker's answer can only arrive in a later
  // read.
  PELTO_CHECK(manager.send(options.mint), "ask for the task run");
  Listener room{std::move(manager)};
  // The kind string of a mint message, used to pick out the refusal meant for this request.
  const char* mint_kind = collab::kind_name(collab::Body{collab::TaskMint{}});
  PELTO_TRY(auto minted,
            await<collab::TaskMinted>(
                room, deadline, fmt::format("the broker did not mint the run within {} ms", options.timeout.count()),
                [&](const collab::CollabEvent& e) -> Verdict<collab::TaskMinted> {
                  if (auto* m = e.get<collab::TaskMinted>()) return *m;
                  return refusal<collab::TaskMinted>(e, mint_kind);
                }),
            "mint a task run");
  // Printed before any status line, so a script learns the run id first.
  std::fprintf(out, "run %s %s\n", minted.run_id.c_str(), minted.id.c_str());
  std::fflush(out);
  log::info(kTarget, "minted a task run", {{"run_id", minted.run_id}, {"agent", options.mint.agent}});
  return with_context(
      await<int>(room, deadline,
                 fmt::format("the run {} did not end within {} ms", minted.run_id, options.timeout.count()),
                 [&](const collab::CollabEvent& e) -> Verdict<int> {
                   auto* s = e.get<collab::TaskRunStatus>();
                   // Statuses of other runs in the room are ignored.
                   if (!s || s->run_id != minted.run_id) return std::nullopt;
                   // Every status of this run is printed, including the ones that do not end it.
                   std::fprintf(out, "%s\n", status_line(*s).c_str());
                   std::fflush(out);
                   // Completed gives exit status 0, failed and cancelled give 1, and any other
                   // status keeps the wait going.
                   switch (s->status) {
                     case collab::TaskStatus::completed: return 0;
                     case collab::TaskStatus::failed:
                     case collab::TaskStatus::cancelled: return 1;
                     default: return std::nullopt;
                   }
                 }),
      "follow the task run");
}

Result<void> cancel_task(const CancelOptions& options, std::FILE* out) {
  // The deadline covers only this command's join and the broker's answer.
  const auto deadline = Clock::now() + options.timeout;
  PELTO_TRY(auto manager, join_room(options.address, collab::Role::host, options.name), "join the room");
  PELTO_CHECK(manager.send(collab::TaskCancel{options.run_id}), "ask to cancel the run");
  Listener room{std::move(manager)};
  // The kind string of a cancel message, so that only a refusal of the cancel ends the wait.
  const char* cancel_kind = collab::kind_name(collab::Body{collab::TaskCancel{}});
  PELTO_TRY(auto answer,
            await<collab::CancellationStatus>(
                room, deadline,
                fmt::format("the broker did not answer the cancel within {} ms", options.timeout.count()),
                [&](const collab::CollabEvent& e) -> Verdict<collab::CancellationStatus> {
                  auto* s = e.get<collab::CancellationStatus>();
                  // Only a status for this run that carries no sender counts as the answer; one
                  // attributed to a participant is not taken.
                  if (s && s->run_id == options.run_id && !e.sender) return *s;
                  return refusal<collab::CancellationStatus>(e, cancel_kind);
                }),
            fmt::format("cancel the run {}", options.run_id));
  // The cancelled flag picks the word. "ended" is printed when the run had already finished.
  std::fprintf(out, "%s %s\n", answer.cancelled ? "cancelled" : "ended", answer.run_id.c_str());
  std::fflush(out);
  return {};
}

}  // namespace pelto::room
