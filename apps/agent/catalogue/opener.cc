/*
 * Recognises opener offers by their action and by a resource id of the form "app.{A}" or
 * "{A}.app", and lists the namespaces a catalogue mentions.
 */
#include "apps/agent/catalogue/opener.h"

#include <set>

#include "apps/agent/catalogue/app_offers.h"

namespace pelto::agent::catalogue {
namespace {
constexpr std::string_view kAppResourcePrefix = "app.";
}

std::optional<std::string_view> opened_application(const actions::OperationDescriptor& descriptor) {
  // The returned view points into the descriptor's resource id, so it must not outlive the
  // descriptor.
  return opened_application(descriptor.resource_id, descriptor.action_id);
}

std::optional<std::string_view> opened_application(std::string_view id, std::string_view action_id) {
  if (action_id != kOpenAction) return std::nullopt;
  // The strict size checks reject the bare affixes, so "app." and ".app" open nothing, while
  // "app.photos" and "photos.app" both give "photos". The prefix form is tried first, so
  // "app.x.app" gives "x.app".
  if (id.size() > kAppResourcePrefix.size() && id.starts_with(kAppResourcePrefix))
    return id.substr(kAppResourcePrefix.size());
  if (id.size() > kAppResourceSuffix.size() && id.ends_with(kAppResourceSuffix))
    return id.substr(0, id.size() - kAppResourceSuffix.size());
  return std::nullopt;
}

bool is_opener_of(const Offer& offer, std::string_view application) {
  if (application.empty() || offer.descriptor.action_id != kOpenAction) return false;
  const std::string& id = offer.descriptor.resource_id;
  std::string app(application);
  return id == std::string(kAppResourcePrefix) + app || id == app + std::string(kAppResourceSuffix);
}

const Offer* find_opener(const Catalogue& catalogue, std::string_view application) {
  for (const auto& offer : catalogue.offers)
    if (is_opener_of(offer, application)) return &offer;
  return nullptr;
}

std::vector<std::string> mentioned_namespaces(const Catalogue& catalogue) {
  // The std::set removes repeats and orders the names by byte comparison.
  std::set<std::string> names(catalogue.namespaces.begin(), catalogue.namespaces.end());
  for (const auto& offer : catalogue.offers) names.insert(offer.application);
  return {names.begin(), names.end()};
}

}  // namespace pelto::agent::catalogue
