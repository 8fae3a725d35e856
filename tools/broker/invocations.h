#pragma once
// The broker's book of brokered actions: who asked for each invocation and which participant
// performs it, from the request until the answer that ends it. The broker routes admissions,
// statuses, status queries and cancels by this book and nothing else.
//
// An invocation is open from its request until its performer answers with a refusal or a terminal
// state (completed, failed, cancelled or unknown). When the performer leaves first, the requester is
// answered on its behalf: a refused admission when it had not admitted yet, else a failed status,
// and that failed status is kept for the requester's next status query. Bounded: at most
// `per_performer` open at one performer and `per_requester` of one requester (open or kept for it),
// ids of at most kMaxInvocationIdBytes; an invocation its requester has not asked about for `idle`
// is forgotten (its requester gave up long ago).
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "interfaces/collab/messages.h"

namespace pelto::broker {

// An invocation id is a UUID; room for any reasonable id, none for a message's worth.
inline constexpr size_t kMaxInvocationIdBytes = 128;

struct InvocationLimits {
  size_t per_performer = 256;
  size_t per_requester = 256;
  std::chrono::milliseconds idle{120'000};
};

class Invocations {
 public:
  using Time = std::chrono::steady_clock::time_point;

  explicit Invocations(InvocationLimits limits = {}) : limits_(limits) {}

  // Opens `invocation` of `requester` at `performer`; why not, when it cannot be taken (the text of
  // the refused admission).
  std::optional<std::string> open(const std::string& invocation, uint64_t requester, uint64_t performer,
                                  Time now);

  // Where a message about `invocation` from `from` goes: the other side, or nothing when `from` is
  // not the side that may send it. Ends the invocation when the message is its last word.
  std::optional<uint64_t> from_performer(const collab::Body& body, uint64_t from);
  std::optional<uint64_t> from_requester(const std::string& invocation, uint64_t from, Time now);

  // The failed status kept for `requester` after its performer left, answered once.
  std::optional<collab::ActionStatus> take_kept(const std::string& invocation, uint64_t requester);

  // What the requesters of `performer`'s open invocations are told now that it is gone (each with
  // its requester); forgets whatever `gone` asked for.
  struct Answer {
    uint64_t requester = 0;
    collab::Body body;
  };
  std::vector<Answer> left(uint64_t gone, const std::string& reason);

  // Forgets what nobody has asked about for the idle time; how many.
  size_t forget_idle(Time now);

  size_t size() const { return book_.size(); }

 private:
  struct Entry {
    uint64_t requester = 0;
    uint64_t performer = 0;
    bool admitted = false;
    std::optional<std::string> failed{};  // its performer left after admitting it: why
    Time asked{};                         // when its requester last spoke of it
  };
  size_t count(uint64_t Entry::*who, uint64_t id) const;

  InvocationLimits limits_;
  std::map<std::string, Entry, std::less<>> book_;
};

}  // namespace pelto::broker
