/*
 * Walks the steps in order: the first step that opens an application ends the check successfully,
 * and the first nothing-step met before any opener refuses with its text. Recipe steps and other
 * operations are passed over, so a sequence with no nothing-step before an opener passes.
 */
#include "apps/agent/plan/sequence.h"

#include "apps/agent/catalogue/opener.h"
#include "apps/agent/catalogue/operation_id.h"

namespace pelto::agent::plan {
namespace {

bool opens_an_application(const OperationStep& step) {
  // The local id is split at its last '#' into resource and action. An id without '#' never counts
  // as an opener.
  std::string_view id = catalogue::local_operation_id(step.id);
  size_t hash = id.rfind('#');
  if (hash == std::string_view::npos) return false;
  return catalogue::opened_application(id.substr(0, hash), id.substr(hash + 1)).has_value();
}

}  // namespace

std::expected<void, std::string> check_sequence(std::span<const PlannedStep> steps) {
  for (const PlannedStep& step : steps) {
    if (const auto* operation = std::get_if<OperationStep>(&step);
        operation && opens_an_application(*operation))
      return {};
    // The nothing-step's own text becomes the refusal; for example, "Made the table." after an
    // insert-table step with no opener before it.
    if (const auto* nothing = std::get_if<NothingStep>(&step)) return std::unexpected(nothing->text);
  }
  return {};
}

}  // namespace pelto::agent::plan
