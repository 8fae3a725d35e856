/*
 * Builds catalogue offers by hand for the planning tests. `offer` fills a descriptor with a fixed
 * resource kind and label, takes the application from the resource's text before its first '.',
 * and defaults to local origin. with_confirmation and consuming return a modified copy of an
 * offer, and catalogue_of wraps a list of offers as a catalogue.
 */
#pragma once
// Small catalogues built by hand for the planning tests.
#include <string>
#include <utility>
#include <vector>

#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::plan::testing {

inline catalogue::Offer offer(std::string resource, std::string action, std::string label,
                              std::vector<actions::ActionParam> parameters = {},
                              catalogue::Origin origin = catalogue::Origin::local()) {
  // "files.entry" gives "files". A resource without '.' keeps its whole text, because substr up to
  // npos takes everything.
  catalogue::Offer o{origin, resource.substr(0, resource.find('.')), {}};
  o.descriptor.resource_id = std::move(resource);
  o.descriptor.action_id = std::move(action);
  o.descriptor.resource_kind = "files.entry";
  o.descriptor.resource_label = "Entry";
  o.descriptor.action_label = std::move(label);
  o.descriptor.parameters = std::move(parameters);
  return o;
}

inline catalogue::Offer with_confirmation(catalogue::Offer o, actions::Confirmation confirmation) {
  o.descriptor.confirmation = std::move(confirmation);
  return o;
}

inline catalogue::Offer consuming(catalogue::Offer o) {
  // In these tests, offers built this way resolve with consumes_content set, which skips argument
  // binding.
  o.descriptor.content_input = actions::ContentInput{true, "The content to open it onto"};
  return o;
}

inline catalogue::Catalogue catalogue_of(std::vector<catalogue::Offer> offers) {
  catalogue::Catalogue c;
  c.offers = std::move(offers);
  return c;
}

// Required by default; the missing-title refusal in the document tests relies on this.
inline actions::ActionParam text_param(std::string name, bool required = true) {
  return actions::ActionParam::text(std::move(name), "what to use", required);
}

}  // namespace pelto::agent::plan::testing
