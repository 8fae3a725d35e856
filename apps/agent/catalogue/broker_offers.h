#pragma once
// Broker offers: the operations other participants publish, read from the broker's catalogue in
// its order. Everything in an entry comes from a peer, so an entry is kept only when
//   - its room text is a decimal number (an optional leading "+", digits only, fitting 64 bits), or
//     names the workspace's provider room (room 0);
//   - its descriptor reads, and names the same resource and action as the entry (the broker routes
//     by the entry's, so a descriptor of another operation would describe what does not run);
//   - the agent's permissions admit it.
// The application is the namespace that ends the entry's application id ("so.pelto.photos" gives
// "photos").
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "apps/agent/catalogue/offer.h"
#include "interfaces/collab/messages.h"
#include "interfaces/ui/permission.h"

namespace pelto::agent::catalogue {

// The room number a catalogue entry's room text names, or nothing when it names none.
std::optional<uint64_t> broker_room(std::string_view room_text);

std::vector<Offer> broker_offers(std::span<const collab::CatalogueEntry> entries,
                                 const ui::PermissionContext& permissions);

}  // namespace pelto::agent::catalogue
