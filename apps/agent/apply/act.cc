/*
 * Performs one action on a replica through the door as the given actor, then hands whatever it
 * wrote to stamp_commit, which decides whether there is a change to publish.
 */
#include "apps/agent/apply/act.h"

namespace pelto::agent {

std::expected<ActOutcome, actions::DoorError> act_on_replica(Replica& replica, const crdt::ActorId& actor,
                                                             const ActRequest& request,
                                                             const actions::ActionRegistry& registry) {
  if (replica.doc.actor() != actor) replica.doc.set_actor(actor);
  // Taken before the door runs so that stamp_commit can still see a change the action committed on
  // its own.
  auto heads_before = replica.doc.heads();
  actions::LocalTransport transport;
  auto invoke = request.confirmed ? actions::door::invoke_json_confirmed : actions::door::invoke_json;
  auto outcome = invoke(replica.doc, request.resources, request.descriptor, request.arguments, actor.bytes,
                        registry, transport);
  if (!outcome) return std::unexpected(std::move(outcome.error()));
  // change stays empty until stamp_commit fills it; the transport's replications go out with the
  // outcome.
  ActOutcome acted{std::move(*outcome), std::nullopt, transport.take()};
  acted.change = stamp_commit(replica, request.message, request.descriptor.operation_id(), heads_before);
  return acted;
}

}  // namespace pelto::agent
