#include "apps/agent/catalogue/operation_id.h"

#include <fmt/format.h>

namespace pelto::agent::catalogue {

std::string operation_id(const Offer& offer) {
  std::string local = offer.descriptor.operation_id();
  if (offer.origin.is_local()) return local;
  return fmt::format("{}{}:{}", kBrokerIdPrefix, *offer.origin.broker_room, local);
}

std::string_view local_operation_id(std::string_view id) {
  if (!id.starts_with(kBrokerIdPrefix)) return id;
  std::string_view rest = id.substr(kBrokerIdPrefix.size());
  size_t digits = rest.find_first_not_of("0123456789");
  if (digits == 0 || digits == std::string_view::npos || rest[digits] != ':') return id;
  return rest.substr(digits + 1);
}

const Offer* find_offer(const Catalogue& catalogue, std::string_view id) {
  for (const auto& offer : catalogue.offers)
    if (operation_id(offer) == id) return &offer;
  return nullptr;
}

}  // namespace pelto::agent::catalogue
