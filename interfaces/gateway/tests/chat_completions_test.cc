/*
 * Tests the translation between the messages shape and the chat-completions shape in both
 * directions, plus the nesting limit of parse_bounded_json. Answer tests build a one-choice chat
 * answer and check the content blocks and stop_reason that come back. Request tests check how user
 * text and tool results are split into chat messages. Each Malformed test runs a table of cases
 * that must all be refused.
 */
#include "interfaces/gateway/chat_completions.h"

#include <gtest/gtest.h>

#include "interfaces/gateway/bounded_json.h"

namespace pelto::gateway {
namespace {

using json = nlohmann::ordered_json;

// Wraps one message and its finish_reason as the single choice at index 0.
json chat_answer(json message, json finish_reason) {
  return {{"choices", {{{"index", 0}, {"message", std::move(message)}, {"finish_reason", std::move(finish_reason)}}}}};
}

// A null finish_reason is read as a normal end of turn, so it maps to "end_turn".
TEST(ChatAnswerTest, FinishReasonsBecomeStopReasons) {
  const std::pair<json, const char*> cases[] = {
      {"stop", "end_turn"},       {"length", "max_tokens"},   {"content_filter", "refusal"},
      {"tool_calls", "tool_use"}, {"function_call", "tool_use"}, {nullptr, "end_turn"},
  };
  for (const auto& [finish_reason, stop_reason] : cases) {
    SCOPED_TRACE(finish_reason.dump());
    auto answer = from_chat_answer(chat_answer({{"role", "assistant"}, {"content", "hi"}}, finish_reason));
    ASSERT_TRUE(answer) << answer.error();
    EXPECT_EQ((*answer)["stop_reason"], stop_reason);
    EXPECT_EQ((*answer)["content"], (json{{{"type", "text"}, {"text", "hi"}}}));
  }
}

// The arguments come in three forms: a JSON text ("{\"steps\":[]}") is parsed, an empty text
// becomes {}, and an object is passed on as it is. All three become a tool_use input object.
TEST(ChatAnswerTest, ToolCallsBecomeToolUseBlocks) {
  json calls = {{{"id", "a"}, {"type", "function"}, {"function", {{"name", "plan"}, {"arguments", R"({"steps":[]})"}}}},
                {{"id", "b"}, {"type", "function"}, {"function", {{"name", "list_applications"}, {"arguments", ""}}}},
                {{"id", "c"}, {"type", "function"}, {"function", {{"name", "describe"}, {"arguments", {{"id", 1}}}}}}};
  // Some servers leave finish_reason out; the calls still make it a tool-use turn.
  auto answer = from_chat_answer(chat_answer({{"content", nullptr}, {"tool_calls", calls}}, nullptr));
  ASSERT_TRUE(answer) << answer.error();
  EXPECT_EQ(*answer, (json{{"content",
                            {{{"type", "tool_use"}, {"id", "a"}, {"name", "plan"}, {"input", {{"steps", json::array()}}}},
                             {{"type", "tool_use"}, {"id", "b"}, {"name", "list_applications"}, {"input", json::object()}},
                             {{"type", "tool_use"}, {"id", "c"}, {"name", "describe"}, {"input", {{"id", 1}}}}}},
                           {"stop_reason", "tool_use"}}));
}

// A refusal field on the message outranks finish_reason "stop".
TEST(ChatAnswerTest, ARefusalIsReportedAsOne) {
  auto answer = from_chat_answer(chat_answer({{"content", nullptr}, {"refusal", "I can't help."}}, "stop"));
  ASSERT_TRUE(answer);
  EXPECT_EQ((*answer)["stop_reason"], "refusal");
}

// Refused cases, in order: a non-object root, no choices, a message that is a string, tool_calls
// that is not an array, a call without a function, and arguments that parse to an array instead of
// an object.
TEST(ChatAnswerTest, MalformedAnswersAreRefused) {
  const json cases[] = {
      json::array(),
      json{{"choices", json::array()}},
      json{{"choices", {{{"message", "text"}}}}},
      chat_answer({{"tool_calls", "x"}}, "tool_calls"),
      chat_answer({{"tool_calls", {{{"id", "a"}}}}}, "tool_calls"),
      chat_answer({{"tool_calls", {{{"id", "a"}, {"function", {{"name", "p"}, {"arguments", "[1]"}}}}}}}, "tool_calls"),
  };
  for (const json& answer : cases) {
    SCOPED_TRACE(answer.dump());
    EXPECT_FALSE(from_chat_answer(answer));
  }
}

// Adjacent text blocks join ("before " + "results" gives "before results"). A tool_result ends the
// user message and becomes its own tool message. Later text starts a new user message.
TEST(ChatRequestTest, UserTextAndToolResultsKeepTheirOrder) {
  json request = {{"messages",
                   {{{"role", "user"},
                     {"content",
                      {{{"type", "text"}, {"text", "before "}},
                       {{"type", "text"}, {"text", "results"}},
                       {{"type", "tool_result"}, {"tool_use_id", "a"}, {"content", {{{"type", "text"}, {"text", "A"}}}}},
                       {{"type", "text"}, {"text", "after"}}}}}}}};
  auto translated = to_chat_request(request);
  ASSERT_TRUE(translated) << translated.error();
  EXPECT_EQ((*translated)["messages"],
            (json{{{"role", "user"}, {"content", "before results"}},
                  {{"role", "tool"}, {"tool_call_id", "a"}, {"content", "A"}},
                  {{"role", "user"}, {"content", "after"}}}));
  // A request without tools sends no "tools" key at all.
  EXPECT_FALSE(translated->contains("tools"));
}

// Refused cases: a non-object request, no messages, an unknown role, a message without content,
// content that is a number, and tools that is not an array.
TEST(ChatRequestTest, MalformedRequestsAreRefused) {
  const json cases[] = {
      json::array(),
      json{{"model", "m"}},
      json{{"messages", {{{"role", "robot"}, {"content", "x"}}}}},
      json{{"messages", {{{"role", "user"}}}}},
      json{{"messages", {{{"role", "user"}, {"content", 3}}}}},
      json{{"messages", json::array()}, {"tools", "all"}},
  };
  for (const json& request : cases) {
    SCOPED_TRACE(request.dump());
    EXPECT_FALSE(to_chat_request(request));
  }
}

// A depth of 64 is accepted and 65 is refused.
TEST(BoundedJsonTest, NestingIsLimited) {
  auto nested = [](size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_bounded_json(nested(64)));
  EXPECT_FALSE(parse_bounded_json(nested(65)));
  // Brackets inside strings do not count.
  EXPECT_TRUE(parse_bounded_json("[\"" + nested(100) + "\\\"[\"]"));
  // Plain syntax errors are refused too, not only deep nesting.
  EXPECT_FALSE(parse_bounded_json("{\"a\": }"));
}

}  // namespace
}  // namespace pelto::gateway
