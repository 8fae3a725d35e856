/*
 * Builds the text of the conversation's first message: a heading, then at most kShownBlocks
 * numbered blocks, each trimmed and cut to kShownBlockLength characters with a cut mark, then the
 * trimmed instruction; first_message wraps that text as a user message.
 */
#include "apps/agent/model/first_message.h"

#include <fmt/format.h>

#include "apps/agent/model/texts.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent::model {
namespace {

std::string shown_text(std::string_view text) {
  std::string_view trimmed = utf8::trim(text);
  if (utf8::length(trimmed) <= kShownBlockLength) return std::string(trimmed);
  // byte_offset turns the character count into a byte position, so a cut of "été…" keeps whole
  // characters rather than splitting a multi-byte one.
  std::string cut(trimmed.substr(0, utf8::byte_offset(trimmed, kShownBlockLength)));
  cut += kCutMark;
  return cut;
}

}  // namespace

std::string first_message_text(std::string_view instruction, std::span<const DocumentBlock> blocks) {
  std::string text(kDocumentHeading);
  for (size_t i = 0; i < blocks.size() && i < kShownBlocks; ++i)
    text += fmt::format(kBlockLine, i + 1, blocks[i].kind, shown_text(blocks[i].text));
  text += fmt::format(kInstructionPart, utf8::trim(instruction));
  return text;
}

nlohmann::ordered_json first_message(std::string_view instruction, std::span<const DocumentBlock> blocks) {
  return {{"role", "user"}, {"content", first_message_text(instruction, blocks)}};
}

}  // namespace pelto::agent::model
