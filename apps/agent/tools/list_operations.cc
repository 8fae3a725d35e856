/*
 * Walks listable_operations in order, keeps those that pass every filter, and prints them grouped
 * under a resource header. Output stops after kListingCap entries, but counting continues so the
 * reply can say how many were left out. Each printed id is recorded in `shown`, and ids that were
 * not printed stay unnameable. given_filters must prepare the filters first: matches_search
 * compares against lower-cased text and relies on the search already being lower-cased.
 */
#include "apps/agent/tools/list_operations.h"

#include <string_view>
#include <vector>

#include <fmt/format.h>

#include "apps/agent/tools/listed.h"
#include "apps/agent/tools/texts.h"
#include "apps/agent/tools/tool_names.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent::tools {
namespace {

constexpr std::string_view kNoFilters = "anything — this room exports nothing the agent may perform";
constexpr std::string_view kGroupHeader = "\n{} — {} ({})\n";
constexpr std::string_view kOperationLine = "  {} — {}";
constexpr std::string_view kUnavailable = "; currently unavailable: {}";
constexpr std::string_view kTakesContent = "; takes what an earlier step produced, not words";
constexpr std::string_view kTakesArguments = "; takes {} structured argument{} (ask `{}` for the schema)";
constexpr std::string_view kMoreNotListed =
    "\n… and {} more not listed. Ask again with a narrower application=, kind=, resource= or search= to "
    "reach them — they are not out of reach, only out of this reply.\n";

// Trims whitespace, so an all-space value counts as not given.
std::optional<std::string> given(std::optional<std::string_view> text) {
  if (!text) return std::nullopt;
  std::string_view trimmed = utf8::trim(*text);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

// Decodes to code points so that Unicode whitespace separates words. Runs of spaces produce no
// empty words, so "  red  apple " gives {"red", "apple"}.
std::vector<std::string> words_of(std::string_view text) {
  std::vector<std::string> words;
  std::u32string word;
  for (char32_t c : utf8::decode(text)) {
    if (!utf8::is_space(c)) {
      word += c;
    } else if (!word.empty()) {
      words.push_back(utf8::encode(word));
      word.clear();
    }
  }
  if (!word.empty()) words.push_back(utf8::encode(word));
  return words;
}

// Each word must occur as a substring of the lower-cased id, labels, kind and note. For example,
// "app" matches "application". With no words, everything matches.
bool matches_search(const Listed& listed, const std::vector<std::string>& words) {
  if (words.empty()) return true;
  std::string own = utf8::to_lower(fmt::format("{} {} {} {} {}", listed.id, listed.action_label,
                                               listed.resource_label, listed.resource_kind, listed.note));
  for (const auto& word : words)
    if (own.find(word) == std::string::npos) return false;
  return true;
}

// Exact, case-sensitive comparisons for application, resource and kind, combined with AND.
bool selected(const Listed& listed, const OperationFilters& filters, const std::vector<std::string>& words) {
  return (!filters.application || listed.application == *filters.application) &&
         (!filters.resource || listed.resource_id == *filters.resource) &&
         (!filters.kind || listed.resource_kind == *filters.kind) && matches_search(listed, words);
}

// Echoes the filters as stored, so the search appears trimmed and lower-cased.
std::string nothing_matches(const OperationFilters& filters) {
  std::vector<std::string> given;
  if (filters.application) given.push_back("application=" + *filters.application);
  if (filters.resource) given.push_back("resource=" + *filters.resource);
  if (filters.kind) given.push_back("kind=" + *filters.kind);
  if (filters.search) given.push_back("search=" + *filters.search);
  // With no filters, an empty result can only mean nothing is listable at all.
  if (given.empty()) return fmt::format(kNothingMatches, kNoFilters);
  return fmt::format(kNothingMatches, fmt::join(given, ", "));
}

void append_operation(std::string& out, const Listed& listed) {
  out += fmt::format(kOperationLine, listed.id, listed.action_label);
  if (listed.unavailable_message) out += fmt::format(kUnavailable, *listed.unavailable_message);
  // Content consumption takes precedence over the parameter count. An operation with zero
  // parameters gets no suffix.
  if (listed.consumes_content)
    out += kTakesContent;
  else if (listed.parameters > 0)
    out += fmt::format(kTakesArguments, listed.parameters, listed.parameters == 1 ? "" : "s",
                       kDescribeOperation);
  out += '\n';
}

}  // namespace

OperationFilters given_filters(std::optional<std::string_view> application,
                               std::optional<std::string_view> resource, std::optional<std::string_view> kind,
                               std::optional<std::string_view> search) {
  OperationFilters filters{given(application), given(resource), given(kind), given(search)};
  // Lower-casing once here lets matches_search skip lower-casing the query.
  if (filters.search) filters.search = utf8::to_lower(*filters.search);
  return filters;
}

std::string list_operations(const catalogue::Catalogue& catalogue, const OperationFilters& filters,
                            ShownIds& shown) {
  std::vector<std::string> words = filters.search ? words_of(*filters.search) : std::vector<std::string>{};
  std::string out;
  size_t count = 0;
  // Views a resource id in the catalogue or recipe table, so it stays valid across iterations.
  std::string_view previous_resource;
  for (auto& listed : listable_operations(catalogue)) {
    if (!selected(listed, filters, words)) continue;
    // Matches past the cap still increment `count`. For example, 75 matches print 60 and report
    // "15 more".
    if (++count > kListingCap) continue;
    // A new header appears whenever the resource differs from the previous printed entry, so the
    // same resource appearing in two separate runs gets two headers.
    if (count == 1 || listed.resource_id != previous_resource)
      out += fmt::format(kGroupHeader, listed.resource_id, listed.resource_label, listed.resource_kind);
    previous_resource = listed.resource_id;
    append_operation(out, listed);
    // The id is moved only after append_operation has printed it, and only printed ids are
    // recorded.
    shown.record(std::move(listed.id));
  }
  if (count == 0) return nothing_matches(filters);
  if (count > kListingCap) out += fmt::format(kMoreNotListed, count - kListingCap);
  return out;
}

}  // namespace pelto::agent::tools
