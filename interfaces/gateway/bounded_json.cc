/*
 * Parses untrusted JSON text only after a cheap scan has shown that its nesting stays within a
 * limit, so the recursive parser and any later walk never see deeper values. Every failure yields
 * an empty optional rather than an exception.
 */
#include "interfaces/gateway/bounded_json.h"

namespace pelto::gateway {
namespace {

// The deepest nesting of arrays and objects, counted outside strings; stops counting past the limit.
bool nesting_within(std::string_view text, size_t max_depth) {
  size_t depth = 0;
  bool in_string = false;
  bool escaped = false;
  // A backslash inside a string skips the next character, so an escaped quote does not end the
  // string and brackets inside strings are never counted.
  for (char c : text) {
    if (in_string) {
      if (escaped) {
        escaped = false;
      } else if (c == '\\') {
        escaped = true;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return false;
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return true;
}

}  // namespace

std::optional<nlohmann::ordered_json> parse_bounded_json(std::string_view text, size_t max_depth) {
  if (!nesting_within(text, max_depth)) return std::nullopt;
  auto value = nlohmann::ordered_json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (value.is_discarded()) return std::nullopt;
  return value;
}

}  // namespace pelto::gateway
