#pragma once
// The names of the tools offered to the model: three that discover what the room can do and the
// one that submits the answer.
#include <string_view>

namespace pelto::agent::tools {

inline constexpr std::string_view kListApplications = "list_applications";
inline constexpr std::string_view kListOperations = "list_operations";
inline constexpr std::string_view kDescribeOperation = "describe_operation";
inline constexpr std::string_view kPlan = "plan";

}  // namespace pelto::agent::tools
