#pragma once
// Planned steps: what any planner's choice becomes once it has passed the one gate before anything
// runs. A step is an operation of the catalogue with checked arguments, one of the built-in
// word-processor recipes, or nothing to do (a text for the person who wrote the request).

#include <expected>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

#include "apps/agent/catalogue/offer.h"

namespace pelto::agent::plan {

// The word that names no operation: a step that carries a text instead.
inline constexpr std::string_view kNone = "none";

// What the person confirmed for an operation that asks for it.
struct GivenConfirmation {
  enum class Kind { NotRequired, Confirmed, Phrase };
  Kind kind = Kind::NotRequired;
  std::string phrase;  // Phrase only
  friend bool operator==(const GivenConfirmation&, const GivenConfirmation&) = default;
};

struct OperationStep {
  std::string id;                // as the catalogue computes it
  nlohmann::json arguments;      // an object, without "confirm" and "confirmation_phrase"
  GivenConfirmation confirmation;
  bool consumes_content = false;
  friend bool operator==(const OperationStep&, const OperationStep&) = default;
};

// A built-in word-processor recipe, by its exact name ("table", "caption", "heading").
struct RecipeStep {
  std::string name;
  friend bool operator==(const RecipeStep&, const RecipeStep&) = default;
};

struct NothingStep {
  std::string text;
  friend bool operator==(const NothingStep&, const NothingStep&) = default;
};

using PlannedStep = std::variant<OperationStep, RecipeStep, NothingStep>;

struct ResolveError {
  enum class Kind { NotExported, Unusable };
  Kind kind;
  std::string text;  // NotExported: the id; Unusable: the message
  // `NotExported("id")` / `Unusable("message")`, the text quoted with quotes and backslashes escaped.
  std::string debug() const;
  friend bool operator==(const ResolveError&, const ResolveError&) = default;
};

// Resolves one step against the catalogue: "none" gives nothing carrying the instruction; a recipe
// name gives the recipe; any other id must name an offer, whose arguments and confirmation are
// checked. `arguments` is whatever the planner supplied (any JSON value).
std::expected<PlannedStep, ResolveError> resolve_step(std::string_view id, std::string_view instruction,
                                                      const nlohmann::json& arguments,
                                                      const catalogue::Catalogue& catalogue);

}  // namespace pelto::agent::plan
