#pragma once
#include <string_view>

namespace pelto::agent::catalogue {
// The log target of everything about the action catalogue.
inline constexpr std::string_view kLogTarget = "agent::catalogue";
}  // namespace pelto::agent::catalogue
