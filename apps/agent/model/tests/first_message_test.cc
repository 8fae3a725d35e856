// The first message: how each block is cut, and the instruction part. How many blocks are shown is
// asserted on what the planner sends (planner_test.cc).
#include "apps/agent/model/first_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelto::agent::model {
namespace {

// Appends `times` copies of `piece`. With a two-byte piece such as "é", the string holds twice as
// many bytes as characters, and the cutting cases below depend on that.
std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(FirstMessage, ShowsTheDocumentThenTheInstruction) {
  // Both block texts and the instruction carry surrounding spaces or a newline, and the expected
  // text shows each one trimmed. A colon inside a block's text ("Vesk: make a table") passes
  // through untouched.
  std::vector<DocumentBlock> blocks = {{"heading", "  Budget  "}, {"paragraph", "Vesk: make a table"}};
  EXPECT_EQ(first_message_text("  make a table\n", blocks),
            "The shared document as it stands:\n\n"
            "1. heading: Budget\n"
            "2. paragraph: Vesk: make a table\n"
            "\nThe instruction asks for:\n\nmake a table\n");
  // The message object is a user role wrapping exactly the text that first_message_text gives for
  // the same input.
  EXPECT_EQ(first_message("x", blocks),
            nlohmann::ordered_json({{"role", "user"}, {"content", first_message_text("x", blocks)}}));
}

TEST(FirstMessage, ATaskRunHasNoBlocks) {
  // With no blocks, the heading's blank line runs straight into the instruction part's leading
  // newline, giving three newlines in a row.
  EXPECT_EQ(first_message_text("archive the report", {}),
            "The shared document as it stands:\n\n\nThe instruction asks for:\n\narchive the report\n");
}

TEST(FirstMessage, CutsBlocksByCharacters) {
  // Cutting counts characters, not bytes. 200 "é" (400 bytes) are shown whole, while 201 keep 200
  // and gain the cut mark. Trimming comes before counting, so 200 b's padded with spaces are not
  // cut.
  struct Case {
    std::string text;
    std::string shown;
  } cases[] = {
      {repeat("é", 200), repeat("é", 200)},
      {repeat("é", 201), repeat("é", 200) + "…"},
      {repeat("a", 250), repeat("a", 200) + "…"},
      {"  " + repeat("b", 200) + "  ", repeat("b", 200)},
  };
  for (const auto& c : cases) {
    std::vector<DocumentBlock> blocks = {{"paragraph", c.text}};
    EXPECT_EQ(first_message_text("go", blocks),
              "The shared document as it stands:\n\n1. paragraph: " + c.shown +
                  "\n\nThe instruction asks for:\n\ngo\n");
  }
}

}  // namespace
}  // namespace pelto::agent::model
