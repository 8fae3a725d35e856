#pragma once
// The list_applications rendering: one line per application the room knows of (the applications
// of the offers, those present in the room and the three of the table), in byte order, saying
// whether it is open, how many operations it exports and how to open it. Records each opener it
// names in the shown ids.
#include <string>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/tools/shown_ids.h"

namespace pelto::agent::tools {

std::string list_applications(const catalogue::Catalogue& catalogue, ShownIds& shown);

}  // namespace pelto::agent::tools
