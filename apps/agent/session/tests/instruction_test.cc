/*
 * Tests how instructions are found. addressed_request accepts text that starts with the agent's
 * name directly followed by a colon, with the name matched in any case and surrounding whitespace
 * allowed, and returns the rest lower-cased and trimmed. find_instruction scans blocks in order
 * and takes the first paragraph whose text is addressed.
 */
#include "apps/agent/session/instruction.h"

#include <vector>

#include <gtest/gtest.h>

namespace pelto::agent {
namespace {

// The colon must follow the name at once, no words may come before the name, and a non-breaking
// space counts as leading whitespace.
TEST(AddressedRequest, NameColonInAnyCaseAndSpacing) {
  struct Case {
    const char* text;
    std::optional<std::string> request;
  } cases[] = {
      {"Vesk: turn the bullets into a table", "turn the bullets into a table"},
      {"  vesk:turn the bullets into a table", "turn the bullets into a table"},
      {"VESK: Turn the bullets into a table", "turn the bullets into a table"},
      {"Vesk:", ""},
      {"\u00A0Vesk:   \t", ""},
      {"Vesk turn the bullets into a table", std::nullopt},
      {"Hey Vesk: please help", std::nullopt},
      {"Veskx: no", std::nullopt},
      {"", std::nullopt},
      {"Ves", std::nullopt},
      {"İVesk: x", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(addressed_request(c.text, "Vesk"), c.request) << c.text;
  // Case folding goes beyond ASCII: an upper-case name in the text matches a name configured in
  // mixed case.
  EXPECT_EQ(addressed_request("ÅSA: hej", "Åsa"), "hej");
  // A name whose capital lower-cases to two characters.
  EXPECT_EQ(addressed_request("İdris: go", "İdris"), "go");
  // Plain lower-case "idris" does not match the name spelled with the dotted capital.
  EXPECT_EQ(addressed_request("idris: go", "İdris"), std::nullopt);
}

// Addressed heading and list item blocks are skipped. p2 is chosen over p3 only because it comes
// first, even though its request reads like a reply.
TEST(FindInstruction, OnlyParagraphsAndTheFirstMatch) {
  std::vector<BlockView> blocks = {
      {"h1", "heading", "Vesk: add a caption"},
      {"l1", "list_item", "Vesk: add a caption"},
      {"p1", "paragraph", "Intro"},
      {"p2", "paragraph", "Vesk: I can't \"fly\"."},
      {"p3", "paragraph", "Vesk: make a table"},
  };
  auto found = find_instruction(blocks, "Vesk");
  ASSERT_TRUE(found);
  EXPECT_EQ(found->block_id, "p2");
  EXPECT_EQ(found->text, "Vesk: I can't \"fly\".");
  EXPECT_EQ(found->request, "i can't \"fly\".");

  // With p2 removed, p3 is the first match; with p3 dropped too, no addressed paragraph is left.
  blocks.erase(blocks.begin() + 3);
  EXPECT_EQ(find_instruction(blocks, "Vesk")->block_id, "p3");
  blocks.pop_back();
  EXPECT_FALSE(find_instruction(blocks, "Vesk"));
}

}  // namespace
}  // namespace pelto::agent
