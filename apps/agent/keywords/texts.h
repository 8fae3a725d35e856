#pragma once
// The fixed texts of the keyword planner, quoted unchanged to the person who wrote the request or
// to the broker; "{}" marks where a value goes.
#include <string_view>

namespace pelto::agent::keywords::texts {

// A clause that matched several operations: the clause, then their labels joined by kOr.
inline constexpr std::string_view kCouldMean = "{} — that could mean {}. Which one?";
inline constexpr std::string_view kOr = " or ";
// A clause whose one operation needs arguments the words did not give: the clause, the label.
inline constexpr std::string_view kNeedsWords = "{} — {} needs the words to use, in quotes";

// A task the keyword planner could not match, by what it stood in for.
inline constexpr std::string_view kRulesOnlyMiss = "Rules-only planner could not choose an action: ";
inline constexpr std::string_view kModelFallbackMiss = "Model fallback could not choose an action: ";

// Who decided a document request.
inline constexpr std::string_view kDecidedByModel = "model";
inline constexpr std::string_view kDecidedByKeywords = "keywords";

}  // namespace pelto::agent::keywords::texts
