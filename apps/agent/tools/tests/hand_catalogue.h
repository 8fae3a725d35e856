#pragma once
// Catalogues built by hand for the renderings' tests.
#include <string>

#include "apps/agent/apply/app_table.h"
#include "apps/agent/catalogue/app_offers.h"
#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::tools::testing {

// A local offer of `application` with a plain descriptor: available, no note, no parameters.
inline catalogue::Offer offer(std::string application, std::string resource_id, std::string action_id,
                              std::string action_label, std::string resource_kind = "files.entry",
                              std::string resource_label = "A file") {
  catalogue::Offer offer{catalogue::Origin::local(), std::move(application), {}};
  auto& d = offer.descriptor;
  d.resource_id = std::move(resource_id);
  d.action_id = std::move(action_id);
  d.action_label = std::move(action_label);
  d.resource_kind = std::move(resource_kind);
  d.resource_label = std::move(resource_label);
  return offer;
}

// The opener of the application table's row with this namespace.
inline catalogue::Offer opener(std::string_view ns, bool room_denotes_content = false) {
  for (const auto& app : app_table())
    if (app.ns == ns) return catalogue::application_offer(app, room_denotes_content);
  ADD_FAILURE() << "no table application " << ns;
  return {};
}

}  // namespace pelto::agent::tools::testing
