/*
 * Finds the single quoted phrase in a request's words and turns it into the argument object of an
 * operation whose only parameter is a text or a secret. quoted_phrase fills one list of views into
 * the text: first from pairs of straight quotes, then from curly left-to-right pairs. It accepts
 * the result only when exactly one trimmed, non-empty piece survives both scans.
 * arguments_from_words checks the descriptor first and looks at the text only for a lone text or
 * secret parameter.
 */
#include "apps/agent/plan/words.h"

#include <vector>

#include "interfaces/base/utf8.h"

namespace pelto::agent::plan {
namespace {

constexpr std::string_view kStraightQuote = "\"";
constexpr std::string_view kLeftQuote = "\u201c";
constexpr std::string_view kRightQuote = "\u201d";

// Pieces are trimmed with utf8::trim and dropped if nothing is left, so `""` or `"   "` adds
// nothing and cannot block another phrase from being the only one.
void add_piece(std::vector<std::string_view>& pieces, std::string_view piece) {
  piece = utf8::trim(piece);
  if (!piece.empty()) pieces.push_back(piece);
}

// Pairs of straight quotes, first with second, third with fourth; none when one is left unpaired.
void straight_pieces(std::string_view text, std::vector<std::string_view>& pieces) {
  std::vector<size_t> quotes;
  for (size_t at = text.find(kStraightQuote); at != std::string_view::npos;
       at = text.find(kStraightQuote, at + 1))
    quotes.push_back(at);
  // With an odd count no pairing is trusted, so every straight piece is dropped: `an "odd" number
  // of " quotes` has three quotes and yields nothing, not even "odd".
  if (quotes.size() % 2 != 0) return;
  // Quotes are paired in order of position: with quotes at offsets 3 and 9, the piece is substr(4,
  // 5), the five bytes strictly between them.
  for (size_t i = 0; i < quotes.size(); i += 2)
    add_piece(pieces, text.substr(quotes[i] + 1, quotes[i + 1] - quotes[i] - 1));
}

// Each left curly quote up to the next right one.
void curly_pieces(std::string_view text, std::vector<std::string_view>& pieces) {
  size_t from = 0;
  while (true) {
    size_t open = text.find(kLeftQuote, from);
    if (open == std::string_view::npos) return;
    // The curly quotes are multi-byte in UTF-8, so the piece starts after the quote's full size,
    // not one byte on.
    size_t start = open + kLeftQuote.size();
    size_t close = text.find(kRightQuote, start);
    if (close == std::string_view::npos) return;
    add_piece(pieces, text.substr(start, close - start));
    // Scanning resumes after the right quote, so curly pairs never nest; a left quote with no
    // later right quote ends the scan and its text is lost.
    from = close + kRightQuote.size();
  }
}

}  // namespace

std::optional<std::string> quoted_phrase(std::string_view text) {
  std::vector<std::string_view> pieces;
  straight_pieces(text, pieces);
  // Both scans cover the whole text independently: a straight pair inside a curly pair gives one
  // piece from each scan, two in all, so no phrase is returned.
  curly_pieces(text, pieces);
  // Pieces are views into text, so the single one is copied into an owned string before returning.
  if (pieces.size() != 1) return std::nullopt;
  return std::string(pieces.front());
}

std::optional<nlohmann::json> arguments_from_words(const actions::OperationDescriptor& descriptor,
                                                   std::string_view text) {
  // Zero or several parameters rule out the words before the text is scanned at all.
  if (descriptor.parameters.size() != 1) return std::nullopt;
  const actions::ActionParam& parameter = descriptor.parameters.front();
  if (parameter.type != actions::ParamType::Text && parameter.type != actions::ParamType::Secret)
    return std::nullopt;
  auto phrase = quoted_phrase(text);
  if (!phrase) return std::nullopt;
  return nlohmann::json::object({{parameter.name, std::move(*phrase)}});
}

}  // namespace pelto::agent::plan
