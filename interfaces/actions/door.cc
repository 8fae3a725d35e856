/*
 * Implements the door that lists and runs a resource tree's actions. survey walks the tree in
 * pre-order and makes one OperationDescriptor per action. invoke looks the descriptor's ids up
 * again in the current tree, then checks confirmation, availability and encoder, binds and encodes
 * the arguments, and routes the payload. A device operation goes to the transport; a document
 * action goes to a registered executor, which runs inside a savepoint that is rolled back on
 * refusal, failure or exception. DoorError puts each door-specific Kind under a general Error
 * category, and LocalTransport queues replications until the caller drains them with take.
 */
#include "interfaces/actions/door.h"

#include <algorithm>
#include <exception>

#include <fmt/format.h>

#include "interfaces/base/log.h"

namespace pelto::actions {

// For resource "lamp" and action "toggle" this gives "lamp#toggle".
std::string OperationDescriptor::operation_id() const { return resource_id + "#" + action_id; }

Result<void> LocalTransport::replicate(Replication operation) {
  // Appends in call order and never reports failure.
  replicated_.push_back(std::move(operation));
  return {};
}

std::vector<Replication> LocalTransport::take() {
  std::vector<Replication> out;
  // Swapping leaves the queue empty, so a second take right after returns nothing and no
  // replication is handed out twice.
  out.swap(replicated_);
  return out;
}

DoorError DoorError::of(Kind kind, std::string text) {
  // Each door reason is put under a general Error category; Transport and Fault fall through to a
  // plain Error, though fault() and transport() build those kinds directly with the wrapped error
  // instead.
  switch (kind) {
    case Kind::Vanished: return DoorError(kind, Error::not_found(std::move(text)));
    case Kind::NeedsConfirmation:
    case Kind::Unavailable:
    case Kind::Refused: return DoorError(kind, Error::refused(std::move(text)));
    case Kind::Arguments:
    case Kind::Encoding: return DoorError(kind, Error::invalid_argument(std::move(text)));
    case Kind::NotPerformable:
    case Kind::NoExecutor:
    case Kind::UnknownType: return DoorError(kind, Error::unsupported(std::move(text)));
    case Kind::Transport:
    case Kind::Fault: break;
  }
  return DoorError(kind, Error(std::move(text)));
}

DoorError DoorError::fault(Error error) {
  // The original error stays underneath as its chain, with the door's sentence added on top.
  return DoorError(Kind::Fault, std::move(error).context("the document could not be changed"));
}

DoorError DoorError::transport(Error error) {
  return DoorError(Kind::Transport, std::move(error).context("the operation could not be handed on"));
}

namespace {

// Copies the resource's id, kind and label and every field of the action spec into a snapshot;
// invoke later reuses only the two ids from it.
OperationDescriptor describe(const Resource& r, const ActionSpec& a) {
  OperationDescriptor d;
  d.resource_id = r.id;
  d.action_id = a.id;
  d.resource_kind = r.kind;
  d.resource_label = r.label;
  d.action_label = a.label;
  d.description = a.description;
  d.input_summary = a.input_summary;
  d.availability = a.availability;
  d.confirmation = a.confirmation;
  d.execution = a.execution;
  d.result = a.result;
  d.reversible = a.reversible;
  d.retry = a.retry;
  d.risk = a.risk;
  d.permission = a.permission;
  d.parameters = a.parameters;
  d.note = a.note;
  d.content_input = a.content_input;
  d.contract = a.contract;
  return d;
}

// Iterative pre-order walk, so a deep tree from a hostile document cannot exhaust the stack.
template <class Visit>
bool walk(std::span<const Resource> roots, Visit&& visit) {
  std::vector<const Resource*> stack;
  // Roots are pushed in reverse so the first root is popped first; with roots A, B and child C
  // under A, the visit order is A, C, B.
  for (auto it = roots.rbegin(); it != roots.rend(); ++it) stack.push_back(&*it);
  while (!stack.empty()) {
    const Resource* r = stack.back();
    stack.pop_back();
    // A visitor returning true stops the walk at once, and walk then returns true.
    if (visit(*r)) return true;
    for (auto it = r->children.rbegin(); it != r->children.rend(); ++it) stack.push_back(&*it);
  }
  return false;
}

const ActionSpec* find_action(std::span<const Resource> resources, const OperationDescriptor& d) {
  const Resource* found = nullptr;
  walk(resources, [&](const Resource& r) {
    // The first resource with a matching id in pre-order wins, and the action is then looked for
    // only on that resource, never on later resources with the same id.
    if (r.id != d.resource_id) return false;
    found = &r;
    return true;
  });
  if (!found) return nullptr;
  for (const auto& a : found->actions) {
    if (a.id == d.action_id) return &a;
  }
  return nullptr;
}

DoorResult invoke(crdt::Document& document, std::span<const Resource> resources,
                  const OperationDescriptor& descriptor, const nlohmann::json& arguments,
                  std::span<const uint8_t> actor, const ActionRegistry& registry, ActionTransport& transport,
                  bool confirmed) {
  // All policy comes from the tree as it is now, not from the descriptor, so a stale descriptor
  // cannot skip a confirmation or availability rule added since the survey.
  const ActionSpec* declared = find_action(resources, descriptor);
  if (!declared) return std::unexpected(DoorError::vanished());
  // Confirmation is checked before availability, so an unconfirmed action that is also unavailable
  // reports NeedsConfirmation.
  if (declared->confirmation.required() && !confirmed) return std::unexpected(DoorError::needs_confirmation());
  if (declared->availability) {
    return std::unexpected(
        DoorError::of(DoorError::Kind::Unavailable,
                      fmt::format("that action is unavailable right now: {}", declared->availability->message)));
  }
  // Both a missing encoder and an empty callable count as not performable.
  if (!declared->encoder || !*declared->encoder) {
    return std::unexpected(
        DoorError::of(DoorError::Kind::NotPerformable, "that action cannot be performed from here"));
  }

  // Null arguments become an empty object; a non-null non-object goes to binding unchanged, and
  // the confirmation keys are erased only from objects.
  nlohmann::json object = arguments.is_null() ? nlohmann::json::object() : arguments;
  if (object.is_object()) {
    object.erase(std::string(kConfirmKey));
    object.erase(std::string(kConfirmationPhraseKey));
  }
  ActionArgs args;
  // A content-consuming action skips parameter binding entirely.
  if (declared->consumes_content()) {
    args = ActionArgs::unchecked(object);
  } else {
    auto bound = ActionArgs::bind_json(declared->parameters, object);
    if (!bound) return std::unexpected(DoorError::of(DoorError::Kind::Arguments, bound.error().display()));
    args = std::move(*bound);
  }

  Encoded encoded = (*declared->encoder)(args);
  if (!encoded) return std::unexpected(DoorError::of(DoorError::Kind::Encoding, encoded.error().display()));
  if (declared->contract) {
    // A declared contract can reject the encoder's operation type; that rejection is also reported
    // as Encoding.
    auto checked = resource::enforce_operation_type(declared->contract->operation_type, std::move(*encoded));
    if (!checked) return std::unexpected(DoorError::of(DoorError::Kind::Encoding, checked.error().display()));
    encoded = std::move(checked);
  }
  EncodedAction& action = *encoded;

  Outcome outcome;
  // Device operations are sent on before any executor lookup, and the document is left untouched.
  if (action.is_device_operation()) {
    Replication op{descriptor.resource_id, descriptor.action_id, action,
                   crdt::Bytes(actor.begin(), actor.end())};
    auto sent = transport.replicate(std::move(op));
    if (!sent) {
      return std::unexpected(DoorError::transport(std::move(sent.error())));
    }
    outcome.replicated = true;
    return outcome;
  }
  if (!action.is_document_action()) {
    return std::unexpected(DoorError::of(
        DoorError::Kind::UnknownType,
        fmt::format("`{}` is neither a document action nor a device operation", action.operation_type)));
  }
  const Executor* executor = registry.find(action.operation_type);
  if (!executor) {
    return std::unexpected(DoorError::of(DoorError::Kind::NoExecutor,
                                         fmt::format("nothing here can apply `{}`", action.operation_type)));
  }

  // Both counters are taken before the executor runs, so changed_document can later tell whether
  // it wrote or committed anything.
  const size_t pending_before = document.pending_ops();
  const size_t changes_before = document.change_count();
  // The actor is switched only when nothing is pending, so an open change is never split between
  // two actors; an equal actor is left as is.
  if (pending_before == 0 && !actor.empty() &&
      !std::equal(actor.begin(), actor.end(), document.actor().bytes.begin(), document.actor().bytes.end())) {
    document.set_actor(crdt::ActorId{crdt::Bytes(actor.begin(), actor.end())});
  }
  ExecutionRequest request{action.operation_type, action.payload, actor, descriptor.resource_id,
                           descriptor.action_id};
  // Whole or nothing, whoever holds the pending change: what a refused, failed or throwing executor
  // wrote is dropped, and the writes pending before the call stay.
  const crdt::Savepoint before = document.savepoint();
  auto undo = [&] {
    if (auto undone = document.rollback_to(before); !undone)
      log::warn("actions", "a failed action's writes could not be dropped",
                {{"operation", descriptor.operation_id()}, {"reason", undone.error().display()}});
  };
  // Every path that reads this placeholder first overwrites it with the executor's answer or
  // returns.
  Result<ExecutorAnswer> answer = fail("no answer");
  try {
    answer = (*executor)(document, request);
  } catch (const std::exception& e) {
    undo();
    return std::unexpected(DoorError::fault(Error(e.what())));
  } catch (...) {
    undo();
    throw;
  }
  if (!answer) {
    undo();
    return std::unexpected(DoorError::fault(std::move(answer.error())));
  }
  // A refusal comes back as a successful answer with a reason, yet its writes are dropped just
  // like a failure's.
  if (answer->refusal) {
    undo();
    return std::unexpected(DoorError::of(DoorError::Kind::Refused, *answer->refusal));
  }
  outcome.resources = std::move(answer->resources);
  outcome.content = std::move(answer->content);
  // Either a moved pending-op count or a moved change count marks the document as changed.
  outcome.changed_document =
      document.pending_ops() != pending_before || document.change_count() != changes_before;
  return outcome;
}

}  // namespace

namespace door {

std::vector<OperationDescriptor> survey(std::span<const Resource> resources) {
  std::vector<OperationDescriptor> out;
  walk(resources, [&](const Resource& r) {
    for (const auto& a : r.actions) out.push_back(describe(r, a));
    // Returning false keeps the walk going over the whole tree.
    return false;
  });
  return out;
}

std::vector<OperationDescriptor> survey(const Resource& root) {
  // Treats the single root as a one-element span.
  return survey(std::span<const Resource>(&root, 1));
}

DoorResult invoke_json(crdt::Document& document, std::span<const Resource> resources,
                       const OperationDescriptor& descriptor, const nlohmann::json& arguments,
                       std::span<const uint8_t> actor, const ActionRegistry& registry,
                       ActionTransport& transport) {
  return invoke(document, resources, descriptor, arguments, actor, registry, transport, false);
}

DoorResult invoke_json_confirmed(crdt::Document& document, std::span<const Resource> resources,
                                 const OperationDescriptor& descriptor, const nlohmann::json& arguments,
                                 std::span<const uint8_t> actor, const ActionRegistry& registry,
                                 ActionTransport& transport) {
  // Differs from invoke_json only in passing confirmed as true, which lets actions whose
  // confirmation policy is required through.
  return invoke(document, resources, descriptor, arguments, actor, registry, transport, true);
}

}  // namespace door
}  // namespace pelto::actions
