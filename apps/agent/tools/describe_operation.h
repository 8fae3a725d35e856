#pragma once
// The describe_operation rendering: one operation in full — what it does and to what, what its
// application says of it, whether it is available, its contract, its arguments, and the facts its
// resource states. Describing records nothing in the shown ids: only listings do.
#include <optional>
#include <string>
#include <string_view>

#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::tools {

// `operation`: the id exactly as given, or nothing when the model gave none (or not a text).
std::string describe_operation(const catalogue::Catalogue& catalogue,
                               std::optional<std::string_view> operation);

}  // namespace pelto::agent::tools
