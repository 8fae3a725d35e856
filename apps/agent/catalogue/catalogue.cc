/*
 * Builds the catalogue for each decision from the broker entries and, for document decisions, from
 * the local sources.
 */
#include "apps/agent/catalogue/catalogue.h"

#include <algorithm>

namespace pelto::agent::catalogue {
namespace {

bool same_operation(const actions::OperationDescriptor& a, const actions::OperationDescriptor& b) {
  return a.resource_id == b.resource_id && a.action_id == b.action_id;
}

}  // namespace

Catalogue document_catalogue(std::span<const collab::CatalogueEntry> broker_entries,
                             const LocalSources& local) {
  Catalogue catalogue{broker_offers(broker_entries, local.permissions), {}, {}};
  // The local offers are built apart so their resources and namespaces can be taken whole, while
  // their offers are filtered against those already listed.
  Catalogue here;
  add_local_offers(here, local);
  catalogue.resources = std::move(here.resources);
  catalogue.namespaces = std::move(here.namespaces);
  for (auto& offer : here.offers) {
    // The check runs against the growing list, so a local offer that repeats an earlier local
    // offer is dropped as well.
    bool repeated = std::ranges::any_of(catalogue.offers, [&](const Offer& listed) {
      return same_operation(listed.descriptor, offer.descriptor);
    });
    if (!repeated) catalogue.offers.push_back(std::move(offer));
  }
  return catalogue;
}

Catalogue task_catalogue(std::span<const collab::CatalogueEntry> broker_entries,
                         const ui::PermissionContext& permissions) {
  return Catalogue{broker_offers(broker_entries, permissions), {}, {}};
}

}  // namespace pelto::agent::catalogue
