#pragma once
// The conversation's first message: the document as it stands, then the instruction.
#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

namespace pelto::agent::model {

// One block of the document, in document order: its kind ("paragraph", "heading" …) and plain text.
struct DocumentBlock {
  std::string_view kind;
  std::string_view text;
};

// Only the first blocks are shown, each cut to its first characters, so a long document cannot
// crowd out the instruction.
inline constexpr size_t kShownBlocks = 60;
inline constexpr size_t kShownBlockLength = 200;

// The message's text. A task run passes no blocks: the heading is followed by the instruction part.
std::string first_message_text(std::string_view instruction, std::span<const DocumentBlock> blocks);

// {"role": "user", "content": the text}.
nlohmann::ordered_json first_message(std::string_view instruction, std::span<const DocumentBlock> blocks);

}  // namespace pelto::agent::model
