/*
 * Builds the opener offer for one application. It makes a one-resource tree with a single declared
 * "open" action and surveys it through the door, so the offer carries the same kind of descriptor
 * that surface operations do.
 */
#include "apps/agent/catalogue/app_offers.h"

#include "apps/agent/catalogue/opener.h"

namespace pelto::agent::catalogue {
namespace {
// Content binding fills this member with the content the room denotes.
constexpr std::string_view kContentParam = "value";
}  // namespace

Offer application_offer(const AppEntry& app, bool room_denotes_content) {
  std::string spoken(app.spoken_name);
  auto declared = actions::ActionSpec(std::string(kOpenAction), std::string(kOpenLabelPrefix) + spoken)
                  .with_note(spoken + std::string(kNotOpenNote));
  if (room_denotes_content) {
    declared = declared.with_param(actions::ActionParam::of(std::string(kContentParam), actions::ParamType::Resource,
                                                    std::string(kOpenOntoContent), false))
               .with_content_input(std::string(kOpenOntoContent));
  }
  // For namespace "photos" and spoken name "Photos", this gives resource id "photos.app" and
  // action "open" labelled "open Photos".
  auto resource = actions::Resource(std::string(app.ns) + std::string(kAppResourceSuffix),
                                    std::string(kAppResourceKind), spoken)
                      .with_action(std::move(declared));
  // The resource declares exactly one action, so the first surveyed descriptor is the opener.
  return Offer{Origin::local(), std::string(app.ns), std::move(actions::door::survey(resource).front())};
}

}  // namespace pelto::agent::catalogue
