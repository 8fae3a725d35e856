#pragma once
// Why a clause chose no operation: nothing it names, several it could mean, or one that needs
// words the clause did not put in quotes.
#include <string>
#include <string_view>
#include <vector>

namespace pelto::agent::keywords {

// An ambiguous clause names at most this many of its candidates.
inline constexpr size_t kMaxAmbiguousLabels = 4;

struct KeywordMiss {
  enum class Kind { Nothing, Ambiguous, NeedsText };
  Kind kind = Kind::Nothing;
  // Ambiguous: the candidates' labels, at most kMaxAmbiguousLabels; NeedsText: the one label.
  std::vector<std::string> labels;

  static KeywordMiss nothing() { return {}; }
  static KeywordMiss ambiguous(std::vector<std::string> labels);
  static KeywordMiss needs_text(std::string label) { return {Kind::NeedsText, {std::move(label)}}; }

  // `Nothing`, `Ambiguous(["Add row", "Add column"])` or `NeedsText("Add comment")`, each label
  // quoted as the application wrote it.
  std::string debug() const;
  // What the person who wrote the clause is told: the clause itself when nothing matched, else a
  // question about it.
  std::string reply(std::string_view clause) const;

  friend bool operator==(const KeywordMiss&, const KeywordMiss&) = default;
};

}  // namespace pelto::agent::keywords
