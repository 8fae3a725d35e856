#include "apps/agent/keywords/clauses.h"

#include "interfaces/base/utf8.h"

namespace pelto::agent::keywords {
namespace {

constexpr std::string_view kStraightQuote = "\"";
constexpr std::string_view kLeftQuote = "\u201c";
constexpr std::string_view kRightQuote = "\u201d";

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + ('a' - 'A')) : c; }

bool starts_with_folded(std::string_view text, std::string_view separator) {
  if (text.size() < separator.size()) return false;
  for (size_t i = 0; i < separator.size(); ++i)
    if (ascii_lower(text[i]) != separator[i]) return false;
  return true;
}

// The separator that starts the text, or nothing.
std::string_view separator_at(std::string_view text) {
  for (std::string_view separator : kClauseSeparators)
    if (starts_with_folded(text, separator)) return separator;
  return {};
}

void add_clause(std::vector<std::string>& clauses, std::string_view clause) {
  clause = utf8::trim(clause);
  if (!clause.empty()) clauses.emplace_back(clause);
}

}  // namespace

std::vector<std::string> split_clauses(std::string_view request) {
  std::vector<std::string> clauses;
  bool straight = false;  // toggled by each straight quote
  bool curly = false;     // set by a left curly quote, cleared by a right one
  size_t start = 0;
  // Byte by byte: separators and quotes are whole UTF-8 sequences, and no sequence begins inside
  // another one.
  for (size_t at = 0; at < request.size();) {
    std::string_view rest = request.substr(at);
    if (!straight && !curly) {
      std::string_view separator = separator_at(rest);
      if (!separator.empty()) {
        add_clause(clauses, request.substr(start, at - start));
        at += separator.size();
        start = at;
        continue;
      }
    }
    if (rest.starts_with(kStraightQuote)) straight = !straight;
    if (rest.starts_with(kLeftQuote)) curly = true;
    if (rest.starts_with(kRightQuote)) curly = false;
    ++at;
  }
  add_clause(clauses, request.substr(start));
  return clauses;
}

}  // namespace pelto::agent::keywords
