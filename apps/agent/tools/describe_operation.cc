/*
 * Renders one operation as indented plain text. describe_operation first looks for an offered
 * recipe, then for a catalogue offer, and otherwise reports that nothing matches. An offer's text
 * is built as the heading, then the application's note, availability, the contract line, the
 * arguments, and finally the facts of the offer's resource. A recipe uses the same heading layout,
 * with the recipe group standing in for the resource.
 */
#include "apps/agent/tools/describe_operation.h"

#include <fmt/format.h>

#include "apps/agent/catalogue/operation_id.h"
#include "apps/agent/tools/recipe_offers.h"
#include "apps/agent/tools/texts.h"
#include "apps/agent/tools/tool_names.h"
#include "interfaces/base/apps.h"

namespace pelto::agent::tools {
namespace {

constexpr std::string_view kNeedsOperation = "{} needs an `operation`.";
constexpr std::string_view kTheOperation = "the operation {}";
// Heading fields, in order: id, action label, resource label, resource kind, application
// namespace.
constexpr std::string_view kHeading = "{}\n  does: {}\n  to: {} ({})\n  in: {}\n";
constexpr std::string_view kApplicationSays = "  the application says: {}\n";
constexpr std::string_view kAvailable = "  availability: available\n";
constexpr std::string_view kUnavailable = "  availability: unavailable ({}) — {}\n";
constexpr std::string_view kContract =
    "  contract: permission={}; risk={}; confirmation={}; retry={}; reversible={}; execution={}; result={}\n";
constexpr std::string_view kNoArguments = "  arguments: none. Pass {}.\n";
constexpr std::string_view kStructuredArguments = "  structured arguments:\n";
constexpr std::string_view kParameter = "    {}: {}{} — {}";
constexpr std::string_view kRequired = " (required)";
constexpr std::string_view kOptional = " (optional)";
constexpr std::string_view kChoices = "; choices: {}";
constexpr std::string_view kConstraints = "; constraints: {}";
constexpr std::string_view kProducedContent =
    "  arguments: produced content, not words. It must be bound from the prior step.\n";
constexpr std::string_view kPassObject = "  Pass one JSON object containing exactly the parameters above.\n";
constexpr std::string_view kFact = "  about {}: {}\n";
constexpr std::string_view kAgentSays = "  the agent says: {}\n";

// When there are no parameters, only the "none" line is written, and the trailing produced-content
// or pass-object sentence is skipped.
void append_parameters(std::string& out, const actions::OperationDescriptor& d) {
  if (d.parameters.empty()) {
    out += kNoArguments;
    return;
  }
  out += kStructuredArguments;
  for (const auto& p : d.parameters) {
    // Each parameter's line is built up here: name, type word, required or optional marker,
    // description, then optional choices and constraints on the same line.
    out += fmt::format(kParameter, p.name, actions::type_word(p.type), p.required ? kRequired : kOptional,
                       p.description);
    // Choices are joined with ", ". For example {"a","b"} becomes "; choices: a, b".
    if (!p.choices.empty()) out += fmt::format(kChoices, fmt::join(p.choices, ", "));
    // Declarations come from other participants: a text that is not UTF-8 is shown replaced, not thrown.
    if (p.constraints)
      out += fmt::format(kConstraints,
                         p.constraints->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
    // Ends the parameter line only after choices and the compact single-line constraints dump have
    // been added.
    out += '\n';
  }
  // Offers that consume content get the bind-from-prior-step sentence. All others are told to pass
  // exactly the listed parameters.
  out += d.consumes_content() ? kProducedContent : kPassObject;
}

std::string describe_offer(const catalogue::Catalogue& catalogue, const catalogue::Offer& offer,
                           std::string_view id) {
  const auto& d = offer.descriptor;
  std::string out =
      fmt::format(kHeading, id, d.action_label, d.resource_label, d.resource_kind, offer.application);
  if (d.note) out += fmt::format(kApplicationSays, *d.note);
  // A present availability means unavailable, and both its reason and message are shown. An absent
  // one means available.
  out += d.availability ? fmt::format(kUnavailable, d.availability->reason, d.availability->message)
                        : std::string(kAvailable);
  // `d.reversible` is a bool, which fmt writes as true or false.
  out += fmt::format(kContract, actions::name_of(d.permission), actions::name_of(d.risk),
                     actions::debug_form(d.confirmation), actions::name_of(d.retry), d.reversible,
                     actions::debug_form(d.execution), actions::debug_form(d.result));
  append_parameters(out, d);
  // Facts are added only when the resource record is found. Each fact gets its own line, prefixed
  // with the record's label.
  if (const auto* record = catalogue::find_resource(catalogue, d.resource_id))
    for (const auto& fact : record->facts) out += fmt::format(kFact, record->label, fact);
  return out;
}

// A recipe has no descriptor: it is always available and takes no arguments.
std::string describe_recipe(const recipes::Recipe& recipe) {
  // The recipe's name takes the id slot, its description takes the action slot, and the
  // word-processor namespace takes the application slot, matching how listed.cc lists it.
  std::string out = fmt::format(kHeading, recipe.name, recipe.description, kRecipeGroupLabel,
                                kRecipeGroupKind, apps::kWordProcessor.ns);
  out += fmt::format(kAgentSays, kRecipeNote);
  out += kAvailable;
  out += kNoArguments;
  return out;
}

}  // namespace

// An absent operation gets a message naming this tool. A present but unknown id gets
// kNothingMatches.
std::string describe_operation(const catalogue::Catalogue& catalogue,
                               std::optional<std::string_view> operation) {
  if (!operation) return fmt::format(kNeedsOperation, kDescribeOperation);
  // Recipes are checked first, so while recipes are offered, a recipe name hides any offer with
  // the same id.
  if (const auto* recipe = offered_recipe(catalogue, *operation)) return describe_recipe(*recipe);
  if (const auto* offer = catalogue::find_offer(catalogue, *operation))
    return describe_offer(catalogue, *offer, *operation);
  return fmt::format(kNothingMatches, fmt::format(kTheOperation, *operation));
}

}  // namespace pelto::agent::tools
