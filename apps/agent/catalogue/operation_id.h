#pragma once
// Operation ids: how planners, listings and plans name an offer. Computed, never stored:
//   local:  "{resource id}#{action id}"            ("word-processor.document#insert-table")
//   broker: "broker:{room}:{resource id}#{action id}" ("broker:7:files.entry:a1#open")
// Ids compare as exact byte strings; looking one up takes the first offer, in catalogue order,
// whose id is equal.
#include <string>
#include <string_view>

#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::catalogue {

inline constexpr std::string_view kBrokerIdPrefix = "broker:";

std::string operation_id(const Offer& offer);

// The id without a leading "broker:{room}:", i.e. "{resource id}#{action id}".
std::string_view local_operation_id(std::string_view id);

const Offer* find_offer(const Catalogue& catalogue, std::string_view id);

}  // namespace pelto::agent::catalogue
