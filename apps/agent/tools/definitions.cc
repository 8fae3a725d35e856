/*
 * Builds the JSON tool list from three small helpers: text_property makes a string field,
 * object_schema makes a closed object, and tool wraps a schema with its name and description. The
 * three discovery tools have fixed schemas. Only plan_tool reads its inputs: the ids in `shown`
 * become the step operation's `enum`, and `step_limit` is formatted into the plan description.
 * Because the JSON type is ordered_json, every object keeps its keys in the order they are written
 * here.
 */
#include "apps/agent/tools/definitions.h"

#include <string_view>

#include <fmt/format.h>

#include "apps/agent/plan/step.h"
#include "apps/agent/tools/tool_names.h"

namespace pelto::agent::tools {
namespace {

using Json = nlohmann::ordered_json;

constexpr std::string_view kListApplicationsDescription =
    "Every application in this room. Says which are open and which are not, and how many operations each "
    "is exporting right now. An application exporting nothing has nothing open in it yet — opening it onto "
    "something is an ordinary step, and what it does is put that application's own operations on the list. "
    "Call this first when the request might involve an application you have not seen.";

constexpr std::string_view kListOperationsDescription =
    "What can be done in this room, right now. Every filter is optional and they combine; with none of them "
    "you get everything, capped. Use `kind` to ask what may be done to a kind of thing in any application at "
    "all (`files.entry`, `word_processor.section`), `resource` for one named thing, `application` for one "
    "application, and `search` to match the applications' own words. The ids that come back are the only "
    "ones `plan` will accept.";
constexpr std::string_view kApplicationFilterDescription =
    "One application's namespace, as `list_applications` gives it.";
constexpr std::string_view kResourceFilterDescription =
    "One resource id, for everything that may be done to that one thing.";
constexpr std::string_view kKindFilterDescription =
    "A resource kind, for everything that may be done to that kind of thing in any application.";
constexpr std::string_view kSearchFilterDescription =
    "Words to match against the applications' own labels and descriptions.";

constexpr std::string_view kDescribeOperationDescription =
    "One operation in full: what the application says it does, what it does it to, whether performing it "
    "needs an argument, and — when it does — the application's own prompt for that argument and its own "
    "example of one. Also what the publishing resource says about itself, which is where an application "
    "states a fact it has no operation to hang on. Call this before planning any operation that takes an "
    "argument — the example and the facts are what make the value computable rather than guessed.";
constexpr std::string_view kOperationInputDescription = "The id of an operation a listing returned.";

// The `{}` is replaced by `step_limit` in plan_tool. Any other literal brace added to this text
// would have to be doubled for fmt.
constexpr std::string_view kPlanDescription =
    "The answer. The operations to perform, in the order the request asks for them — one for a request "
    "that asks for one thing, which is most of them, and at most {}. Call this exactly once, when you know "
    "what to do. Every `operation` must be an id a listing actually returned; nothing else can be named "
    "here.";
constexpr std::string_view kWhyDescription = "One short clause.";
// Used as is, never passed through fmt::format, so any braces in it would stay literal.
constexpr std::string_view kThenDescription =
    "What the request still asks for that nothing you were shown can express yet, in the request's own "
    "words — the rest of the sentence, after the steps you named. Use it when opening an application is "
    "what would put the needed operation on the list, since that operation cannot be named until it is "
    "open. Null when the steps you named already do all of it.";
// The `{}` becomes plan::kNone dumped as JSON, so the model sees it quoted, exactly as it must
// appear in the plan.
constexpr std::string_view kStepOperationDescription =
    "The operation to perform, or {} for a step whose operation cannot be named yet because the application "
    "that would export it is not open — that step is asked again after the open, against what that "
    "application then publishes.";
// This text is never formatted, so its `{}` reaches the model literally as the empty JSON object.
// Passing it through fmt::format would consume or reject the braces.
constexpr std::string_view kStepArgumentsDescription =
    "The complete JSON argument object described by `describe_operation`, keyed by the application's "
    "parameter names. Use {} for a nullary operation. Values retain their declared JSON types; never "
    "stringify numbers, booleans, arrays, objects or null. When the descriptor's confirmation policy is "
    "Confirm, also include `confirm: true`; for Phrase include `confirmation_phrase` with the exact phrase. "
    "Those two names are invocation metadata, not app parameters.";

// A plain string schema. All four filters, the describe input and `why` use it.
Json text_property(std::string_view description) {
  return {{"type", "string"}, {"description", description}};
}

// An object schema; `required` is left out when empty.
Json object_schema(Json properties, Json required) {
  // Insertion order gives type, properties, then required, and additionalProperties always comes
  // last.
  Json schema = {{"type", "object"}, {"properties", std::move(properties)}};
  // An empty `required` array is dropped rather than sent as `[]`.
  if (!required.empty()) schema["required"] = std::move(required);
  schema["additionalProperties"] = false;
  return schema;
}

// Key order is name, description, input_schema, which is the record shape the tool list sends.
Json tool(std::string_view name, std::string_view description, Json input_schema) {
  return {{"name", name}, {"description", description}, {"input_schema", std::move(input_schema)}};
}

// The enum is exactly `shown.ids()` at the time of the call. A fresh ShownIds already holds
// plan::kNone, so the enum is not empty even before any listing.
Json plan_tool(const ShownIds& shown, size_t step_limit) {
  // Converting the id container with Json(...) yields a JSON array of strings.
  Json operation = {{"type", "string"},
                    {"enum", Json(shown.ids())},
                    {"description", fmt::format(kStepOperationDescription, Json(plan::kNone).dump())}};
  // Built without object_schema on purpose. It has no properties and no additionalProperties, so
  // any keys, including `confirm` and `confirmation_phrase`, are accepted.
  Json arguments = {{"type", "object"}, {"description", kStepArgumentsDescription}};
  // Each step must carry both fields, and no other keys are allowed.
  Json step = object_schema({{"operation", std::move(operation)}, {"arguments", std::move(arguments)}},
                            {"operation", "arguments"});
  // `then` is required by the plan schema but may be null, so the model must state it explicitly
  // even when nothing remains.
  Json then = {{"anyOf", {{{"type", "string"}}, {{"type", "null"}}}}, {"description", kThenDescription}};
  // The steps array has no maxItems. `step_limit` reaches the model only through the description
  // text.
  Json properties = {{"steps", {{"type", "array"}, {"items", std::move(step)}}},
                     {"why", text_property(kWhyDescription)},
                     {"then", std::move(then)}};
  return tool(kPlan, fmt::format(kPlanDescription, step_limit),
              object_schema(std::move(properties), {"steps", "why", "then"}));
}

}  // namespace

// Each call rebuilds every definition. Only the plan entry depends on its arguments.
nlohmann::ordered_json tool_definitions(const ShownIds& shown, size_t step_limit) {
  // Four optional string filters. None is required, so an empty input lists everything.
  Json filters = {{"application", text_property(kApplicationFilterDescription)},
                  {"resource", text_property(kResourceFilterDescription)},
                  {"kind", text_property(kKindFilterDescription)},
                  {"search", text_property(kSearchFilterDescription)}};
  // Both empty-input tools pass an empty required array, so their schemas have no `required` key.
  // describe_operation requires its single `operation` member.
  return Json::array({
      tool(kListApplications, kListApplicationsDescription, object_schema(Json::object(), Json::array())),
      tool(kListOperations, kListOperationsDescription, object_schema(std::move(filters), Json::array())),
      tool(kDescribeOperation, kDescribeOperationDescription,
           object_schema({{"operation", text_property(kOperationInputDescription)}}, {"operation"})),
      plan_tool(shown, step_limit),
  });
}

}  // namespace pelto::agent::tools
