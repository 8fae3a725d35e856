#pragma once
// A model's plan for a request in the document, resolved step by step.
#include <expected>
#include <string_view>
#include <vector>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/plan/read.h"
#include "apps/agent/plan/step.h"

namespace pelto::agent::plan {

// Every step resolved with the whole request as its instruction, then a nothing-step carrying the
// plan's "then" when it has one. The first step that does not resolve fails the whole plan: the
// caller plans the request by keywords instead, giving the failure's debug form as the reason.
std::expected<std::vector<PlannedStep>, ResolveError> document_plan(const ReadPlan& plan,
                                                                    std::string_view request,
                                                                    const catalogue::Catalogue& catalogue);

}  // namespace pelto::agent::plan
