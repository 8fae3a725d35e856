#pragma once
// Answers one discovery call of the model: the rendering of the named tool for its input, against
// the decision's catalogue. Listings record what they print in the shown ids. The input is taken as
// the model sent it: a member that is missing or not a text counts as not given.
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/tools/shown_ids.h"

namespace pelto::agent::tools {

std::string run_tool(std::string_view name, const nlohmann::ordered_json& input,
                     const catalogue::Catalogue& catalogue, ShownIds& shown);

}  // namespace pelto::agent::tools
