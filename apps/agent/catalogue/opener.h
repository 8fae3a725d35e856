#pragma once
// Openers: the offer that opens an application, the step that puts its own operations on the list.
// An offer opens application A (not empty) when its action is "open" and its resource is
// "app.{A}" or "{A}.app".
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::catalogue {

inline constexpr std::string_view kOpenAction = "open";

// The application a descriptor, or a resource and action, opens; nothing when it is no opener.
std::optional<std::string_view> opened_application(const actions::OperationDescriptor& descriptor);
std::optional<std::string_view> opened_application(std::string_view resource_id, std::string_view action_id);
bool is_opener_of(const Offer& offer, std::string_view application);

// The first opener of the application, in catalogue order.
const Offer* find_opener(const Catalogue& catalogue, std::string_view application);

// The namespaces the catalogue mentions: the application of every offer and every application
// with a surface in the room, without repeats, sorted by byte order.
std::vector<std::string> mentioned_namespaces(const Catalogue& catalogue);

}  // namespace pelto::agent::catalogue
