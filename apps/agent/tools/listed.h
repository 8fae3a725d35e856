#pragma once
// What list_operations reads of one listable operation: a catalogue offer, or an offered recipe.
// Views into the catalogue and the recipe table; valid while the catalogue is.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::tools {

struct Listed {
  std::string id;
  std::string_view application;
  std::string_view resource_id;
  std::string_view resource_label;
  std::string_view resource_kind;
  std::string_view action_label;
  std::string_view note;                                // empty when there is none
  std::optional<std::string_view> unavailable_message;  // present: currently unavailable
  bool consumes_content = false;
  size_t parameters = 0;
};

// The offered recipes (see recipe_offers.h), then the catalogue's offers, in catalogue order.
std::vector<Listed> listable_operations(const catalogue::Catalogue& catalogue);

}  // namespace pelto::agent::tools
