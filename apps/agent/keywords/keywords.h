#pragma once
// The words of a text that can name an operation: lower-cased pieces between the characters that
// are neither letters nor digits, at least three characters long, and not one of the stop words
// every request is full of.
#include <string>
#include <string_view>
#include <vector>

namespace pelto::agent::keywords {

inline constexpr size_t kMinKeywordChars = 3;

// Checked after lower-casing.
inline constexpr std::string_view kStopWords[] = {
    "the",    "this", "that", "a",     "an",    "and", "or",  "to",   "of",   "in",   "on", "for",  "with",
    "please", "can",  "you",  "could", "would", "it",  "its", "my",   "our",  "me",   "us", "into", "from",
    "at",     "by",   "as",   "is",    "are",   "be",  "do",  "does", "make", "made", "up", "out"};

bool is_stop_word(std::string_view lowered);

// The keywords in order, repeats included.
std::vector<std::string> keywords_of(std::string_view text);

}  // namespace pelto::agent::keywords
