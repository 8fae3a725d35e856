#pragma once
// Reading the plan object a model submits: its steps (operation id and argument object, in the
// order to perform them), why it chose them, and what it wants said afterwards. Only the shape is
// checked here, and that every id was shown to the model; resolution checks the rest.
#include <cstddef>
#include <expected>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

namespace pelto::agent::plan {

// The most steps one instruction may be read as asking for.
inline constexpr size_t kStepLimit = 8;
// Characters (not bytes) kept of the plan's "why" and of its trimmed "then".
inline constexpr size_t kWhyLength = 200;
inline constexpr size_t kThenLength = 240;

struct ModelStep {
  std::string operation;     // an id shown to the model, or "none"
  nlohmann::json arguments;  // an object
  friend bool operator==(const ModelStep&, const ModelStep&) = default;
};

struct ReadPlan {
  std::vector<ModelStep> steps;     // 1 to the limit
  std::string why;                  // possibly empty
  std::optional<std::string> then;  // never empty
  friend bool operator==(const ReadPlan&, const ReadPlan&) = default;
};

// The plan, or the text saying what is wrong with it (the first problem found). `shown` holds the
// ids printed to the model in this conversation; "none" is always accepted. A "why" that is not a
// text reads as empty and a "then" that is not a text as absent.
std::expected<ReadPlan, std::string> read_plan(const nlohmann::json& plan, const std::set<std::string>& shown,
                                               size_t step_limit);

}  // namespace pelto::agent::plan
