/*
 * Keeps the book of brokered actions as a map from invocation id to its requester, performer,
 * admission and kept failure, and answers the broker's routing questions from it. open adds an
 * entry within the id and per-side bounds. from_performer and from_requester route later messages
 * only from the recorded side, and a refusal or final state erases the entry. left answers
 * requesters when a performer goes and keeps a failed status, which take_kept hands out once.
 * forget_idle clears entries whose requester has gone quiet.
 */
#include "tools/broker/invocations.h"

#include <algorithm>

#include <fmt/format.h>

namespace pelto::broker {
namespace {

// Any state but pending or running is final, so from_performer erases the entry when such a status
// arrives.
bool is_last_word(collab::ActionState state) {
  return state != collab::ActionState::pending && state != collab::ActionState::running;
}

}  // namespace

// Counts entries whose member named by `who` equals `id`. For performers, entries whose performer
// already left (failed set) are skipped, while the requester still counts them until taken or
// forgotten.
size_t Invocations::count(uint64_t Entry::*who, uint64_t id) const {
  return static_cast<size_t>(std::ranges::count_if(book_, [&](const auto& kv) {
    const Entry& e = kv.second;
    // What is kept for a requester no longer occupies its performer.
    return e.*who == id && (who == &Entry::requester || !e.failed);
  }));
}

std::optional<std::string> Invocations::open(const std::string& invocation, uint64_t requester,
                                             uint64_t performer, Time now) {
  if (invocation.empty()) return "an action request needs an invocation id";
  if (invocation.size() > kMaxInvocationIdBytes)
    return fmt::format("an invocation id of {} bytes is too long (at most {})", invocation.size(),
                       kMaxInvocationIdBytes);
  if (book_.contains(invocation)) return fmt::format("invocation {} is already open", invocation);
  // Example: with per_requester 256, a requester holding 256 entries, open or kept, has its next
  // request refused; every check runs before emplace, so a refusal adds nothing.
  if (count(&Entry::requester, requester) >= limits_.per_requester)
    return fmt::format("this participant already has {} actions open (at most {})", limits_.per_requester,
                       limits_.per_requester);
  if (count(&Entry::performer, performer) >= limits_.per_performer)
    return fmt::format("the participant that performs it already has {} actions open (at most {})",
                       limits_.per_performer, limits_.per_performer);
  book_.emplace(invocation, Entry{.requester = requester, .performer = performer, .asked = now});
  return std::nullopt;
}

std::optional<uint64_t> Invocations::from_performer(const collab::Body& body, uint64_t from) {
  const std::string* invocation = nullptr;
  if (const auto* a = std::get_if<collab::Admission>(&body)) invocation = &a->invocation;
  if (const auto* s = std::get_if<collab::ActionStatus>(&body)) invocation = &s->invocation;
  if (!invocation) return std::nullopt;
  auto it = book_.find(*invocation);
  // A message from anyone but the recorded performer, or about an entry whose performer already
  // left, is not routed and changes nothing.
  if (it == book_.end() || it->second.performer != from || it->second.failed) return std::nullopt;
  const uint64_t requester = it->second.requester;
  bool ends = false;
  if (const auto* a = std::get_if<collab::Admission>(&body))
    ends = a->refused.has_value();
  else
    ends = is_last_word(std::get<collab::ActionStatus>(body).state);
  if (ends)
    book_.erase(it);
  else
    it->second.admitted = true;
  return requester;
}

std::optional<uint64_t> Invocations::from_requester(const std::string& invocation, uint64_t from, Time now) {
  auto it = book_.find(invocation);
  if (it == book_.end() || it->second.requester != from || it->second.failed) return std::nullopt;
  // Refreshing `asked` keeps forget_idle from dropping an invocation its requester still follows.
  it->second.asked = now;
  return it->second.performer;
}

std::optional<collab::ActionStatus> Invocations::take_kept(const std::string& invocation,
                                                           uint64_t requester) {
  auto it = book_.find(invocation);
  if (it == book_.end() || it->second.requester != requester || !it->second.failed) return std::nullopt;
  collab::ActionStatus status{invocation, collab::ActionState::failed, "", std::move(*it->second.failed)};
  book_.erase(it);
  return status;
}

std::vector<Invocations::Answer> Invocations::left(uint64_t gone, const std::string& reason) {
  std::vector<Answer> answers;
  for (auto it = book_.begin(); it != book_.end();) {
    Entry& e = it->second;
    // Entries the departed participant asked for are erased unanswered, even when it was also
    // their performer.
    if (e.requester == gone) {
      it = book_.erase(it);
      continue;
    }
    // An unadmitted entry gets a refused admission and is erased; an admitted one gets a failed
    // status and keeps the reason for take_kept.
    if (e.performer == gone && !e.failed) {
      if (!e.admitted) {
        answers.push_back({e.requester, collab::Admission{it->first, reason}});
        it = book_.erase(it);
        continue;
      }
      answers.push_back(
          {e.requester, collab::ActionStatus{it->first, collab::ActionState::failed, "", reason}});
      e.failed = reason;
    }
    ++it;
  }
  return answers;
}

size_t Invocations::forget_idle(Time now) {
  // Idle time runs from `asked`, which open and from_requester set and performer messages never
  // refresh.
  return std::erase_if(book_, [&](const auto& kv) { return now - kv.second.asked >= limits_.idle; });
}

}  // namespace pelto::broker
