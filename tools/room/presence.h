#pragma once
// What the room says of its participants' presence, kept the way a person sees it beside the
// document: where each one's caret is and the action each one announced last, still running or
// finished.
//
// Presence comes from peers and is untrusted: the number of participants and of running actions
// kept is bounded, and a run context that does not read as one is shown as an unnamed action.
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/collab/manager.h"
#include "tools/room/served.h"

namespace pelto::room {

inline constexpr size_t kMaxPresent = 16;          // participants shown
inline constexpr size_t kMaxRunningActions = 256;  // announced and not yet finished

class PresenceBoard {
 public:
  // Takes a presence message (action started, caret position, action finished). Gives whether the
  // event was one; others are left alone.
  bool take(const collab::CollabEvent& event);

  // One line per participant, in the order they first showed presence:
  //   presence: {name} at block {n} ({kind}: {text}), character {offset}; {action} ({state})
  // with the block counted from 1 as the listing shows it ("not in the document" when its block is
  // gone) and the action's state "working" or "done".
  std::string render(const RoomDocument& doc) const;

 private:
  struct Caret {
    std::string block_id;
    uint64_t offset = 0;
  };
  struct Present {
    std::string name;
    std::optional<Caret> caret;
    std::string action;  // what it announced last; empty when nothing
  };
  // The participant of this name, added when there is room; nullptr when there is none.
  Present* present(const std::string& name);

  std::vector<Present> present_;
  std::map<std::string, std::string> running_;  // invocation -> participant's name
};

}  // namespace pelto::room
