#pragma once
// The model planner's fixed texts: what it tells the model, and why a conversation ended without a
// plan.
#include <string_view>

namespace pelto::agent::model {

inline constexpr std::string_view kSystemText =
    "Drive Pelto exclusively through the resource/action tools. Discover before planning. Preserve every "
    "argument's declared JSON type. Never invent an operation id or parameter.";

// The first message.
inline constexpr std::string_view kDocumentHeading = "The shared document as it stands:\n\n";
inline constexpr std::string_view kBlockLine = "{}. {}: {}\n";
inline constexpr std::string_view kCutMark = "…";
inline constexpr std::string_view kInstructionPart = "\nThe instruction asks for:\n\n{}\n";

// Why a conversation ended without a plan.
inline constexpr std::string_view kToolUseNotNegotiated =
    "OpenAI-compatible action discovery has not been negotiated for this provider";
inline constexpr std::string_view kTurnLimit = "the model exhausted the action-discovery turn limit";
inline constexpr std::string_view kTimedOut = "the call timed out";
inline constexpr std::string_view kDeclined = "the model declined the action request";
inline constexpr std::string_view kNoContent = "action response had no content blocks";
inline constexpr std::string_view kNoCallId = "tool call had no id";
inline constexpr std::string_view kNoCallName = "tool call had no name";
inline constexpr std::string_view kPlanNotAlone = "plan must be the only tool call in its turn";
inline constexpr std::string_view kTooManyCalls = "the model made more than {} discovery calls in one turn";
inline constexpr std::string_view kNoToolUse = "the model neither discovered actions nor submitted a plan";

// How asking the model went, as the decision's log reads it.
inline constexpr std::string_view kOutcomeSwitchedOff = "switched off";
inline constexpr std::string_view kOutcomeUnavailable = "no api key";
inline constexpr std::string_view kOutcomeFailed = "the call failed: {}";
inline constexpr std::string_view kOutcomePlanned = "the model chose from the exported actions";

}  // namespace pelto::agent::model
