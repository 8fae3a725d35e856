#pragma once
// Operations published through the broker: the room texts of a broker catalogue, and the failures
// of the action host that performs them.
#include <string>
#include <string_view>

#include "interfaces/base/error.h"

namespace pelto::actions {

// The room text by which a catalogue entry names the workspace's own provider room.
inline constexpr std::string_view kWorkspaceProviderRoom = "workspace";

namespace remote {
// Whether a room text that is not a decimal number names the workspace's provider room (room 0):
// exactly "workspace", in any ASCII case.
bool workspace_provider_room(std::string_view room);
}  // namespace remote

inline constexpr std::string_view kHostSilentText = "the action host did not answer";
inline constexpr std::string_view kHostForgotText = "the action host no longer knows that invocation";
inline constexpr std::string_view kCancelledText = "that action was cancelled";
inline constexpr std::string_view kLocalOnlyText = "that operation is local-only and cannot be brokered";

// A brokered action that did not complete, for whoever reports it. An Error whose kind says how:
// timed out, not found, cancelled, unsupported, refused or failed.
class ActionHostError : public Error {
 public:
  static ActionHostError no_answer() { return silent(std::string(kHostSilentText)); }
  // No answer in time, in the caller's words.
  static ActionHostError silent(std::string text) { return ActionHostError(Error::timed_out(std::move(text))); }
  static ActionHostError unknown_invocation() {
    return ActionHostError(Error::not_found(std::string(kHostForgotText)));
  }
  static ActionHostError cancelled() {
    return ActionHostError(Error::cancelled(std::string(kCancelledText)));
  }
  static ActionHostError local_only() {
    return ActionHostError(Error::unsupported(std::string(kLocalOnlyText)));
  }
  // The host or the provider refused or failed the action, with its own reason.
  static ActionHostError refused(std::string reason) {
    return ActionHostError(Error::refused(std::move(reason)));
  }
  static ActionHostError failed(std::string reason) { return ActionHostError(Error(std::move(reason))); }

 private:
  explicit ActionHostError(Error error) : Error(std::move(error)) {}
};

}  // namespace pelto::actions
