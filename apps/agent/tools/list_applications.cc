/*
 * Writes one line per application namespace. known_namespaces merges the namespaces the catalogue
 * mentions with every app-table entry into a sorted, deduplicated set. For each namespace,
 * append_application counts its exported operations, decides whether it is open, and, if it has
 * its own opener, names that opener's id and records it in `shown`, so a plan may name the opener
 * without a listing.
 */
#include "apps/agent/tools/list_applications.h"

#include <algorithm>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "apps/agent/apply/app_table.h"
#include "apps/agent/catalogue/app_offers.h"
#include "apps/agent/catalogue/opener.h"
#include "apps/agent/catalogue/operation_id.h"
#include "apps/agent/tools/tool_names.h"

namespace pelto::agent::tools {
namespace {

constexpr std::string_view kOpen = " — open";
constexpr std::string_view kNotOpen = " — not open";
constexpr std::string_view kAskForThem = "; ask `{}` with application=\"{}\" for them";
constexpr std::string_view kOpenButEmpty =
    ". Nothing is open in it, so none of what it can do is here to be named yet";
constexpr std::string_view kNotOpenYet = ". None of what it can do is here to be named yet";
constexpr std::string_view kOpeningIt = " — opening it is what puts its operations on the list: `{}`";
constexpr std::string_view kOpensOntoContent =
    ", which opens onto the content this room already denotes. Leave its argument null: that content is "
    "filled in from what is here";
constexpr std::string_view kNoOpening = ", and there is no opening it from here";

// std::set removes duplicates and orders the names, which fixes the line order.
std::set<std::string> known_namespaces(const catalogue::Catalogue& catalogue) {
  auto mentioned = catalogue::mentioned_namespaces(catalogue);
  std::set<std::string> names(mentioned.begin(), mentioned.end());
  for (const auto& app : app_table()) names.emplace(app.ns);
  return names;
}

// Falls back to the namespace itself when the app table has no entry for it.
std::string_view display_name(std::string_view ns) {
  for (const auto& app : app_table())
    if (app.ns == ns) return app.spoken_name;
  return ns;
}

// The first offer of the application that opens it.
const catalogue::Offer* own_opener(const catalogue::Catalogue& catalogue, std::string_view ns) {
  // Searches in catalogue order and returns the first opener. Later openers are never named.
  for (const auto& offer : catalogue.offers)
    if (offer.application == ns && catalogue::is_opener_of(offer, ns)) return &offer;
  return nullptr;
}

// Offers on the application resource kind itself are not counted as exported operations.
size_t exported_operations(const catalogue::Catalogue& catalogue, std::string_view ns) {
  return std::ranges::count_if(catalogue.offers, [&](const catalogue::Offer& offer) {
    return offer.application == ns && offer.descriptor.resource_kind != catalogue::kAppResourceKind;
  });
}

void append_application(std::string& out, const catalogue::Catalogue& catalogue, std::string_view ns,
                        ShownIds& shown) {
  size_t count = exported_operations(catalogue, ns);
  bool present = std::ranges::find(catalogue.namespaces, ns) != catalogue.namespaces.end();
  // An application counts as open if the room lists it or it exports anything. A namespace known
  // only from the table with no offers is not open.
  bool open = present || count > 0;
  // Pluralises on exact equality with 1: 0 gives "operations", 1 gives "operation", 2 gives
  // "operations".
  out += fmt::format("{} ({}){}, exporting {} operation{}", display_name(ns), ns, open ? kOpen : kNotOpen,
                     count, count == 1 ? "" : "s");
  if (count > 0) out += fmt::format(kAskForThem, kListOperations, ns);
  if (const catalogue::Offer* opener = own_opener(catalogue, ns)) {
    std::string id = catalogue::operation_id(*opener);
    out += open ? kOpenButEmpty : kNotOpenYet;
    out += fmt::format(kOpeningIt, id);
    if (opener->descriptor.consumes_content()) out += kOpensOntoContent;
    // Only the opener is recorded here. The counted operations become nameable only after
    // list_operations prints them.
    shown.record(std::move(id));
  } else if (!open) {
    out += kNoOpening;
  }
  out += ".\n";
}

}  // namespace

std::string list_applications(const catalogue::Catalogue& catalogue, ShownIds& shown) {
  std::string out;
  for (const auto& ns : known_namespaces(catalogue)) append_application(out, catalogue, ns, shown);
  return out;
}

}  // namespace pelto::agent::tools
