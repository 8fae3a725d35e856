#pragma once
// What a recipe gives at each turn: one edit to perform, or its end.
#include <cstddef>
#include <optional>
#include <string>
#include <variant>

#include "apps/word_processor/action.h"

namespace pelto::agent::recipes {

// One edit for the session to perform, publish and pace.
struct RecipeEdit {
  word_processor::WordProcessorAction action;
  std::string what;   // for the log: "insert table 3x2", "write cell", "set style heading" …
  std::string block;  // the block the caret goes to before the edit
  friend bool operator==(const RecipeEdit&, const RecipeEdit&) = default;
};

// The recipe has finished.
struct RecipeDone {
  std::optional<std::string> reply;  // replaces the instruction paragraph when there is one
  std::optional<size_t> sections;    // "heading": the section labels made headings
  friend bool operator==(const RecipeDone&, const RecipeDone&) = default;
};

// The recipe cannot go on; the reason is told to the person ("I couldn't do that - {reason}").
struct RecipeFailed {
  std::string reason;
  friend bool operator==(const RecipeFailed&, const RecipeFailed&) = default;
};

using RecipeNext = std::variant<RecipeEdit, RecipeDone, RecipeFailed>;

// What every recipe knows of its run.
struct RecipeContext {
  std::string instruction;  // the instruction paragraph's block id
  std::string agent;        // the agent's name, which begins its replies
};

}  // namespace pelto::agent::recipes
