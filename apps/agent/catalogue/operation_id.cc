#include "apps/agent/catalogue/operation_id.h"

#include <fmt/format.h>

namespace pelto::agent::catalogue {

std::string operation_id(const Offer& offer) {
  std::string local = offer.descriptor.operation_id();
  if (offer.origin.is_local()) return local;
  return fmt::format("{}{}:{}", kBrokerIdPrefix, *offer.origin.broker_room, local);
}

const Offer* find_offer(const Catalogue& catalogue, std::string_view id) {
  for (const auto& offer : catalogue.offers)
    if (operation_id(offer) == id) return &offer;
  return nullptr;
}

}  // namespace pelto::agent::catalogue
