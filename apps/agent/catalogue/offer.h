#pragma once
// The catalogue: everything the agent may do in a room, as an ordered list of offers. Each offer
// pairs one surveyed operation with the application that publishes it and says where it runs: on
// a replica the agent holds (local) or at another participant, through the broker (with the
// broker's number for the provider room).
//
// A document decision's catalogue also carries what only the discovery tools read: the resource
// records of every resource in the trees of the surfaces present (tree order), and the namespaces
// of the applications that have a surface in the room. A task run's catalogue carries neither.
// Every decision builds its catalogue afresh; nothing in it refers back to a replica.
//
// Assembling: catalogue.h (local_offers.h, broker_offers.h, app_offers.h); ids and lookup:
// operation_id.h; openers and namespaces: opener.h; who may do what: permission.h. The action
// context a task run carries is actions::ActionContext (interfaces/actions/context.h).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/actions/door.h"

namespace pelto::agent::catalogue {

// Where an offered operation runs. A broker offer carries the provider's room number.
struct Origin {
  std::optional<uint64_t> broker_room;  // nothing: local

  static Origin local() { return {}; }
  static Origin broker(uint64_t room) { return {room}; }
  bool is_local() const { return !broker_room; }
  friend bool operator==(const Origin&, const Origin&) = default;
};

struct Offer {
  Origin origin;
  std::string application;  // the publishing application's namespace ("word-processor")
  actions::OperationDescriptor descriptor;
};

// One resource of a surface's tree, as the discovery tools describe it.
struct ResourceRecord {
  std::string id;
  std::string label;
  std::vector<std::string> facts;
  friend bool operator==(const ResourceRecord&, const ResourceRecord&) = default;
};

struct Catalogue {
  std::vector<Offer> offers;
  std::vector<ResourceRecord> resources;  // document decisions only
  std::vector<std::string> namespaces;    // document decisions only: applications with a surface here
};

// The first resource record with the id, or nothing.
const ResourceRecord* find_resource(const Catalogue& catalogue, std::string_view id);

}  // namespace pelto::agent::catalogue
