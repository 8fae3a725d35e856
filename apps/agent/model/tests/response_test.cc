// Reading one response of the model: the plan, the discovery calls, and every reason a response
// cannot continue the conversation.
#include "apps/agent/model/response.h"

#include <gtest/gtest.h>

namespace pelto::agent::model {
namespace {

using Json = nlohmann::ordered_json;

// A refusal stop reason wins even over a well-formed plan call. A missing content field, a
// non-array content field and a non-object response all count as having no content blocks. A
// numeric id counts as no id. A plan beside any other call, in either order, is refused.
TEST(ReadTurn, RefusesWhatCannotContinue) {
  struct Case {
    const char* response;
    const char* text;
  } cases[] = {
      {R"({"stop_reason": "refusal", "content": [{"type": "tool_use", "id": "a", "name": "plan"}]})",
       "the model declined the action request"},
      {R"({"stop_reason": "end_turn"})", "action response had no content blocks"},
      {R"({"content": {"type": "tool_use"}})", "action response had no content blocks"},
      {R"([])", "action response had no content blocks"},
      {R"({"content": [{"type": "text", "text": "I would make a table."}]})",
       "the model neither discovered actions nor submitted a plan"},
      {R"({"content": []})", "the model neither discovered actions nor submitted a plan"},
      {R"({"content": [{"type": "tool_use", "id": 7, "name": "plan"}]})", "tool call had no id"},
      {R"({"content": [{"type": "tool_use", "id": "a"}]})", "tool call had no name"},
      {R"({"content": [{"type": "tool_use", "id": "a", "name": "plan"},
                       {"type": "tool_use", "id": "b", "name": "plan"}]})",
       "plan must be the only tool call in its turn"},
      {R"({"content": [{"type": "tool_use", "id": "a", "name": "list_applications"},
                       {"type": "tool_use", "id": "b", "name": "plan"}]})",
       "plan must be the only tool call in its turn"},
      {R"({"content": [{"type": "tool_use", "id": "a", "name": "plan"},
                       {"type": "tool_use", "id": "b", "name": "list_applications"}]})",
       "plan must be the only tool call in its turn"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.response);
    // read_turn works on already parsed JSON, so each raw response string is parsed here first.
    auto turn = read_turn(Json::parse(c.response));
    ASSERT_FALSE(turn.has_value());
    EXPECT_EQ(turn.error(), c.text);
  }
}

// Non-call blocks, including a bare string, are skipped. Calls keep the model's order rather than
// id order, and a call without input gets an empty object.
TEST(ReadTurn, TakesCallsInOrderAndPassesOverOtherBlocks) {
  auto turn = read_turn(Json::parse(R"({"stop_reason": "tool_use", "content": [
      {"type": "text", "text": "Let me look."},
      {"type": "tool_use", "id": "b", "name": "list_operations", "input": {"search": "table"}},
      "stray",
      {"type": "tool_use", "id": "a", "name": "list_applications"}]})"));
  ASSERT_TRUE(turn.has_value());
  EXPECT_FALSE(turn->plan);
  ASSERT_EQ(turn->discovery.size(), 2u);
  EXPECT_EQ(turn->discovery[0].id, "b");
  EXPECT_EQ(turn->discovery[0].name, "list_operations");
  EXPECT_EQ(turn->discovery[0].input, Json::parse(R"({"search": "table"})"));
  EXPECT_EQ(turn->discovery[1].id, "a");
  EXPECT_EQ(turn->discovery[1].input, Json::object());

  // A lone plan call gives its input as the plan and leaves the discovery calls empty.
  auto plan = read_turn(Json::parse(R"({"content": [{"type": "tool_use", "id": "p", "name": "plan",
                                                     "input": {"steps": []}}]})"));
  ASSERT_TRUE(plan.has_value());
  EXPECT_EQ(plan->plan, Json::parse(R"({"steps": []})"));
  EXPECT_TRUE(plan->discovery.empty());
}

TEST(ReadTurn, AnswersAtMostThirtyTwoCallsATurn) {
  // 32 calls in one turn are all kept, while 33 are refused with the limit written into the text.
  for (size_t calls : {32, 33}) {
    Json content = Json::array();
    for (size_t i = 0; i < calls; ++i)
      content.push_back({{"type", "tool_use"}, {"id", std::to_string(i)}, {"name", "list_applications"}});
    auto turn = read_turn({{"content", content}});
    if (calls == 32) {
      ASSERT_TRUE(turn.has_value());
      EXPECT_EQ(turn->discovery.size(), 32u);
    } else {
      EXPECT_EQ(turn, std::unexpected(std::string("the model made more than 32 discovery calls in one turn")));
    }
  }
}

}  // namespace
}  // namespace pelto::agent::model
