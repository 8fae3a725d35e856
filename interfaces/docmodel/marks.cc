/*
 * Converts mark values between three forms: a typed mark value, the document's CRDT scalar, and a
 * one-key JSON object. It also reads and writes whole mark spans as JSON and picks how each mark
 * name grows when text is typed at its edges. Reading from a scalar or from JSON accepts only a
 * boolean, a signed 64-bit integer or a string. Anything else gives an empty optional or an error,
 * never a coerced value.
 */
#include "interfaces/docmodel/marks.h"

#include <limits>

#include "interfaces/docmodel/schema.h"

namespace pelto::model {

// The visitor returns whichever alternative is held, so every alternative of `v` must also be an
// alternative of `crdt::Scalar` for this to compile.
crdt::Scalar MarkValue::to_scalar() const {
  return std::visit([](const auto& x) -> crdt::Scalar { return x; }, v);
}

std::optional<MarkValue> MarkValue::from_scalar(const crdt::Scalar& s) {
  if (auto b = std::get_if<bool>(&s)) return Bool(*b);
  if (auto i = std::get_if<int64_t>(&s)) return Int(*i);
  // An unsigned scalar is accepted only when it fits in int64_t. For example, 2^63 yields nullopt
  // rather than wrapping to a negative Int.
  if (auto u = std::get_if<uint64_t>(&s)) {
    if (*u <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()))
      return Int(static_cast<int64_t>(*u));
    return std::nullopt;
  }
  if (auto str = std::get_if<std::string>(&s)) return Str(*str);
  // Any other scalar kind, such as bytes, has no mark-value form.
  return std::nullopt;
}

nlohmann::ordered_json MarkValue::to_json() const {
  // Writes an externally tagged object with exactly one key, the same shape that from_json insists
  // on.
  nlohmann::ordered_json j = nlohmann::ordered_json::object();
  if (auto b = std::get_if<bool>(&v)) j["Bool"] = *b;
  if (auto i = std::get_if<int64_t>(&v)) j["Int"] = *i;
  if (auto s = std::get_if<std::string>(&v)) j["Str"] = *s;
  return j;
}

Result<MarkValue> MarkValue::from_json(const nlohmann::json& j) {
  if (!j.is_object() || j.size() != 1)
    return fail("a mark value is an object with one of \"Bool\", \"Int\", \"Str\"");
  const std::string& name = j.begin().key();
  const nlohmann::json& inner = j.begin().value();
  if (name == "Bool") {
    if (!inner.is_boolean()) return fail("a \"Bool\" mark value must be true or false");
    return Bool(inner.get<bool>());
  }
  if (name == "Int") {
    // The JSON library reports non-negative integers above the int64_t maximum as unsigned, so
    // those are rejected before get<int64_t> could wrap them. Floats fail is_number_integer.
    if (inner.is_number_integer() && !(inner.is_number_unsigned() &&
                                       inner.get<uint64_t>() > uint64_t(std::numeric_limits<int64_t>::max())))
      return Int(inner.get<int64_t>());
    return fail("an \"Int\" mark value must be a signed 64-bit integer");
  }
  if (name == "Str") {
    if (!inner.is_string()) return fail("a \"Str\" mark value must be a text");
    return Str(inner.get<std::string>());
  }
  return failf("unknown mark value variant \"{}\"", name);
}

nlohmann::ordered_json MarkSpan::to_json() const {
  nlohmann::ordered_json j;
  j["start"] = start;
  j["end"] = end;
  j["name"] = name;
  j["value"] = value.to_json();
  return j;
}

Result<MarkSpan> MarkSpan::from_json(const nlohmann::json& j) {
  if (!j.is_object()) return fail("a mark span is an object");
  MarkSpan span;
  // Reads "start" and then "end" through pointers into `span`. A negative signed integer is
  // rejected before get<size_t> could turn it into a huge offset.
  for (auto [field, slot] : {std::pair{"start", &span.start}, std::pair{"end", &span.end}}) {
    auto it = j.find(field);
    bool ok =
        it != j.end() && it->is_number_integer() && (it->is_number_unsigned() || it->get<int64_t>() >= 0);
    if (!ok) return failf("a mark span needs \"{}\" as an unsigned integer", field);
    *slot = it->get<size_t>();
  }
  auto name = j.find("name");
  if (name == j.end() || !name->is_string()) return fail("a mark span needs \"name\" as a text");
  span.name = name->get<std::string>();
  auto value = j.find("value");
  if (value == j.end()) return fail("a mark span needs \"value\"");
  PELTO_TRY(span.value, MarkValue::from_json(*value), "mark span value");
  return span;
}

// The listed names get Expand::None, so typing at either edge of such a mark leaves the new text
// unmarked. Every other name extends to text typed just after its end.
crdt::Expand expand_for(std::string_view mark_name) {
  if (mark_name == mark::link || mark_name == mark::comment || mark_name == mark::insertion ||
      mark_name == mark::deletion || mark_name == mark::field)
    return crdt::Expand::None;
  return crdt::Expand::After;
}

}  // namespace pelto::model
