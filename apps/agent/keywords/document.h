#pragma once
// A document request planned by keywords: one step per clause, in clause order, even when every
// clause misses. A clause that names an operation passes through step resolution like any plan; a
// clause that names a recipe becomes that recipe; a miss becomes a nothing step that answers the
// person who wrote it.
#include <string_view>
#include <vector>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/plan/step.h"

namespace pelto::agent::keywords {

std::vector<plan::PlannedStep> plan_document_request(std::string_view request,
                                                     const catalogue::Catalogue& catalogue);

}  // namespace pelto::agent::keywords
