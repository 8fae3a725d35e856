#pragma once
// What the words of a request can supply as arguments: its one quoted phrase, for an operation
// whose single parameter is a text or a secret.

#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "interfaces/actions/door.h"

namespace pelto::agent::plan {

// The text between straight double quotes (only when the text holds an even number of them, pair
// by pair) and between each left curly quote and the next right one, each piece trimmed, empty
// pieces dropped. There is a phrase only when exactly one piece remains.
std::optional<std::string> quoted_phrase(std::string_view text);

// {"<parameter>": "<phrase>"} when the operation has exactly one parameter, of type text or secret,
// and the text has a quoted phrase; otherwise nothing.
std::optional<nlohmann::json> arguments_from_words(const actions::OperationDescriptor& descriptor,
                                                   std::string_view text);

}  // namespace pelto::agent::plan
