#pragma once
// The fixed texts of plan reading, resolution, task validation and content binding. They are
// quoted unchanged to the model, the person who wrote the request or the broker; "{}" marks where
// a value goes.
#include <string_view>

namespace pelto::agent::plan::texts {

// Reading a model's plan; an operation id is written as a quoted string.
inline constexpr std::string_view kNoSteps = "the plan named no steps";
inline constexpr std::string_view kNoOperation = "a step named no operation";
inline constexpr std::string_view kNotShown = "named {}, which no listing in this conversation returned";
inline constexpr std::string_view kNoArgumentObject = "step {} supplied no argument object";
inline constexpr std::string_view kNothingToDo = "the plan named nothing to do";
inline constexpr std::string_view kTooManySteps =
    "named {} operations, more than the {} one instruction may be read as asking for";

// Resolving a step; "{}" is the operation's action label.
inline constexpr std::string_view kNeedsStructuredArguments =
    "{} requires structured arguments and neither the answer nor the instruction supplied a valid "
    "object";
inline constexpr std::string_view kNeedsConfirm = "{} requires `confirm: true`";
inline constexpr std::string_view kNeedsPhrase = "{} requires the exact confirmation phrase";

// Unattended task runs.
inline constexpr std::string_view kModelUnavailableAction = "Model selected an unavailable action: ";
inline constexpr std::string_view kModelNamedNothing = "Model task plans must name broker-published actions";
inline constexpr std::string_view kTaskConfirmation =
    "An unattended task cannot satisfy an interactive confirmation";
inline constexpr std::string_view kNoLongerPublished = "The planned action is no longer published";
inline constexpr std::string_view kLocalOnly = "Tasks cannot invoke a local-only action";
inline constexpr std::string_view kHumanConfirmation =
    "Tasks cannot invoke an action requiring human confirmation";
inline constexpr std::string_view kInvalidArguments = "The planned action arguments are invalid: ";

// Binding the previous step's content.
inline constexpr std::string_view kNoPrecedingResult =
    "a content-consuming action has no preceding action result";
inline constexpr std::string_view kNotContent =
    "the previous action produced a resource that is not pelto.content";
inline constexpr std::string_view kNotExactlyOne =
    "the previous action must produce exactly one content resource";
inline constexpr std::string_view kNoContent = "the previous action produced no content resource";

}  // namespace pelto::agent::plan::texts
