/*
 * Builds and reads the operation ids that name offers. A local offer uses its descriptor's own id,
 * and a broker offer puts "broker:" and its decimal room in front of it. local_operation_id strips
 * that prefix only when at least one digit and then a colon follow it. find_offer scans the offers
 * in order and compares ids that it computes on each call.
 */
#include "apps/agent/catalogue/operation_id.h"

#include <fmt/format.h>

namespace pelto::agent::catalogue {

std::string operation_id(const Offer& offer) {
  const auto& d = offer.descriptor;
  if (offer.origin.is_local()) return d.operation_id();
  return broker_operation_id(*offer.origin.broker_room, d.resource_id, d.action_id);
}

std::string broker_operation_id(uint64_t room, std::string_view resource_id, std::string_view action_id) {
  return fmt::format("{}{}:{}#{}", kBrokerIdPrefix, room, resource_id, action_id);
}

std::string_view local_operation_id(std::string_view id) {
  if (!id.starts_with(kBrokerIdPrefix)) return id;
  std::string_view rest = id.substr(kBrokerIdPrefix.size());
  size_t digits = rest.find_first_not_of("0123456789");
  // For example, "broker:x7:..." gives digits == 0 and "broker:7" gives npos, so both come back
  // unchanged. Only "broker:7:files.entry:a1#open" loses its prefix.
  if (digits == 0 || digits == std::string_view::npos || rest[digits] != ':') return id;
  return rest.substr(digits + 1);
}

const Offer* find_offer(const Catalogue& catalogue, std::string_view id) {
  for (const auto& offer : catalogue.offers)
    if (operation_id(offer) == id) return &offer;
  return nullptr;
}

}  // namespace pelto::agent::catalogue
