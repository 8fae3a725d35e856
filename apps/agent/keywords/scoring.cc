/*
 * Counts the keywords that occur as substrings of any of the candidate's texts, so "row" scores
 * against "add row" and also against "arrow".
 */
#include "apps/agent/keywords/scoring.h"

#include <algorithm>

namespace pelto::agent::keywords {

size_t score(std::span<const std::string> keywords, std::span<const std::string> lowered_texts) {
  return std::ranges::count_if(keywords, [&](const std::string& keyword) {
    return std::ranges::any_of(
        lowered_texts, [&](const std::string& text) { return text.find(keyword) != std::string::npos; });
  });
}

}  // namespace pelto::agent::keywords
