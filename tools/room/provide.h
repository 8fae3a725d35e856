#pragma once
// `pelto-room provide`: a participant that publishes one operation in the room's catalogue and
// performs it when asked through the broker, the way another application would, with a scripted
// answer: every request for it is admitted, and its status queries are answered completed (with the
// given output), failed, or running for ever. A cancel is honoured: the next query hears cancelled.
// A request for anything else is refused. One line per request and per cancel goes to `out`:
//
//   request {invocation} {resource id}#{action id} arguments={arguments JSON} answer={answer}
//   cancel {invocation}
//
// At most kMaxOpenActions are held at once; more are refused until some end. Runs until SIGINT or
// SIGTERM (success) or until the broker connection ends (failure).
#include <cstddef>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

#include "interfaces/actions/door.h"
#include "interfaces/base/error.h"
#include "tools/room/participant.h"

namespace pelto::room {

inline constexpr size_t kMaxOpenActions = 1024;
// The app a provider speaks for unless told otherwise: none of the room's documents.
inline constexpr std::string_view kProviderApp = "so.pelto.room";
// Why a scripted failure failed, as the requester hears it.
inline constexpr std::string_view kScriptedFailure = "pelto-room was told to fail this action";

enum class ProvidedAnswer { complete, fail, never };
std::string_view answer_name(ProvidedAnswer answer);
std::optional<ProvidedAnswer> parse_answer(std::string_view name);

struct ProvideOptions {
  RoomAddress address;
  std::string name = "pelto-room-provider";  // the connection id
  std::string resource_id;
  std::string action_id;
  std::string label;  // the action's label, the words a planner matches
  ProvidedAnswer answer = ProvidedAnswer::complete;
  std::string output_json = "{}";  // what a completed action produced
};

// What is published for the operation.
actions::OperationDescriptor provided_descriptor(const ProvideOptions& options);

Result<void> provide(const ProvideOptions& options, std::FILE* out);

}  // namespace pelto::room
