/*
 * Carries out one brokered operation over the room connection. The operation id is split into
 * provider room, resource and action, and an ActionRequest goes out under a fresh invocation id. A
 * HostWait then pumps events until the matching Admission arrives, and after that the matching
 * ActionStatus for each query in a loop. The HostWait holds the unrelated events it pumped and
 * hands them back to the connection when it is destroyed, so any return from perform_brokered
 * restores them. A failure of the host comes back as the inner unexpected ActionHostError, while a
 * failure of the pump itself ends the outer Result.
 */
#include "apps/agent/session/brokered.h"

#include <algorithm>
#include <functional>
#include <vector>

#include <fmt/format.h>

#include "apps/agent/catalogue/operation_id.h"
#include "apps/agent/session/texts.h"
#include "interfaces/actions/door.h"
#include "interfaces/actions/invocation.h"
#include "interfaces/base/log.h"

namespace pelto::agent {
namespace {

using actions::ActionHostError;
using namespace std::chrono_literals;
constexpr std::string_view kTarget = texts::kLogTarget;

// Waits on the pump for the invocation's reply of kind T, until `deadline` on the session's clock.
// Everything else the room says goes to the watch or is held for the caller to put back.
class HostWait {
 public:
  HostWait(wire::RoomConnection& connection, const SessionClock& now, std::string invocation,
           const EventTest& take)
      : connection_(connection), now_(now), invocation_(std::move(invocation)), take_(take) {}
  ~HostWait() { connection_.put_back(std::move(unrelated_)); }

  template <class T>
  Result<std::optional<T>> reply(Clock::time_point deadline) {
    std::optional<T> answer;
    PELTO_CHECK(pump_until(
                    connection_, now_, deadline,
                    [&](const collab::CollabEvent& event) {
                      // Only a reply of type T carrying this invocation counts, and returning true
                      // stops the pump.
                      const auto* reply = event.get<T>();
                      if (reply && reply->invocation == invocation_) answer = *reply;
                      return answer.has_value();
                    },
                    unrelated_, take_),
                "wait for the action host");
    // Still empty when the pump returned at the deadline without a matching reply.
    return answer;
  }
  // Lets the room speak until `until` (the pause between status queries).
  Result<void> pause(Clock::time_point until) {
    // The predicate never matches, so this runs until `until`, only taking or holding what
    // arrives.
    return pump_until(connection_, now_, until, [](const collab::CollabEvent&) { return false; }, unrelated_,
                      take_);
  }

 private:
  wire::RoomConnection& connection_;
  const SessionClock& now_;
  std::string invocation_;
  const EventTest& take_;
  std::vector<collab::CollabEvent> unrelated_;
};

}  // namespace

std::optional<BrokeredTarget> brokered_target(std::string_view id) {
  if (!id.starts_with(catalogue::kBrokerIdPrefix)) return std::nullopt;
  id.remove_prefix(catalogue::kBrokerIdPrefix.size());
  // Worked example, with the prefix removed: "r1:a:b#c" splits at the first colon into room "r1"
  // and "a:b#c", then at the last '#' into resource "a:b" and action "c"; an empty room, resource
  // or action yields nothing.
  const auto colon = id.find(':');
  if (colon == std::string_view::npos || colon == 0) return std::nullopt;
  const auto rest = id.substr(colon + 1);
  const auto hash = rest.rfind('#');
  if (hash == std::string_view::npos || hash == 0 || hash + 1 == rest.size()) return std::nullopt;
  return BrokeredTarget{std::string(id.substr(0, colon)), std::string(rest.substr(0, hash)),
                        std::string(rest.substr(hash + 1))};
}

actions::Outcome outcome_of_output(std::string_view output_json) {
  actions::Outcome outcome;
  // Parsing with exceptions off gives a discarded value on malformed text, which is not an object,
  // so bad output yields an empty outcome.
  const auto output = nlohmann::json::parse(output_json, nullptr, false);
  if (!output.is_object()) return outcome;
  auto text = [](const nlohmann::json& object, const char* key) -> std::optional<std::string> {
    auto it = object.find(key);
    if (it == object.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
  };
  if (auto it = output.find("resources"); it != output.end() && it->is_array())
    for (const auto& resource : *it) {
      // Records that are not objects or lack a string id are skipped; a missing kind or label
      // becomes empty.
      if (!resource.is_object()) continue;
      auto id = text(resource, "id");
      if (!id) continue;
      outcome.resources.push_back(
          {std::move(*id), text(resource, "kind").value_or(""), text(resource, "label").value_or("")});
    }
  outcome.content = text(output, "content");
  return outcome;
}

Result<BrokeredOutcome> perform_brokered(wire::RoomConnection& connection, const BrokeredRequest& request,
                                         const SessionClock& now, const BrokerWaits& waits,
                                         const BrokeredWatch& watch) {
  const std::string id(request.operation_id);
  auto target = brokered_target(id);
  // An id that does not split is answered as refused with the vanished text, before anything is
  // sent.
  if (!target)
    return BrokeredOutcome(std::unexpected(ActionHostError::refused(std::string(actions::kVanishedText))));
  const std::string invocation = actions::InvocationId::new_().to_string();
  connection.send(collab::ActionRequest{invocation, target->provider_room, target->resource_id,
                                        target->action_id, request.arguments.dump(),
                                        std::string(request.context_json)});
  // From here every return below runs the destructor, putting held events back.
  HostWait wait(connection, now, invocation, watch.take);

  PELTO_TRY(auto admission, wait.reply<collab::Admission>(now() + waits.admission), "await admission");
  // No admission before its deadline is a silence, worded by the caller's unadmitted text.
  if (!admission)
    return BrokeredOutcome(std::unexpected(ActionHostError::silent(std::string(watch.unadmitted_text))));
  if (admission->refused) {
    log::warn(kTarget, fmt::format(fmt::runtime(texts::kBrokerRefused), *admission->refused), {{"id", id}});
    return BrokeredOutcome(std::unexpected(ActionHostError::refused(*admission->refused)));
  }

  // The terminal window counts from admission, not from the request.
  auto give_up = now() + waits.terminal;
  bool cancel_sent = false;
  for (;;) {
    if (now() >= give_up) {
      // Checked before each query, so a deadline reached during a pause ends the loop here.
      if (!watch.overdue_text.empty())
        return BrokeredOutcome(std::unexpected(ActionHostError::silent(std::string(watch.overdue_text))));
      return BrokeredOutcome(
          std::unexpected(ActionHostError::failed(fmt::format(fmt::runtime(texts::kNotTerminal), id))));
    }
    // Cancellation is asked about only until one cancel request is sent; from then the deadline is
    // moved to after_cancel from now, which may be sooner or later than before.
    if (watch.cancelled && !cancel_sent) {
      PELTO_TRY(auto cancelled, watch.cancelled(), "check for a cancellation");
      if (cancelled) {
        connection.send(collab::CancelRequest{invocation});
        cancel_sent = true;
        give_up = now() + watch.after_cancel;
        log::info(kTarget, texts::kBrokerCancelSent, {{"id", id}, {"invocation", invocation}});
      }
    }
    connection.send(collab::StatusQuery{invocation});
    // Each status reply gets its own `answer` window, which is not capped by give_up; no reply at
    // all ends the operation as no_answer.
    PELTO_TRY(auto status, wait.reply<collab::ActionStatus>(now() + waits.answer),
              "await the action's status");
    if (!status) return BrokeredOutcome(std::unexpected(ActionHostError::no_answer()));
    switch (status->state) {
      case collab::ActionState::completed:
        log::info(kTarget, texts::kBrokerCompleted,
                  {{"id", id}, {"invocation", invocation}, {"output", status->output_json}});
        return BrokeredOutcome(status->output_json);
      case collab::ActionState::failed: {
        std::string reason = status->message.empty() ? std::string(texts::kActionFailed) : status->message;
        log::warn(kTarget, fmt::format(fmt::runtime(texts::kBrokerRefused), reason), {{"id", id}});
        return BrokeredOutcome(std::unexpected(ActionHostError::failed(std::move(reason))));
      }
      case collab::ActionState::cancelled:
        return BrokeredOutcome(std::unexpected(ActionHostError::cancelled()));
      case collab::ActionState::unknown:
        return BrokeredOutcome(std::unexpected(ActionHostError::unknown_invocation()));
      case collab::ActionState::pending:
      case collab::ActionState::running: break;
    }
    // The pause is capped at give_up so the deadline check at the top of the loop runs on time.
    PELTO_CHECK(wait.pause(std::min(now() + waits.status_every, give_up)), "await the action");
  }
}

}  // namespace pelto::agent
