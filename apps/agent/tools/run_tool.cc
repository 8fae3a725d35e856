/*
 * Dispatches a discovery call by tool name to its renderer and passes the shared `shown` ids to
 * the two listings. The list_operations and describe_operation inputs are read member by member as
 * optional texts.
 */
#include "apps/agent/tools/run_tool.h"

#include <optional>

#include <fmt/format.h>

#include "apps/agent/tools/describe_operation.h"
#include "apps/agent/tools/list_applications.h"
#include "apps/agent/tools/list_operations.h"
#include "apps/agent/tools/texts.h"
#include "apps/agent/tools/tool_names.h"

namespace pelto::agent::tools {
namespace {

// The returned view points into `input` and is valid only while `input` is alive. Input that is
// not an object yields nothing for every key.
std::optional<std::string_view> text_member(const nlohmann::ordered_json& input, std::string_view key) {
  if (!input.is_object()) return std::nullopt;
  auto it = input.find(key);
  if (it == input.end() || !it->is_string()) return std::nullopt;
  return it->get_ref<const std::string&>();
}

}  // namespace

std::string run_tool(std::string_view name, const nlohmann::ordered_json& input,
                     const catalogue::Catalogue& catalogue, ShownIds& shown) {
  // list_applications reads nothing from the input.
  if (name == kListApplications) return list_applications(catalogue, shown);
  if (name == kListOperations)
    return list_operations(catalogue,
                           given_filters(text_member(input, "application"), text_member(input, "resource"),
                                         text_member(input, "kind"), text_member(input, "search")),
                           shown);
  if (name == kDescribeOperation) return describe_operation(catalogue, text_member(input, "operation"));
  // Any other name, plan included, gets the no-such-tool text rather than an error.
  return fmt::format(kNoSuchTool, name);
}

}  // namespace pelto::agent::tools
