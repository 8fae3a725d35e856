/*
 * Extracts keywords by lower-casing the text, splitting at every code point that is not
 * alphanumeric, and keeping pieces long enough that are not stop words.
 */
#include "apps/agent/keywords/keywords.h"

#include <algorithm>

#include "interfaces/base/utf8.h"

namespace pelto::agent::keywords {
namespace {

void add_keyword(std::vector<std::string>& keywords, std::u32string_view piece) {
  // Counts code points, not bytes, so "thé" has three characters and is kept.
  if (piece.size() < kMinKeywordChars) return;
  std::string word = utf8::encode(piece);
  if (!is_stop_word(word)) keywords.push_back(std::move(word));
}

}  // namespace

bool is_stop_word(std::string_view lowered) {
  return std::ranges::find(kStopWords, lowered) != std::end(kStopWords);
}

std::vector<std::string> keywords_of(std::string_view text) {
  std::u32string lowered = utf8::decode(utf8::to_lower(text));
  std::vector<std::string> keywords;
  size_t start = 0;
  // Runs one past the end so the last piece is flushed; adjacent separators give empty pieces that
  // add_keyword drops.
  for (size_t i = 0; i <= lowered.size(); ++i) {
    if (i < lowered.size() && utf8::is_alnum(lowered[i])) continue;
    add_keyword(keywords, std::u32string_view(lowered).substr(start, i - start));
    start = i + 1;
  }
  return keywords;
}

}  // namespace pelto::agent::keywords
