#pragma once
// Parsing JSON text from a model service, which is not trusted: syntax errors and nesting deeper
// than the limit yield nothing, so no later walk over the value can recurse without bound.
#include <cstddef>
#include <optional>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelto::gateway {

inline constexpr size_t kMaxAnswerDepth = 64;

std::optional<nlohmann::ordered_json> parse_bounded_json(std::string_view text,
                                                         size_t max_depth = kMaxAnswerDepth);

}  // namespace pelto::gateway
