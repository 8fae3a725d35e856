#pragma once
// The catalogues the planners choose from, built afresh for every decision.
//
// A document decision: the broker offers, then the local offers, leaving out any local offer whose
// resource and action both equal those of an offer already listed (the first one stands). A task
// run: the broker offers alone, with no resource records or namespaces.
#include <span>

#include "apps/agent/catalogue/broker_offers.h"
#include "apps/agent/catalogue/local_offers.h"
#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::catalogue {

Catalogue document_catalogue(std::span<const collab::CatalogueEntry> broker_entries,
                             const LocalSources& local);
Catalogue task_catalogue(std::span<const collab::CatalogueEntry> broker_entries,
                         const ui::PermissionContext& permissions);

}  // namespace pelto::agent::catalogue
