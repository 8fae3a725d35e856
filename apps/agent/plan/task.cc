/*
 * Turns a model's plan into the actions an unattended task may perform. task_plan passes each
 * step, in order, to task_step. task_step resolves the step with the task text as the instruction,
 * refuses anything but a plain operation, and looks the offer up again by its computed id before
 * handing it to validate_task. validate_task can also be called on its own with an offer and an
 * argument object. It refuses local offers and offers whose policy asks for confirmation, and it
 * checks the arguments against the parameters.
 */
#include "apps/agent/plan/task.h"

#include "apps/agent/catalogue/operation_id.h"
#include "apps/agent/plan/step.h"
#include "apps/agent/plan/texts.h"

namespace pelto::agent::plan {
namespace {

using Refusal = std::unexpected<std::string>;

Refusal refuse(std::string_view text) { return Refusal(std::string(text)); }

std::expected<TaskAction, std::string> task_step(const ModelStep& step, std::string_view task_text,
                                                 const catalogue::Catalogue& catalogue) {
  auto resolved = resolve_step(step.operation, task_text, step.arguments, catalogue);
  // The resolution error is appended in its debug form, for example
  // NotExported("files.entry#gone"), after a fixed prefix.
  if (!resolved) return Refusal(std::string(texts::kModelUnavailableAction) + resolved.error().debug());
  // Nothing to do and the document recipes are no broker-published actions.
  const auto* operation = std::get_if<OperationStep>(&*resolved);
  // Both "none" and recipe steps end up here.
  if (!operation) return refuse(texts::kModelNamedNothing);
  // A step that passed resolution with a confirmation is still refused, because no person is
  // present to give one.
  if (operation->confirmation.kind != GivenConfirmation::Kind::NotRequired)
    return refuse(texts::kTaskConfirmation);
  // The offer is found again by the id resolution computed, and the step is refused if that id
  // finds none.
  const catalogue::Offer* offer = catalogue::find_offer(catalogue, operation->id);
  if (!offer) return refuse(texts::kNoLongerPublished);
  return validate_task(*offer, operation->arguments);
}

}  // namespace

std::expected<TaskAction, std::string> validate_task(const catalogue::Offer& offer,
                                                     const nlohmann::json& arguments) {
  // The origin is checked before confirmation and arguments, so a local opener such as
  // chat.app#open is refused as local-only whatever it carries.
  if (offer.origin.is_local()) return refuse(texts::kLocalOnly);
  const actions::OperationDescriptor& d = offer.descriptor;
  // This reads the descriptor's policy, not the arguments, so supplying `confirm` cannot satisfy
  // it.
  if (d.confirmation.required()) return refuse(texts::kHumanConfirmation);
  if (!d.consumes_content()) {
    // Binding only checks the arguments; the action carries the argument object exactly as given.
    // Content-consuming offers skip the check.
    auto bound = actions::ActionArgs::bind_json(d.parameters, arguments);
    if (!bound) return Refusal(std::string(texts::kInvalidArguments) + bound.error().display());
  }
  return TaskAction{offer.application,   d.resource_id,  d.resource_kind, d.resource_label,
                    d.action_id,         d.action_label, arguments,       *offer.origin.broker_room,
                    d.consumes_content()};
}

std::expected<std::vector<TaskAction>, std::string> task_plan(const ReadPlan& plan,
                                                              std::string_view task_text,
                                                              const catalogue::Catalogue& catalogue) {
  std::vector<TaskAction> actions;
  for (const ModelStep& step : plan.steps) {
    auto action = task_step(step, task_text, catalogue);
    if (!action) return Refusal(std::move(action.error()));
    actions.push_back(std::move(*action));
  }
  return actions;
}

}  // namespace pelto::agent::plan
