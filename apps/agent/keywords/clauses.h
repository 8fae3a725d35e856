#pragma once
// A request as clauses: "add a row, and then delete the image" asks for two things, one after the
// other. Separators split only outside quoted text, so a quoted title keeps its ", and then ".
#include <string>
#include <string_view>
#include <vector>

namespace pelto::agent::keywords {

// Tried in this order at each position; ASCII letters compare case-insensitively.
inline constexpr std::string_view kClauseSeparators[] = {", and then ", " and then ", ", then ",
                                                         " then ",      ", and ",     " and "};

// The clauses of the request in order, each trimmed, empty ones dropped.
std::vector<std::string> split_clauses(std::string_view request);

}  // namespace pelto::agent::keywords
