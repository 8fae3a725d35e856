#pragma once
// The fixed texts of task runs: the refusals of a malformed lease, what each status report says,
// the failures of a run and the log lines that report them. "{}" marks where a value goes.
#include <string_view>

namespace pelto::agent::task_texts {

// Log lines.
inline constexpr std::string_view kWaiting = "waiting for broker-addressed task runs";
inline constexpr std::string_view kRefusedMalformed = "refused malformed task run";
inline constexpr std::string_view kModelFallback = "model unavailable; using rules-only task planning";
inline constexpr std::string_view kRunEnded = "task run ended";
inline constexpr std::string_view kActionEnded = "task action ended";
// The outcomes that line names.
inline constexpr std::string_view kOutcomeCompleted = "completed";
inline constexpr std::string_view kOutcomeCancelled = "cancelled";
inline constexpr std::string_view kOutcomeTimeout = "timeout";
inline constexpr std::string_view kOutcomeFailed = "failed";

// Why an envelope is refused, in the order it is checked.
inline constexpr std::string_view kBadVersion =
    "The task envelope has an unsupported version or empty run id";
inline constexpr std::string_view kBadFields = "The task envelope has an invalid id, title, or lease";
inline constexpr std::string_view kBadContext = "The task has an invalid action context";
inline constexpr std::string_view kUnboundContext =
    "The task action context does not bind this task title and id";

// What the working reports say.
inline constexpr std::string_view kReviewing = "Reviewing the permission-filtered action catalogue";
inline constexpr std::string_view kRunning = "Running {}/{} · {}";
inline constexpr std::string_view kCompleted = "Completed {} broker-approved action(s)";

// How a run ends when it does not complete.
inline constexpr std::string_view kNoAction = "No permitted live action can complete this task";
inline constexpr std::string_view kCancelledBeforePlanning = "Cancelled before planning";
inline constexpr std::string_view kCancelledBeforeNext = "Cancelled before the next action";
inline constexpr std::string_view kCancelledDuring = "Cancelled while an action was running";
inline constexpr std::string_view kOverdue = "Task action did not reach a terminal state before its deadline";

// The outcome recorded for an action the Task Center cancelled.
inline constexpr std::string_view kCancelledFromCenter = "Cancelled from Task Center";

// The broker's silences.
inline constexpr std::string_view kRequestUnanswered = "the broker did not answer the task action request";
inline constexpr std::string_view kCancellationUnanswered =
    "the broker did not answer task cancellation status";

}  // namespace pelto::agent::task_texts
