#pragma once
// Small hand-built catalogues: offers with just the texts the keyword planner reads.
#include <string>
#include <vector>

#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::keywords::testing {

struct OfferShape {
  std::string action_label;
  std::string resource_label = "Thing";
  std::string resource_kind = "test.thing";
  std::vector<actions::ActionParam> parameters = {};
};

// A local offer of application "test"; its action id is the label with blanks as "-".
inline catalogue::Offer offer(OfferShape shape) {
  catalogue::Offer o{catalogue::Origin::local(), "test", {}};
  auto& d = o.descriptor;
  d.resource_id = "test.thing";
  d.action_id = shape.action_label;
  for (char& c : d.action_id)
    if (c == ' ') c = '-';
  d.resource_kind = std::move(shape.resource_kind);
  d.resource_label = std::move(shape.resource_label);
  d.action_label = std::move(shape.action_label);
  d.parameters = std::move(shape.parameters);
  return o;
}

inline actions::ActionParam text_param(std::string name) {
  return actions::ActionParam::text(std::move(name), "the words", true);
}

inline catalogue::Offer consuming(catalogue::Offer o) {
  o.descriptor.content_input = actions::ContentInput{true, "The content"};
  o.descriptor.parameters = {text_param("value")};
  return o;
}

inline catalogue::Catalogue catalogue_of(std::vector<catalogue::Offer> offers) {
  return {std::move(offers), {}, {}};
}

}  // namespace pelto::agent::keywords::testing
