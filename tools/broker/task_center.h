#pragma once
// The broker's task center: the task runs the broker minted, who minted each and for which agent,
// whether it was cancelled and whether it ended. It holds no connections: the broker asks it, then
// routes (tools/broker/broker.h).
//
// A mint is checked as the agent would check the envelope (task id not blank and at most
// kMaxTaskIdBytes, title not blank and at most kMaxTaskTitleBytes, lease 1 to kMaxLease), so a run
// is never minted only to be refused. The envelope is version 1, with a run id of its own
// ("run-{n}", n counting every mint of this broker from 1), the task id given or "task-{n}", the
// lease given or 1, and an action context binding the task: the title as its action label and a group
// naming the task's id and title, of kind "task".
//
// Bounds: a room keeps at most `runs_per_room` runs. When it is full the oldest run that ended is
// forgotten; when none has ended a mint is refused. A run is forgotten as well once its agent and its
// minter have both left. Participants are named by the broker's participant numbers.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/base/error.h"
#include "interfaces/collab/messages.h"

namespace pelto::broker {

inline constexpr uint16_t kTaskEnvelopeVersion = 1;
inline constexpr size_t kMaxTaskIdBytes = 256;
inline constexpr size_t kMaxTaskTitleBytes = 4096;
inline constexpr uint32_t kDefaultLease = 1;
inline constexpr uint32_t kMaxLease = 128;
// The kind of the action context's group that binds a task run to its task.
inline constexpr std::string_view kTaskGroupKind = "task";

struct MintedRun {
  std::string run_id;
  collab::RoomId room{};
  uint64_t agent = 0;
  uint64_t minter = 0;
  bool cancelled = false;
  std::optional<collab::TaskStatus> ended;  // the first terminal status reported
  bool agent_gone = false;
  bool minter_gone = false;
};

class TaskCenter {
 public:
  explicit TaskCenter(size_t runs_per_room) : runs_per_room_(runs_per_room) {}

  // The envelope of a new run of `room` for participant `agent`, minted for `minter`; a refusal
  // (Error::refused, its message meant for the minter) when the request is not one an agent would
  // take or the room holds too many runs.
  Result<collab::TaskRun> mint(const collab::RoomId& room, uint64_t agent, uint64_t minter,
                               const collab::TaskMint& request);

  // The run minted under `run_id`, or nullptr. The pointer lasts until the next call that changes
  // the center.
  const MintedRun* find(std::string_view run_id) const;

  // Cancels a run of `room`: true when it is now cancelled, false when it had already ended; refused
  // when the room has no such run.
  Result<bool> cancel(const collab::RoomId& room, std::string_view run_id);

  // Records a status that the run's agent reported: a terminal one ends the run.
  void record_status(const collab::TaskRunStatus& status);

  // A participant left: the runs it was the agent of that had not ended end failed, and are
  // returned so that their minters can be told; runs nobody is left for are forgotten.
  std::vector<MintedRun> participant_left(uint64_t participant);

  size_t runs_in(const collab::RoomId& room) const;

 private:
  MintedRun* find_mutable(std::string_view run_id);

  size_t runs_per_room_;
  std::vector<MintedRun> runs_;  // in order of minting
  uint64_t minted_ = 0;
};

// Whether a status ends its run.
bool is_terminal(collab::TaskStatus status);

// A peer's text as a refusal or a log line quotes it: at most kShownChars characters, "…" after a cut.
inline constexpr size_t kShownChars = 64;
std::string shown(std::string_view peer_text);

// The longest start of `text` of at most `max_bytes` bytes that ends on a character boundary.
std::string_view cut_to_bytes(std::string_view text, size_t max_bytes);

}  // namespace pelto::broker
