#pragma once
// The list_operations rendering: the operations that pass every given filter, in catalogue order,
// grouped under a header whenever the resource changes, at most 60 of them, each recorded in the
// shown ids as it is printed. Offered recipes come first (recipe_offers.h).
#include <cstddef>
#include <optional>
#include <string>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/tools/shown_ids.h"

namespace pelto::agent::tools {

// The most operations one listing prints.
inline constexpr size_t kListingCap = 60;

// Absent filters are not applied. Application, resource and kind compare exactly; every
// whitespace-separated word of the search must occur in the operation's own words, ignoring case.
struct OperationFilters {
  std::optional<std::string> application;
  std::optional<std::string> resource;
  std::optional<std::string> kind;
  std::optional<std::string> search;
};

// The filters as the model gave them: each trimmed, and left out when empty; the search lower-cased.
OperationFilters given_filters(std::optional<std::string_view> application,
                               std::optional<std::string_view> resource, std::optional<std::string_view> kind,
                               std::optional<std::string_view> search);

std::string list_operations(const catalogue::Catalogue& catalogue, const OperationFilters& filters,
                            ShownIds& shown);

}  // namespace pelto::agent::tools
