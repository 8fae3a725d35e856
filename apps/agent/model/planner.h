#pragma once
// The model planner: one conversation with the model per decision. It sends the document and the
// instruction, answers the model's discovery calls from the catalogue, and ends when the model
// submits a plan, which is read against the ids the conversation showed. The whole conversation
// runs against one deadline, the model timeout; whenever it yields no plan, the caller decides by
// keywords instead.
#include <chrono>
#include <cstddef>
#include <expected>
#include <functional>
#include <span>
#include <string>
#include <string_view>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/model/first_message.h"
#include "apps/agent/model/state.h"
#include "apps/agent/plan/read.h"

namespace pelto::agent::model {

// The most requests one conversation may make.
inline constexpr size_t kMaxRequests = 12;

struct ModelPlanError {
  enum class Kind {
    Unavailable,  // no settings, or the gateway can reach no model
    Off,          // switched off
    Failed,       // asked, and no usable plan came of it; the text says why
  };
  Kind kind;
  std::string text;  // Failed only
  friend bool operator==(const ModelPlanError&, const ModelPlanError&) = default;
};

using ModelPlan = std::expected<plan::ReadPlan, ModelPlanError>;

// The instant the deadline is measured against: the monotonic clock, or a test's own hand.
using ModelClock = std::function<std::chrono::steady_clock::time_point()>;

// Asks the model for a plan. `blocks` is the document as it stands (none for a task run);
// `step_limit` is the most steps the plan may have.
ModelPlan plan(const ModelState& state, std::string_view instruction, std::span<const DocumentBlock> blocks,
               const catalogue::Catalogue& catalogue, size_t step_limit,
               const ModelClock& now = std::chrono::steady_clock::now);

// How asking the model went, as the decision's log line reads it: "switched off", "no api key",
// "the call failed: {text}", or that the model chose.
std::string outcome_text(const ModelPlan& result);

}  // namespace pelto::agent::model
