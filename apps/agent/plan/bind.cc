/*
 * Sets the "value" argument of a content-consuming step from the step before it. bind_content
 * first passes steps that consume nothing through unchanged and refuses a consumer with no
 * predecessor. produced_content then takes the content hash from the predecessor's outcome, and
 * the step's arguments are returned with that hash as "value".
 */
#include "apps/agent/plan/bind.h"

#include "apps/agent/plan/texts.h"

namespace pelto::agent::plan {
namespace {

constexpr std::string_view kValueKey = "value";

using Refusal = std::unexpected<std::string>;

Refusal refuse(std::string_view text) { return Refusal(std::string(text)); }

// The hash of the content the outcome produced.
std::expected<std::string, std::string> produced_content(const actions::Outcome& outcome) {
  // A single resource must name content, so a hash has to come from its id. Otherwise the step is
  // refused.
  if (outcome.resources.size() == 1) {
    if (auto hash = actions::outcome::content_hash(outcome.resources.front().id)) return std::move(*hash);
    return refuse(texts::kNotContent);
  }
  // Two or more resources are refused even if the outcome also carries content. With no resources
  // at all, the outcome's own content field is used.
  if (outcome.resources.size() > 1) return refuse(texts::kNotExactlyOne);
  if (outcome.content) return *outcome.content;
  return refuse(texts::kNoContent);
}

}  // namespace

std::expected<nlohmann::json, std::string> bind_content(const OperationStep& step,
                                                        const actions::Outcome* previous) {
  if (!step.consumes_content) return step.arguments;
  if (!previous) return refuse(texts::kNoPrecedingResult);
  auto hash = produced_content(*previous);
  if (!hash) return Refusal(std::move(hash.error()));
  // Arguments that are not an object are replaced by an empty one, so null arguments bind as
  // {"value": hash}. An existing "value" is overwritten.
  nlohmann::json arguments = step.arguments.is_object() ? step.arguments : nlohmann::json::object();
  arguments[kValueKey] = std::move(*hash);
  return arguments;
}

}  // namespace pelto::agent::plan
