/*
 * Tracks, for the serve listing, where each participant's caret is and which action it last
 * announced, from presence events in the room. take consumes caret events and action start or
 * finish events, updating a bounded list of participants and a map from running invocations to
 * their announcer. render then prints one line per participant against the current document.
 */
#include "tools/room/presence.h"

#include <algorithm>

#include <fmt/format.h>

#include "interfaces/actions/context.h"

namespace pelto::room {
namespace {

constexpr const char* kUnnamedAction = "an action";

// The action as its run context names it: the label, then what the run was asked ("Agent task
// "turn the bullets into a table""), on the resource it announced.
std::string describe_action(const collab::ActionStarted& started) {
  std::string what = kUnnamedAction;
  if (auto context = actions::ActionContext::from_json_text(started.run_context_json)) {
    if (!context->action_label.empty()) what = context->action_label;
    if (context->group && !context->group->label.empty()) what += fmt::format(" \"{}\"", context->group->label);
  }
  if (!started.resource_label.empty()) what += " on " + started.resource_label;
  return one_line(what);
}

}  // namespace

// Finds a participant by name or adds one. Once kMaxPresent are listed, new names get null and
// their events are dropped.
PresenceBoard::Present* PresenceBoard::present(const std::string& name) {
  auto found = std::ranges::find(present_, name, &Present::name);
  if (found != present_.end()) return &*found;
  if (present_.size() >= kMaxPresent) return nullptr;
  present_.push_back(Present{name, std::nullopt, {}});
  return &present_.back();
}

bool PresenceBoard::take(const collab::CollabEvent& event) {
  if (const auto* started = event.get<collab::ActionStarted>()) {
    // A full map still takes updates to invocations it already tracks; an event for a new
    // invocation is consumed but ignored.
    if (running_.size() >= kMaxRunningActions && !running_.contains(started->invocation)) return true;
    if (Present* p = present(started->name)) {
      p->action = describe_action(*started);
      running_[started->invocation] = started->name;
    }
    return true;
  }
  if (const auto* caret = event.get<collab::CaretPosition>()) {
    if (Present* p = present(caret->name)) p->caret = Caret{caret->block_id, caret->offset};
    return true;
  }
  if (const auto* finished = event.get<collab::ActionFinished>()) {
    running_.erase(finished->invocation);
    return true;
  }
  // False means the event is not about presence, so the caller handles it elsewhere.
  return false;
}

std::string PresenceBoard::render(const RoomDocument& doc) const {
  std::string out;
  auto blocks = doc.blocks();
  for (const auto& p : present_) {
    out += "presence: " + one_line(p.name);
    if (p.caret) {
      auto at = doc.block_index(p.caret->block_id);
      // A caret can name a block that has since been removed, or one past the listing; both print
      // as not in the document. The index is 0-based, so index 0 prints as block 1.
      if (at && *at < blocks.size())
        out += fmt::format(" at block {} ({}: {}), character {}", *at + 1, one_line(blocks[*at].kind),
                           one_line(blocks[*at].text), p.caret->offset);
      else
        out += " at a block not in the document";
    }
    // Working while any action it announced has not finished.
    bool working = std::ranges::any_of(running_, [&](const auto& r) { return r.second == p.name; });
    if (!p.action.empty()) out += fmt::format("; {} ({})", p.action, working ? "working" : "done");
    out += "\n";
  }
  return out;
}

}  // namespace pelto::room
