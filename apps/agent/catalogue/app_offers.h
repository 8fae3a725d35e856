#pragma once
// Application offers: for every application of the table that has no resources in the room, one
// local offer that opens it. When some surface reports content the room already denotes, the
// opener takes that content as its input (it consumes what the previous step produced).
#include <string_view>

#include "apps/agent/apply/app_table.h"
#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::catalogue {

inline constexpr std::string_view kAppResourceSuffix = ".app";
inline constexpr std::string_view kAppResourceKind = "applications.app";
inline constexpr std::string_view kOpenLabelPrefix = "open ";
inline constexpr std::string_view kNotOpenNote =
    " is not open in this room, so none of what it can do is here to be named yet. Opening it is what "
    "puts its own operations on this list.";
inline constexpr std::string_view kOpenOntoContent = "The content to open it onto";

// The offer that opens the application: resource "{namespace}.app" of kind "applications.app"
// labelled with its spoken name, action "open" labelled "open {spoken name}", with a note saying
// it is not open here.
Offer application_offer(const AppEntry& app, bool room_denotes_content);

}  // namespace pelto::agent::catalogue
