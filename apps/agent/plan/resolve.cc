/*
 * Turns one step a planner named into a PlannedStep against the catalogue. resolve_step chooses
 * the kind from the id: first "none", then a recipe name, then a catalogue offer. For an offer,
 * argument_object settles which object the step carries and given_confirmation checks the offer's
 * confirmation policy against that object. The confirmation keys are then removed, and unless the
 * operation consumes content, the rest is bound against its parameters as a check. An unknown id
 * gives NotExported; every other problem gives Unusable with a message.
 */
#include <fmt/format.h>

#include "apps/agent/catalogue/operation_id.h"
#include "apps/agent/plan/step.h"
#include "apps/agent/plan/texts.h"
#include "apps/agent/plan/words.h"
#include "apps/agent/recipes/recipes.h"

namespace pelto::agent::plan {
namespace {

using Unexpected = std::unexpected<ResolveError>;

// Wraps a message as an Unusable error, the kind for every problem except an unknown id.
Unexpected unusable(std::string text) {
  return Unexpected(ResolveError{ResolveError::Kind::Unusable, std::move(text)});
}

// The argument object the step will carry, before its confirmation is taken out.
std::expected<nlohmann::json, ResolveError> argument_object(const actions::OperationDescriptor& descriptor,
                                                            std::string_view instruction,
                                                            const nlohmann::json& arguments) {
  // An object passes unchanged here, confirmation keys included; only a non-object triggers the
  // fallbacks below.
  if (arguments.is_object()) return arguments;
  // A content-consuming operation, or one with no parameters, needs nothing from the words and
  // gets an empty object.
  if (descriptor.consumes_content() || descriptor.parameters.empty()) return nlohmann::json::object();
  // Otherwise the instruction's words are tried: with null arguments, "save it as “launch.md”"
  // gives {"path": "launch.md"} for save-as.
  if (auto words = arguments_from_words(descriptor, instruction)) return std::move(*words);
  return unusable(fmt::format(texts::kNeedsStructuredArguments, descriptor.action_label));
}

std::expected<GivenConfirmation, ResolveError> given_confirmation(
    const actions::OperationDescriptor& descriptor, const nlohmann::json& object) {
  const actions::Confirmation& policy = descriptor.confirmation;
  switch (policy.kind) {
    case actions::Confirmation::Kind::None: return GivenConfirmation{};
    case actions::Confirmation::Kind::Confirm: {
      auto confirm = object.find(actions::kConfirmKey);
      // Only the JSON boolean true passes, so `"confirm": "true"` is refused with "Delete requires
      // `confirm: true`".
      if (confirm == object.end() || !confirm->is_boolean() || !confirm->get<bool>())
        return unusable(fmt::format(texts::kNeedsConfirm, descriptor.action_label));
      return GivenConfirmation{GivenConfirmation::Kind::Confirmed, {}};
    }
    case actions::Confirmation::Kind::Phrase: {
      auto phrase = object.find(actions::kConfirmationPhraseKey);
      // The phrase must equal the policy's phrase exactly. The accepted phrase is kept in the
      // result for the gate.
      if (phrase == object.end() || !phrase->is_string() ||
          phrase->get_ref<const std::string&>() != policy.phrase)
        return unusable(fmt::format(texts::kNeedsPhrase, descriptor.action_label));
      return GivenConfirmation{GivenConfirmation::Kind::Phrase, policy.phrase};
    }
  }
  return GivenConfirmation{};
}

}  // namespace

// Any kind other than NotExported prints as "Unusable".
std::string ResolveError::debug() const {
  return fmt::format("{}({})", kind == Kind::NotExported ? "NotExported" : "Unusable",
                     actions::debug_quote(text));
}

std::expected<PlannedStep, ResolveError> resolve_step(std::string_view id, std::string_view instruction,
                                                      const nlohmann::json& arguments,
                                                      const catalogue::Catalogue& catalogue) {
  // "none" is checked first and carries the instruction itself; any arguments it was given are
  // dropped.
  if (id == kNone) return NothingStep{std::string(instruction)};
  // Recipe names are matched before the catalogue, so a recipe step never reaches offer lookup and
  // ignores its arguments.
  if (recipes::find_recipe(id)) return RecipeStep{std::string(id)};
  const catalogue::Offer* offer = catalogue::find_offer(catalogue, id);
  // An id that was shown but is no longer offered, such as "files.entry#gone", is refused here
  // with the id as the text.
  if (!offer) return Unexpected(ResolveError{ResolveError::Kind::NotExported, std::string(id)});
  const actions::OperationDescriptor& descriptor = offer->descriptor;

  auto object = argument_object(descriptor, instruction, arguments);
  // A failure to obtain arguments returns before the confirmation is even looked at.
  if (!object) return Unexpected(std::move(object.error()));
  auto confirmation = given_confirmation(descriptor, *object);
  if (!confirmation) return Unexpected(std::move(confirmation.error()));
  // Confirmations are for the gate, never for the application.
  object->erase(actions::kConfirmKey);
  // The keys are erased after the confirmation check and before binding, so binding and the stored
  // arguments see only the operation's own keys. Insert-table given `{"confirm": true}` ends up
  // with an empty object.
  object->erase(actions::kConfirmationPhraseKey);

  if (!descriptor.consumes_content()) {
    // Only a check: the step keeps the object as the planner wrote it.
    auto bound = actions::ActionArgs::bind_json(descriptor.parameters, *object);
    if (!bound) return unusable(bound.error().display());
  }
  // The stored id is the one the catalogue computes for the offer, not the text the planner wrote.
  return OperationStep{catalogue::operation_id(*offer), std::move(*object), std::move(*confirmation),
                       descriptor.consumes_content()};
}

}  // namespace pelto::agent::plan
