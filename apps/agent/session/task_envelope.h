#pragma once
// The task envelope a broker-minted lease arrives in, and whether the agent may take it.
//
// The action context binds the task through its group: the task is the unit of work its actions
// belong to, as an agent run is for the document session. The group's kind is "task", its id the
// task's id and its label the task's title, both byte for byte as the envelope carries them:
//   {"action_label": ..., "group": {"id": "{task id}", "label": "{task title}", "kind": "task"}, ...}
// Every other key of the context is free.
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "interfaces/actions/context.h"
#include "interfaces/collab/messages.h"

namespace pelto::agent {

inline constexpr uint16_t kTaskEnvelopeVersion = 1;
inline constexpr size_t kTaskIdMaxBytes = 256;
inline constexpr size_t kTaskTitleMaxBytes = 4096;
inline constexpr uint32_t kTaskLeaseMin = 1;
inline constexpr uint32_t kTaskLeaseMax = 128;
// The kind of the context's group that names a task.
inline constexpr std::string_view kTaskGroupKind = "task";

// The run's action context when the envelope may be taken; else the refusal reported to the broker.
// Checked in order: version and run id, then id, title and lease, then the context.
std::expected<actions::ActionContext, std::string> validate_envelope(const collab::TaskRun& run);

}  // namespace pelto::agent
