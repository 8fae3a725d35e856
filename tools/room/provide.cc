/*
 * Plays an application that offers one operation through the broker. provide joins the room and
 * hands the connection to a Provider, whose run publishes the operation's descriptor once and then
 * reads events until a stop is requested. Requests go to take, status queries to answer, and
 * cancels mark an entry. open_ is the state they share: an entry is added as false on admission,
 * set true on cancel, and erased by the first query that answers anything but running. Any error
 * while reading or answering ends run with that error.
 */
#include "tools/room/provide.h"

#include <map>

#include "interfaces/actions/descriptor_json.h"
#include "interfaces/base/log.h"
#include "interfaces/collab/route.h"

namespace pelto::room {
namespace {

constexpr const char* kTarget = "room";

class Provider {
 public:
  Provider(const ProvideOptions& options, collab::CollaborationManager manager, std::FILE* out)
      : options_(options), manager_(std::move(manager)), out_(out) {}

  Result<void> run() {
    // Serialized once, and the same text is published for the whole run.
    const auto descriptor = actions::descriptor_to_json(provided_descriptor(options_)).dump();
    PELTO_CHECK(manager_.send(collab::CataloguePublish{{{"", options_.address.route.app, options_.resource_id,
                                                         options_.action_id, descriptor}}}),
                "publish the operation");
    while (!stop_requested()) {
      PELTO_TRY(auto events, next_events(manager_, std::chrono::milliseconds(250)), "provide the operation");
      for (const auto& event : events) PELTO_CHECK(handle(event), "provide the operation");
    }
    // A failed flush is only logged at debug level, so a requested stop still returns success.
    if (auto flushed = manager_.flush(std::chrono::milliseconds(1000)); !flushed)
      log::debug(kTarget, "what was still queued for the room may not have gone out",
                 {{"error", flushed.error().display()}});
    return {};
  }

 private:
  Result<void> handle(const collab::CollabEvent& event) {
    if (const auto* request = event.get<collab::ActionRequest>()) return take(*request);
    if (const auto* query = event.get<collab::StatusQuery>()) return answer(query->invocation);
    if (const auto* cancel = event.get<collab::CancelRequest>()) {
      // A cancel for an invocation that is not open (never admitted, or already answered) is
      // ignored and prints nothing.
      auto it = open_.find(cancel->invocation);
      if (it == open_.end()) return {};
      // The entry stays open and no status is sent here; a repeated cancel before the next query
      // prints another cancel line.
      it->second = true;
      std::fprintf(out_, "cancel %s\n", cancel->invocation.c_str());
      std::fflush(out_);
      return {};
    }
    // Refusals are only logged, and every other kind of event is ignored.
    if (const auto* refused = event.get<collab::Refused>())
      log::warn(kTarget, "the broker refused a message",
                {{"kind", refused->kind}, {"reason", refused->reason}});
    return {};
  }

  Result<void> take(const collab::ActionRequest& request) {
    std::optional<std::string> refused;
    // The checks run in this order, so a full table refuses even a duplicate with the capacity
    // message, and try_emplace inserts only after both earlier checks pass.
    if (request.resource_id != options_.resource_id || request.action_id != options_.action_id)
      refused = fmt::format("pelto-room provides only {}#{}", options_.resource_id, options_.action_id);
    else if (open_.size() >= kMaxOpenActions)
      refused = fmt::format("pelto-room holds {} open actions (at most {})", open_.size(), kMaxOpenActions);
    else if (!open_.try_emplace(request.invocation, false).second)
      refused = fmt::format("invocation {} is already open", request.invocation);
    // An Admission with a reason is a refusal, and refused requests write no line to out.
    if (refused) return send(collab::Admission{request.invocation, std::move(refused)});
    std::fprintf(out_, "request %s %s#%s arguments=%s answer=%s\n", request.invocation.c_str(),
                 request.resource_id.c_str(), request.action_id.c_str(), request.arguments_json.c_str(),
                 std::string(answer_name(options_.answer)).c_str());
    std::fflush(out_);
    return send(collab::Admission{request.invocation, std::nullopt});
  }

  Result<void> answer(const std::string& invocation) {
    // Unknown covers invocations never admitted and ones already erased, so with answer complete
    // the first query hears completed and a second hears unknown.
    auto it = open_.find(invocation);
    if (it == open_.end())
      return send(collab::ActionStatus{invocation, collab::ActionState::unknown, "", "no such invocation"});
    collab::ActionStatus status{invocation, collab::ActionState::running, "", ""};
    // A cancel outranks the scripted answer; with never and no cancel, the status stays running
    // and the entry is kept.
    if (it->second)
      status.state = collab::ActionState::cancelled;
    else if (options_.answer == ProvidedAnswer::complete)
      status = {invocation, collab::ActionState::completed, options_.output_json, ""};
    else if (options_.answer == ProvidedAnswer::fail)
      status = {invocation, collab::ActionState::failed, "", std::string(kScriptedFailure)};
    if (status.state != collab::ActionState::running) open_.erase(it);
    return send(std::move(status));
  }

  Result<void> send(collab::Body body) {
    return with_context(manager_.send(std::move(body)), "answer the broker");
  }

  const ProvideOptions& options_;
  collab::CollaborationManager manager_;
  std::FILE* out_;
  std::map<std::string, bool> open_;  // admitted invocations, and whether each was cancelled
};

}  // namespace

std::string_view answer_name(ProvidedAnswer answer) {
  switch (answer) {
    case ProvidedAnswer::complete: return "complete";
    case ProvidedAnswer::fail: return "fail";
    case ProvidedAnswer::never: return "never";
  }
  // Reached only for a value outside the three enumerators.
  return "?";
}

std::optional<ProvidedAnswer> parse_answer(std::string_view name) {
  // An exact, case-sensitive match on the names answer_name gives; anything else yields nullopt.
  for (auto a : {ProvidedAnswer::complete, ProvidedAnswer::fail, ProvidedAnswer::never})
    if (answer_name(a) == name) return a;
  return std::nullopt;
}

actions::OperationDescriptor provided_descriptor(const ProvideOptions& options) {
  actions::OperationDescriptor d;
  d.resource_id = options.resource_id;
  d.action_id = options.action_id;
  d.resource_kind = "operation";
  d.resource_label = options.resource_id;
  d.action_label = options.label;
  return d;
}

Result<void> provide(const ProvideOptions& options, std::FILE* out) {
  // Installed before joining, so stop_requested in run can observe SIGINT and SIGTERM.
  catch_stop_signals();
  PELTO_TRY(auto manager, join_room(options.address, collab::Role::application, options.name),
            "join the room");
  log::info(kTarget, "providing an operation",
            {{"app", options.address.route.app},
             {"room", collab::room_text(options.address.route.room)},
             {"id", options.resource_id + "#" + options.action_id},
             {"answer", answer_name(options.answer)}});
  return Provider(options, std::move(manager), out).run();
}

}  // namespace pelto::room
