#pragma once
// The fixed texts of a run: the run's action context, the agent's replies in the document, the
// outcomes of its steps and the log lines that report them. "{}" marks where a value goes.
#include <string_view>

namespace pelto::agent::texts {

inline constexpr std::string_view kLogTarget = "agent::session";

// The run record and the action context every action of a run is invoked under.
inline constexpr std::string_view kRunIdPrefix = "agent-run:";
inline constexpr std::string_view kNoDecision = "decision unavailable";
inline constexpr std::string_view kRunActionLabel = "Agent task";
inline constexpr std::string_view kNoRecordResource = "active document";
inline constexpr std::string_view kDocumentKind = "document";
inline constexpr std::string_view kAgentAppLabel = "Agent";
inline constexpr std::string_view kRunGroupKind = "agent-run";
inline constexpr std::string_view kAssignedByFacet = "assigned-by";
// What the run history says of a run that did everything it was asked; otherwise it holds the reply.
inline constexpr std::string_view kRunDone = "done";

// Presence while the agent edits the document.
inline constexpr std::string_view kDocumentResource = "word-processor.document";
inline constexpr std::string_view kNoRecordLabel = "Open document";

// Editing.
inline constexpr std::string_view kNoDocument = "no document yet";
inline constexpr std::string_view kNoChangeCode = "no_change";
inline constexpr std::string_view kNoChangeMessage = "The operation made no change";
inline constexpr std::string_view kEditChangedNothing = "{} changed nothing";
inline constexpr std::string_view kEditApplied = "applied {}";
inline constexpr std::string_view kEditRefused = "{} was refused";
inline constexpr std::string_view kReplyEdit = "reply";
inline constexpr std::string_view kRemoveInstructionEdit = "remove the instruction";
inline constexpr std::string_view kRecordRunMessage = "record the run";

// Replies; each begins with the agent's name and a colon.
inline constexpr std::string_view kReplyRefusedWhole = "{}: I can't \"{}\", so I haven't done any of it.";
inline constexpr std::string_view kReplyCannot = "{}: I can't \"{}\".";
inline constexpr std::string_view kReplyCouldNot = "{}: I couldn't do that - {}";
inline constexpr std::string_view kReplyUnobserved = "{}: I couldn't observe that action - {}";

// Why a step could not be performed (beyond the door's, the action host's and binding's own texts).
inline constexpr std::string_view kOperationChangedNothing = "the operation changed nothing";
inline constexpr std::string_view kDidNotChange = "that didn't change anything";
inline constexpr std::string_view kNotOpenHere = "that isn't open here, so I can't act on it";
inline constexpr std::string_view kNotTerminal =
    "action {} was admitted but did not reach a terminal state in time";
// A provider that failed an action without saying why.
inline constexpr std::string_view kActionFailed = "that action failed";

// Log lines.
inline constexpr std::string_view kRefusedWhole = "refused a sequence whole; nothing was touched";
inline constexpr std::string_view kPerformedOperation = "performed a discovered operation";
inline constexpr std::string_view kBrokerCompleted = "broker action completed";
inline constexpr std::string_view kBrokerRefused = "refused: {}";
inline constexpr std::string_view kBrokerCancelSent = "asked the action host to cancel the action";

}  // namespace pelto::agent::texts
