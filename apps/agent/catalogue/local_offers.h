#pragma once
// The local part of a document decision's catalogue: what the surfaces of the applications held in
// the room offer, then the openers of the applications that have nothing here.
#include <vector>

#include "apps/agent/apply/replica.h"
#include "apps/agent/catalogue/offer.h"
#include "interfaces/actions/context.h"
#include "interfaces/docmodel/blobstore.h"
#include "interfaces/ui/permission.h"

namespace pelto::agent::catalogue {

// What local offers are assembled from. The replicas come in the order they are held (the addressed
// document first); those whose application has no surface contribute nothing.
struct LocalSources {
  std::vector<const Replica*> replicas;
  const actions::ActionContext& context;
  const blobstore::Store& store;
  const ui::PermissionContext& permissions;
};

// The held replicas, the addressed document first.
std::vector<const Replica*> held_replicas(const std::optional<Replica>& document,
                                          const std::vector<Replica>& others);

// For each surface present, in replica order, its admitted operations in survey order; then the
// admitted application offers in table order. Fills the catalogue's resource records and
// namespaces and appends to its offers.
void add_local_offers(Catalogue& catalogue, const LocalSources& sources);

}  // namespace pelto::agent::catalogue
