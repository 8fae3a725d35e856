/*
 * Linear lookup over the resource records; the returned pointer stays valid only while the
 * catalogue's resources are unchanged.
 */
#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::catalogue {

const ResourceRecord* find_resource(const Catalogue& catalogue, std::string_view id) {
  for (const auto& record : catalogue.resources)
    if (record.id == id) return &record;
  return nullptr;
}

}  // namespace pelto::agent::catalogue
