/*
 * Checks a broker's task envelope in a fixed order and returns either its parsed action context or
 * the text of the first refusal.
 */
#include "apps/agent/session/task_envelope.h"

#include "apps/agent/session/task_texts.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent {
namespace {

using Refusal = std::unexpected<std::string>;

Refusal refuse(std::string_view text) { return Refusal(std::string(text)); }

// Trimming only decides blankness; the byte limit applies to the untrimmed text, so surrounding
// spaces count toward it.
bool filled_within(std::string_view text, size_t max_bytes) {
  return !utf8::trim(text).empty() && text.size() <= max_bytes;
}

}  // namespace

std::expected<actions::ActionContext, std::string> validate_envelope(const collab::TaskRun& run) {
  if (run.version != kTaskEnvelopeVersion || run.run_id.empty()) return refuse(task_texts::kBadVersion);
  if (!filled_within(run.id, kTaskIdMaxBytes) || !filled_within(run.title, kTaskTitleMaxBytes) ||
      run.lease < kTaskLeaseMin || run.lease > kTaskLeaseMax)
    return refuse(task_texts::kBadFields);
  auto context = actions::ActionContext::from_json_text(run.action_context_json);
  if (!context) return refuse(task_texts::kBadContext);
  const auto& group = context->group;
  // The group must exist and its kind, id and label must all match the envelope byte for byte.
  if (!group || group->kind != kTaskGroupKind || group->id != run.id || group->label != run.title)
    return refuse(task_texts::kUnboundContext);
  return std::move(*context);
}

}  // namespace pelto::agent
