#include "apps/agent/session/instruction.h"

#include "interfaces/base/utf8.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::agent {
namespace {

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

}  // namespace

Address::Address(std::string_view name) : lowered_(utf8::to_lower(name) + ":"), chars_(utf8::length(lowered_)) {}

std::optional<std::string> Address::request(std::string_view text) const {
  // An ASCII letter lower-cases only to its own small letter: a paragraph that opens with another
  // is turned away at its first byte.
  if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x80 && !utf8::is_space(text[0]) &&
      ascii_lower(text[0]) != lowered_[0])
    return std::nullopt;
  // Every character lower-cases to at least one, so the address's length in characters of the
  // text decides: most paragraphs are turned away without reading them whole.
  std::string_view start = utf8::trim_start(text);
  std::string head = utf8::to_lower(start.substr(0, utf8::byte_offset(start, chars_)));
  if (!std::string_view(head).starts_with(lowered_)) return std::nullopt;
  std::string lowered = utf8::to_lower(utf8::trim(text));
  return std::string(utf8::trim(std::string_view(lowered).substr(lowered_.size())));
}

std::optional<Instruction> Address::instruction(const BlockView& block) const {
  if (block.kind != model::block_kind::paragraph) return std::nullopt;
  auto asked = request(block.text);
  if (!asked) return std::nullopt;
  return Instruction{std::string(block.id), std::string(block.text), std::move(*asked)};
}

std::optional<std::string> addressed_request(std::string_view text, std::string_view name) {
  return Address(name).request(text);
}

std::optional<Instruction> find_instruction(std::span<const BlockView> blocks, std::string_view name) {
  const Address address(name);
  for (const auto& b : blocks)
    if (auto found = address.instruction(b)) return found;
  return std::nullopt;
}

}  // namespace pelto::agent
