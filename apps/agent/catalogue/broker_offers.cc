/*
 * Turns broker catalogue entries into offers, keeping an entry only when its room text parses to a
 * room number, its JSON descriptor reads and names the entry's own resource and action, and the
 * permissions admit it. Entries failing either of the first two checks are logged at debug level
 * and skipped; permission refusals are skipped silently.
 */
#include "apps/agent/catalogue/broker_offers.h"

#include <charconv>

#include "apps/agent/catalogue/log_target.h"
#include "apps/agent/catalogue/permission.h"
#include "interfaces/actions/descriptor_json.h"
#include "interfaces/actions/remote.h"
#include "interfaces/base/log.h"

namespace pelto::agent::catalogue {
namespace {

// Takes the text after the last dot, or the whole id when it has no dot, so "photos" stays
// "photos".
std::string_view namespace_of(std::string_view app) {
  auto dot = app.rfind('.');
  return dot == std::string_view::npos ? app : app.substr(dot + 1);
}

}  // namespace

std::optional<uint64_t> broker_room(std::string_view room_text) {
  std::string_view digits = room_text;
  if (digits.starts_with('+')) digits.remove_prefix(1);
  bool decimal = !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
  if (decimal) {
    uint64_t room = 0;
    // Text of digits only can still overflow: "18446744073709551616" makes from_chars report an
    // error and gives nothing, while "+0042" gives 42.
    auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), room);
    if (error != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
    return room;
  }
  // The workspace check sees the original text, leading "+" included. A lone "+" also reaches it,
  // because its digit part is empty.
  if (actions::remote::workspace_provider_room(room_text)) return 0;
  return std::nullopt;
}

std::vector<Offer> broker_offers(std::span<const collab::CatalogueEntry> entries,
                                 const ui::PermissionContext& permissions) {
  std::vector<Offer> offers;
  for (const auto& entry : entries) {
    auto room = broker_room(entry.provider_room);
    if (!room) {
      log::debug(kLogTarget, "left out a published operation: its room names no room",
                 {{"room", entry.provider_room}, {"id", entry.resource_id + "#" + entry.action_id}});
      continue;
    }
    auto descriptor = actions::descriptor_from_json_text(entry.descriptor_json);
    if (!descriptor || descriptor->resource_id != entry.resource_id ||
        descriptor->action_id != entry.action_id) {
      log::debug(kLogTarget, "left out a published operation: its descriptor does not describe it",
                 {{"id", entry.resource_id + "#" + entry.action_id},
                  {"reason", descriptor ? std::string("another operation") : descriptor.error().display()}});
      continue;
    }
    if (!admitted(permissions, *descriptor)) continue;
    offers.push_back({Origin::broker(*room), std::string(namespace_of(entry.app)), std::move(*descriptor)});
  }
  return offers;
}

}  // namespace pelto::agent::catalogue
