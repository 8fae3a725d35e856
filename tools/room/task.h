#pragma once
// `pelto-room task` and `pelto-room cancel`: a host of the room that asks the broker's task center
// to mint a task run for an agent and follows it to its end, or cancels one.
//
// What `task` prints, one line each, so a script can read it:
//   run RUN-ID TASK-ID                    once the broker minted the run
//   status CODE NAME[ TEXT]               each status the run's agent reports, as it arrives
// CODE is the status code (0 accepted, 1 working, 2 completed, 3 failed, 4 cancelled) and NAME its
// name; TEXT is the status text with "\" written "\\", line feed "\n", carriage return "\r", tab
// "\t" and other control characters "\xHH", so that one status is one line.
// What `cancel` prints: "cancelled RUN-ID", or "ended RUN-ID" when the run had already ended.
#include <chrono>
#include <cstdio>
#include <string>

#include "interfaces/base/error.h"
#include "interfaces/collab/messages.h"
#include "tools/room/participant.h"

namespace pelto::room {

struct TaskOptions {
  RoomAddress address;
  std::string name = "pelto-room-tasks";  // the connection id
  collab::TaskMint mint;
  std::chrono::milliseconds timeout{600'000};  // for the whole run, from joining to its end
};

// Mints the run and prints its statuses to `out` until it ends: the exit status, 0 when it completed
// and 1 when it failed or was cancelled. A refused mint, a broker that goes away and a run that does
// not end within the timeout are failures.
Result<int> run_task(const TaskOptions& options, std::FILE* out);

struct CancelOptions {
  RoomAddress address;
  std::string name = "pelto-room-tasks";
  std::string run_id;
  std::chrono::milliseconds timeout{5000};  // for the broker's answer
};

// Asks the broker to cancel the run and prints its answer to `out`. A run the room does not know is
// a failure carrying the broker's refusal.
Result<void> cancel_task(const CancelOptions& options, std::FILE* out);

// A status line as `task` prints it, without the line feed.
std::string status_line(const collab::TaskRunStatus& status);

}  // namespace pelto::room
