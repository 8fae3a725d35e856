/*
 * Implements the builders of action specs and resources, and the helpers that derive a single text
 * parameter and check an encoder's operation type. Every builder copies the value, changes the
 * copy and returns it, so one declared spec can be extended in several ways without aliasing.
 * Encoders are wrapped in shared immutable pointers, which keeps those copies cheap.
 * with_text_input joins derive_input to an encoder: the derived parameter's name is captured, so
 * the encoder reads the same key the parameter declares.
 */
#include "interfaces/actions/resource.h"

#include <cctype>

#include <fmt/format.h>

#include "interfaces/base/utf8.h"

namespace pelto::actions {

// Only the suffix is checked here; the rule that a namespace must precede it lives in
// enforce_operation_type and ActionRegistry::add.
bool EncodedAction::is_document_action() const { return operation_type.ends_with(kDocumentActionSuffix); }
bool EncodedAction::is_device_operation() const { return operation_type.ends_with(kDeviceOperationSuffix); }

ActionSpec::ActionSpec(std::string id_in, std::string label_in)
    : id(std::move(id_in)), label(std::move(label_in)) {}

namespace {
// Copies the declared spec, applies the change to the copy and returns it; the original is never
// touched, and every ActionSpec builder relies on that.
template <class Change>
ActionSpec changed(const ActionSpec& declared, Change&& change) {
  ActionSpec s = declared;
  change(s);
  return s;
}
}  // namespace

ActionSpec ActionSpec::with_description(std::string text) const {
  return changed(*this, [&](ActionSpec& s) { s.description = std::move(text); });
}

ActionSpec ActionSpec::with_input_summary(std::string text) const {
  return changed(*this, [&](ActionSpec& s) { s.input_summary = std::move(text); });
}

ActionSpec ActionSpec::with_param(ActionParam param) const {
  return changed(*this, [&](ActionSpec& s) { s.parameters.push_back(std::move(param)); });
}

ActionSpec ActionSpec::with_encoder(Encoder encode) const {
  return changed(*this,
                 [&](ActionSpec& s) { s.encoder = std::make_shared<const Encoder>(std::move(encode)); });
}

// Sets both fields together. A with_reversible(true) called later still overrides the second,
// since builders apply in call order.
ActionSpec ActionSpec::destructive() const {
  return changed(*this, [&](ActionSpec& s) {
    s.risk = Risk::Destructive;
    s.reversible = false;
  });
}

ActionSpec ActionSpec::execution_class(Execution how) const {
  return changed(*this, [&](ActionSpec& s) { s.execution = std::move(how); });
}

// A bare kind becomes ActionResult::resource(kind), so returns("pelto.content") is
// returns(ActionResult::resource("pelto.content")).
ActionSpec ActionSpec::returns(std::string resource_kind) const {
  return changed(*this, [&](ActionSpec& s) { s.result = ActionResult::resource(std::move(resource_kind)); });
}

ActionSpec ActionSpec::returns(ActionResult output) const {
  return changed(*this, [&](ActionSpec& s) { s.result = std::move(output); });
}

ActionSpec ActionSpec::with_contract(ActionContract declared) const {
  return changed(*this, [&](ActionSpec& s) { s.contract = std::move(declared); });
}

ActionSpec ActionSpec::with_confirmation(Confirmation needed) const {
  return changed(*this, [&](ActionSpec& s) { s.confirmation = std::move(needed); });
}

ActionSpec ActionSpec::with_risk(Risk level) const {
  return changed(*this, [&](ActionSpec& s) { s.risk = level; });
}

ActionSpec ActionSpec::with_permission(Permission needed) const {
  return changed(*this, [&](ActionSpec& s) { s.permission = needed; });
}

ActionSpec ActionSpec::with_retry(Retry how) const {
  return changed(*this, [&](ActionSpec& s) { s.retry = how; });
}

ActionSpec ActionSpec::with_reversible(bool value) const {
  return changed(*this, [&](ActionSpec& s) { s.reversible = value; });
}

ActionSpec ActionSpec::unavailable(std::string reason, std::string message) const {
  return changed(*this, [&](ActionSpec& s) {
    s.availability = Availability{std::move(reason), std::move(message)};
  });
}

ActionSpec ActionSpec::with_note(std::string text) const {
  return changed(*this, [&](ActionSpec& s) { s.note = std::move(text); });
}

ActionSpec ActionSpec::with_content_input(std::string text) const {
  return changed(*this, [&](ActionSpec& s) { s.content_input = ContentInput{true, std::move(text)}; });
}

// Replaces all earlier parameters with the one derived parameter and replaces the encoder, so
// with_param or with_encoder called before this are lost.
ActionSpec ActionSpec::with_text_input(TextInput input, TextEncoder encode) const {
  ActionSpec s = *this;
  ActionParam param = resource::derive_input(input);
  std::string name = param.name;
  s.parameters = {std::move(param)};
  s.encoder = std::make_shared<const Encoder>(
      [name, input, encode = std::move(encode)](const ActionArgs& args) -> Encoded {
        // An absent or non-text argument reads as empty. A required input then fails below; an
        // optional one reaches encode as an empty view into raw, which lives until encode returns.
        std::string raw = args.text(name).value_or("");
        std::string_view text = utf8::trim(raw);
        if (input.required && text.empty()) {
          return std::unexpected(ActionError::invalid_arguments(fmt::format("{} is required", input.label)));
        }
        return encode(text);
      });
  return s;
}

Resource::Resource(std::string id_in, std::string kind_in, std::string label_in)
    : id(std::move(id_in)), kind(std::move(kind_in)), label(std::move(label_in)) {}

Resource Resource::with_child(Resource child) const {
  Resource r = *this;
  r.children.push_back(std::move(child));
  return r;
}

Resource Resource::with_action(ActionSpec declared) const {
  Resource r = *this;
  r.actions.push_back(std::move(declared));
  return r;
}

Resource Resource::with_fact(std::string fact) const {
  Resource r = *this;
  r.facts.push_back(std::move(fact));
  return r;
}

namespace resource {

// Lower-cases each letter or digit and marks every other byte as a gap; a gap becomes one '_' only
// between two kept characters. "File path" gives f,i,l,e, then the space sets gap, so 'p' is
// preceded by '_': "file_path". Leading and trailing runs leave nothing.
ActionParam derive_input(const TextInput& input) {
  std::string name;
  bool gap = false;
  for (unsigned char c : input.label) {
    if (std::isalnum(c)) {
      if (gap && !name.empty()) name += '_';
      name += static_cast<char>(std::tolower(c));
      gap = false;
    } else {
      gap = true;
    }
  }
  // A label with no letters or digits, such as "--", falls back to "text".
  if (name.empty()) name = "text";
  std::string description = input.label;
  // The example wins over the placeholder: label "Path" with example "/tmp/a" gives "Path, for
  // example /tmp/a"; with only the placeholder "type a path" it gives "Path (type a path)".
  if (!input.example.empty()) {
    description += fmt::format(", for example {}", input.example);
  } else if (!input.placeholder.empty()) {
    description += fmt::format(" ({})", input.placeholder);
  }
  ActionParam param = ActionParam::text(std::move(name), std::move(description), input.required);
  if (!input.example.empty()) {
    // Only the example reaches the schema, which with_schema compiles; a placeholder stays in the
    // description alone.
    param = param.with_schema({{"type", "string"}, {"examples", nlohmann::json::array({input.example})}});
  }
  return param;
}

Encoded enforce_operation_type(std::string_view declared, EncodedAction action) {
  auto namespaced = [](std::string_view type, std::string_view suffix) {
    return type.size() > suffix.size() && type.ends_with(suffix);
  };
  // The declaration is checked first, so a malformed declared type is reported even when the
  // payload carries the same type.
  if (!namespaced(declared, kDocumentActionSuffix) && !namespaced(declared, kDeviceOperationSuffix)) {
    return std::unexpected(
        ActionError("pelto.invalid_operation_type", fmt::format("`{}` is not an operation type", declared)));
  }
  if (action.operation_type != declared) {
    return std::unexpected(ActionError(
        "pelto.invalid_operation_type",
        fmt::format("the action is declared as `{}` but encoded `{}`", declared, action.operation_type)));
  }
  return action;
}

Encoded enforce_operation_type(std::string_view declared, nlohmann::ordered_json payload) {
  // The action is built with the declared type itself, so only the first check in the overload
  // above can fail.
  return enforce_operation_type(declared, EncodedAction{std::string(declared), std::move(payload)});
}

}  // namespace resource
}  // namespace pelto::actions
