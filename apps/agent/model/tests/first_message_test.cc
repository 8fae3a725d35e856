// The first message: which blocks are shown, how each is cut, and the instruction part.
#include "apps/agent/model/first_message.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pelto::agent::model {
namespace {

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(FirstMessage, ShowsTheDocumentThenTheInstruction) {
  std::vector<DocumentBlock> blocks = {{"heading", "  Budget  "}, {"paragraph", "Vesk: make a table"}};
  EXPECT_EQ(first_message_text("  make a table\n", blocks),
            "The shared document as it stands:\n\n"
            "1. heading: Budget\n"
            "2. paragraph: Vesk: make a table\n"
            "\nThe instruction asks for:\n\nmake a table\n");
  EXPECT_EQ(first_message("x", blocks),
            nlohmann::ordered_json({{"role", "user"}, {"content", first_message_text("x", blocks)}}));
}

TEST(FirstMessage, ATaskRunHasNoBlocks) {
  EXPECT_EQ(first_message_text("archive the report", {}),
            "The shared document as it stands:\n\n\nThe instruction asks for:\n\narchive the report\n");
}

TEST(FirstMessage, CutsBlocksByCharacters) {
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

TEST(FirstMessage, ShowsOnlyTheFirstSixtyBlocks) {
  for (size_t count : {60, 61, 100}) {
    SCOPED_TRACE(count);
    std::vector<std::string> texts;
    for (size_t i = 1; i <= count; ++i) texts.push_back("block " + std::to_string(i));
    std::vector<DocumentBlock> blocks;
    for (const auto& t : texts) blocks.push_back({"list_item", t});
    std::string text = first_message_text("go", blocks);
    EXPECT_NE(text.find("\n60. list_item: block 60\n\nThe instruction"), std::string::npos);
    EXPECT_EQ(text.find("61. "), std::string::npos);
  }
}

}  // namespace
}  // namespace pelto::agent::model
