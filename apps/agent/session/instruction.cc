#include "apps/agent/session/instruction.h"

#include "interfaces/base/utf8.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::agent {
namespace {

struct Address {
  std::string lowered;  // the lower-cased name and ":"
  size_t chars = 0;
  explicit Address(std::string_view name)
      : lowered(utf8::to_lower(name) + ":"), chars(utf8::length(lowered)) {}
};

char ascii_lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }

std::optional<std::string> request_after(std::string_view text, const Address& address) {
  // An ASCII letter lower-cases only to its own small letter: a paragraph that opens with another
  // is turned away at its first byte.
  if (!text.empty() && static_cast<unsigned char>(text[0]) < 0x80 && !utf8::is_space(text[0]) &&
      ascii_lower(text[0]) != address.lowered[0])
    return std::nullopt;
  // Every character lower-cases to at least one, so the address's length in characters of the
  // text decides: most paragraphs are turned away without reading them whole.
  std::string_view start = utf8::trim_start(text);
  std::string head = utf8::to_lower(start.substr(0, utf8::byte_offset(start, address.chars)));
  if (!std::string_view(head).starts_with(address.lowered)) return std::nullopt;
  std::string lowered = utf8::to_lower(utf8::trim(text));
  return std::string(utf8::trim(std::string_view(lowered).substr(address.lowered.size())));
}

}  // namespace

std::optional<std::string> addressed_request(std::string_view text, std::string_view name) {
  return request_after(text, Address(name));
}

std::optional<Instruction> find_instruction(std::span<const BlockView> blocks, std::string_view name) {
  const Address address(name);
  for (const auto& b : blocks) {
    if (b.kind != model::block_kind::paragraph) continue;
    if (auto request = request_after(b.text, address))
      return Instruction{std::string(b.id), std::string(b.text), std::move(*request)};
  }
  return std::nullopt;
}

}  // namespace pelto::agent
