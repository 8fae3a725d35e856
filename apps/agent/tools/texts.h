#pragma once
// Replies the discovery tools share.
#include <string_view>

namespace pelto::agent::tools {

inline constexpr std::string_view kNothingMatches = "Nothing matches {}.";
inline constexpr std::string_view kNoSuchTool = "There is no tool called {}.";

}  // namespace pelto::agent::tools
