/*
 * Keeps a record of the task runs the broker mints, per room, and decides which mints to refuse.
 * `mint` checks the request, makes room by forgetting the room's oldest ended run when the room is
 * full, and numbers the run from a counter shared across all rooms. Later calls find runs by run
 * id and change their flags: `cancel` marks a run cancelled, `record_status` stores the first
 * terminal status, and `participant_left` fails the leaving agent's open runs. `participant_left`
 * also forgets any run whose agent and minter have both gone. The helpers at the top build
 * refusals and the action-context JSON that `mint` puts into each envelope.
 */
#include "tools/broker/task_center.h"

#include <algorithm>

#include <fmt/format.h>

#include "interfaces/actions/context.h"
#include "interfaces/base/utf8.h"

namespace pelto::broker {
namespace {

// Wraps a message as an Error::refused in the unexpected form, so a Result-returning method can
// return it directly.
std::unexpected<Error> refused(std::string message) { return fail(Error::refused(std::move(message))); }

// The refusal for a request an agent would not take, or nothing.
std::optional<std::string> check_request(const collab::TaskMint& r) {
  // The checks run in order and the first failure is the refusal. Sizes are counted in bytes, not
  // characters.
  if (r.id.size() > kMaxTaskIdBytes)
    return fmt::format("a task id of {} bytes is over the {} allowed", r.id.size(), kMaxTaskIdBytes);
  // An empty id passes because mint puts "task-{n}" in its place. A non-empty id that trims to
  // nothing is refused.
  if (!r.id.empty() && utf8::trim(r.id).empty()) return "a task id must not be blank";
  if (r.title.size() > kMaxTaskTitleBytes)
    return fmt::format("a task title of {} bytes is over the {} allowed", r.title.size(), kMaxTaskTitleBytes);
  if (utf8::trim(r.title).empty()) return "a task needs a title";
  // A lease of 0 passes here, and mint turns it into kDefaultLease. Only leases above kMaxLease
  // are refused.
  if (r.lease > kMaxLease) return fmt::format("a lease of {} is over the {} allowed", r.lease, kMaxLease);
  return std::nullopt;
}

// Binds the run to its task: the title becomes the action label, and the group carries the id, the
// title and kTaskGroupKind. The result is stored in the envelope as serialized JSON text.
std::string context_binding(const std::string& id, const std::string& title) {
  actions::ActionContext context;
  context.action_label = title;
  context.group = actions::ActionGroup{id, title, std::string(kTaskGroupKind)};
  return context.to_json().dump();
}

}  // namespace

bool is_terminal(collab::TaskStatus status) {
  return status == collab::TaskStatus::completed || status == collab::TaskStatus::failed ||
         status == collab::TaskStatus::cancelled;
}

std::string shown(std::string_view peer_text) {
  // byte_offset gives where the cut after kShownChars characters falls. When that is the end of
  // the text, the text is short enough and is returned with no "…".
  size_t end = utf8::byte_offset(peer_text, kShownChars);
  if (end == peer_text.size()) return std::string(peer_text);
  return std::string(peer_text.substr(0, end)) + "…";
}

std::string_view cut_to_bytes(std::string_view text, size_t max_bytes) {
  if (text.size() <= max_bytes) return text;
  size_t end = max_bytes;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
  return text.substr(0, end);
}

Result<collab::TaskRun> TaskCenter::mint(const collab::RoomId& room, uint64_t agent, uint64_t minter,
                                         const collab::TaskMint& request) {
  if (auto why = check_request(request)) return refused(std::move(*why));
  // The count includes ended runs, so a room fills even when nothing in it is still running.
  if (runs_in(room) >= runs_per_room_) {
    // runs_ is kept in minting order, so the first match is the oldest ended run. A run that is
    // only cancelled has no `ended` status and is never chosen.
    auto oldest_ended = std::ranges::find_if(runs_, [&](const MintedRun& r) { return r.room == room && r.ended; });
    if (oldest_ended == runs_.end())
      return refused(fmt::format("this room has {} task runs in progress, as many as it may", runs_in(room)));
    runs_.erase(oldest_ended);
  }
  // The counter only advances after every refusal check. With runs_per_room 2, a room holding an
  // ended run-1 and a live run-2 gets its next mint as run-3, run-1 is erased first, and the task
  // id is "task-3" when none was given.
  const uint64_t n = ++minted_;
  collab::TaskRun run{.version = kTaskEnvelopeVersion,
                      .run_id = fmt::format("run-{}", n),
                      .id = request.id.empty() ? fmt::format("task-{}", n) : request.id,
                      .title = request.title,
                      .lease = request.lease == 0 ? kDefaultLease : request.lease,
                      .model_planning = request.model_planning,
                      .action_context_json = {}};
  // Built after `id` is settled, so a generated "task-{n}" id is bound as well.
  run.action_context_json = context_binding(run.id, run.title);
  MintedRun minted;
  minted.run_id = run.run_id;
  minted.room = room;
  minted.agent = agent;
  minted.minter = minter;
  // Appending may reallocate the vector, so any pointer returned earlier by find is no longer
  // valid after a mint.
  runs_.push_back(std::move(minted));
  return run;
}

const MintedRun* TaskCenter::find(std::string_view run_id) const {
  auto it = std::ranges::find(runs_, run_id, &MintedRun::run_id);
  return it == runs_.end() ? nullptr : &*it;
}

MintedRun* TaskCenter::find_mutable(std::string_view run_id) {
  auto it = std::ranges::find(runs_, run_id, &MintedRun::run_id);
  return it == runs_.end() ? nullptr : &*it;
}

Result<bool> TaskCenter::cancel(const collab::RoomId& room, std::string_view run_id) {
  MintedRun* run = find_mutable(run_id);
  // A run of another room is refused exactly like an unknown id. The id is quoted through `shown`,
  // so a long id cannot inflate the message.
  if (!run || run->room != room) return refused(fmt::format("no task run {} in this room", shown(run_id)));
  if (run->ended) return false;
  // Cancelling again still returns true. Cancelling does not set `ended`, so the run keeps its
  // place until a terminal status arrives or its agent leaves.
  run->cancelled = true;
  return true;
}

void TaskCenter::record_status(const collab::TaskRunStatus& status) {
  MintedRun* run = find_mutable(status.run_id);
  // Unknown run ids and non-terminal statuses change nothing. Once `ended` is set, later terminal
  // statuses are ignored, so the first one wins.
  if (run && !run->ended && is_terminal(status.status)) run->ended = status.status;
}

std::vector<MintedRun> TaskCenter::participant_left(uint64_t participant) {
  std::vector<MintedRun> ended;
  for (MintedRun& run : runs_) {
    // The minter's flag is set on every run it minted, even when it is not also the agent.
    if (run.minter == participant) run.minter_gone = true;
    if (run.agent != participant) continue;
    run.agent_gone = true;
    if (!run.ended) {
      run.ended = collab::TaskStatus::failed;
      // A copy is returned with `ended` already set to failed, so it stays valid even if the erase
      // below removes the run.
      ended.push_back(run);
    }
  }
  // A run is only forgotten once both its agent and its minter have gone, which may be on a later
  // call.
  std::erase_if(runs_, [](const MintedRun& r) { return r.agent_gone && r.minter_gone; });
  return ended;
}

size_t TaskCenter::runs_in(const collab::RoomId& room) const {
  return static_cast<size_t>(std::ranges::count(runs_, room, &MintedRun::room));
}

}  // namespace pelto::broker
