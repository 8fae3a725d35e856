/*
 * Builds and renders keyword misses. debug() gives a compact form used as fallback reasons and
 * task refusals; reply() gives the text for the person, lower-casing labels and joining them with
 * texts::kOr.
 */
#include "apps/agent/keywords/miss.h"

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "apps/agent/keywords/texts.h"
#include "interfaces/actions/contract.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent::keywords {

KeywordMiss KeywordMiss::ambiguous(std::vector<std::string> labels) {
  // Keeps the first kMaxAmbiguousLabels in the order given, so five tied offers list only the
  // first four.
  if (labels.size() > kMaxAmbiguousLabels) labels.resize(kMaxAmbiguousLabels);
  return {Kind::Ambiguous, std::move(labels)};
}

std::string KeywordMiss::debug() const {
  switch (kind) {
    case Kind::Nothing: return "Nothing";
    case Kind::Ambiguous: {
      std::vector<std::string> quoted;
      for (const std::string& label : labels) quoted.push_back(actions::debug_quote(label));
      return fmt::format("Ambiguous([{}])", fmt::join(quoted, ", "));
    }
    // needs_text builds this kind with exactly one label, which front() reads.
    case Kind::NeedsText: return fmt::format("NeedsText({})", actions::debug_quote(labels.front()));
  }
  return "Nothing";
}

std::string KeywordMiss::reply(std::string_view clause) const {
  switch (kind) {
    case Kind::Nothing: return std::string(clause);
    case Kind::Ambiguous: {
      std::vector<std::string> lowered;
      for (const std::string& label : labels) lowered.push_back(utf8::to_lower(label));
      return fmt::format(texts::kCouldMean, clause, fmt::join(lowered, texts::kOr));
    }
    case Kind::NeedsText: return fmt::format(texts::kNeedsWords, clause, utf8::to_lower(labels.front()));
  }
  return std::string(clause);
}

}  // namespace pelto::agent::keywords
