#pragma once
// Operation ids: how planners, listings and plans name an offer. Computed, never stored:
//   local:  "{resource id}#{action id}"            ("word-processor.document#insert-table")
//   broker: "broker:{room}:{resource id}#{action id}" ("broker:7:files.entry:a1#open")
// Ids compare as exact byte strings; looking one up takes the first offer, in catalogue order,
// whose id is equal.
#include <cstdint>
#include <string>
#include <string_view>

#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::catalogue {

inline constexpr std::string_view kBrokerIdPrefix = "broker:";

std::string operation_id(const Offer& offer);
// The id of an operation published through the broker by room `room`.
std::string broker_operation_id(uint64_t room, std::string_view resource_id, std::string_view action_id);

// The id without a leading "broker:{room}:", i.e. "{resource id}#{action id}".
std::string_view local_operation_id(std::string_view id);

const Offer* find_offer(const Catalogue& catalogue, std::string_view id);

}  // namespace pelto::agent::catalogue
