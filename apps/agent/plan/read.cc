/*
 * Turns the plan object a model submits into a ReadPlan, or into the text of the first problem
 * found. read_plan needs "steps" to be an array and reads each entry through read_step in order,
 * stopping at the first bad entry. Only after all entries pass does it check that the count is
 * between one and the limit, and then it copies "why" and a trimmed "then", each cut to a number
 * of characters. member and text_member return pointers into the caller's JSON, so the ReadPlan
 * copies what it keeps before `plan` can go away.
 */
#include "apps/agent/plan/read.h"

#include <fmt/format.h>

#include "apps/agent/plan/step.h"
#include "apps/agent/plan/texts.h"
#include "interfaces/actions/contract.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent::plan {
namespace {

using Refusal = std::unexpected<std::string>;

// The first `count` characters, never splitting one.
std::string_view first_chars(std::string_view text, size_t count) {
  // utf8::byte_offset gives the byte where character `count` starts, so a cut never splits a
  // multi-byte character: 201 two-byte characters cut to 200 keep 400 bytes.
  return text.substr(0, utf8::byte_offset(text, count));
}

const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
  // A plan that is an array, null or a text therefore reads as having no "steps" rather than
  // failing inside find.
  if (!object.is_object()) return nullptr;
  auto found = object.find(key);
  return found == object.end() ? nullptr : &*found;
}

const std::string* text_member(const nlohmann::json& object, std::string_view key) {
  const nlohmann::json* value = member(object, key);
  // A value of another type reads the same as a missing one, which is why a numeric "why" leaves
  // `why` empty.
  return value && value->is_string() ? &value->get_ref<const std::string&>() : nullptr;
}

std::expected<ModelStep, std::string> read_step(const nlohmann::json& entry,
                                                const std::set<std::string>& shown) {
  const std::string* operation = text_member(entry, "operation");
  if (!operation) return Refusal(std::string(texts::kNoOperation));
  // "none" skips the shown set, so it is accepted even when nothing was listed. The comparison is
  // exact: an id that differs from a shown one only in case is refused.
  if (*operation != kNone && !shown.contains(*operation))
    return Refusal(fmt::format(texts::kNotShown, actions::debug_quote(*operation)));
  const nlohmann::json* arguments = member(entry, "arguments");
  // Even "none" must carry an object. Null, an array, a text or a missing member all refuse,
  // quoting the operation.
  if (!arguments || !arguments->is_object())
    return Refusal(fmt::format(texts::kNoArgumentObject, actions::debug_quote(*operation)));
  return ModelStep{*operation, *arguments};
}

}  // namespace

std::expected<ReadPlan, std::string> read_plan(const nlohmann::json& plan, const std::set<std::string>& shown,
                                               size_t step_limit) {
  const nlohmann::json* steps = member(plan, "steps");
  if (!steps || !steps->is_array()) return Refusal(std::string(texts::kNoSteps));
  ReadPlan read;
  for (const auto& entry : *steps) {
    auto step = read_step(entry, shown);
    // The first bad entry ends the read, so later entries are never examined.
    if (!step) return Refusal(std::move(step.error()));
    read.steps.push_back(std::move(*step));
  }
  // The count checks come after every entry is read: nine good steps followed by an unshown id
  // refuse for the unshown id, not for the count.
  if (read.steps.empty()) return Refusal(std::string(texts::kNothingToDo));
  if (read.steps.size() > step_limit)
    return Refusal(fmt::format(texts::kTooManySteps, read.steps.size(), step_limit));

  // "why" is cut but not trimmed, so its surrounding spaces are kept.
  if (const std::string* why = text_member(plan, "why")) read.why = first_chars(*why, kWhyLength);
  if (const std::string* then = text_member(plan, "then")) {
    // Trimming comes before the cut, so leading spaces do not use up the length: three spaces and
    // then 241 letters keep 240 letters. A "then" that trims to nothing stays absent.
    std::string_view kept = first_chars(utf8::trim(*then), kThenLength);
    if (!kept.empty()) read.then = std::string(kept);
  }
  return read;
}

}  // namespace pelto::agent::plan
