// The four tool definitions as sent to the model, compared whole with their key order, and how the
// plan's operation field follows the ids shown so far.
#include "apps/agent/tools/definitions.h"

#include <gtest/gtest.h>

namespace pelto::agent::tools {
namespace {

// The whole expected output for a ShownIds holding "b#x", "a#y" and "none", with a step limit of
// 8. The raw string starts and ends with a newline, which is why the test wraps the dump in "\n"
// on both sides. The plan's `enum` reads "a#y", "b#x", "none": byte order, not the order the ids
// were recorded, because ShownIds keeps them in a std::set.
constexpr const char* kDefinitionsShowingTwoIds = R"json(
[
  {
    "name": "list_applications",
    "description": "Every application in this room. Says which are open and which are not, and how many operations each is exporting right now. An application exporting nothing has nothing open in it yet — opening it onto something is an ordinary step, and what it does is put that application's own operations on the list. Call this first when the request might involve an application you have not seen.",
    "input_schema": {
      "type": "object",
      "properties": {},
      "additionalProperties": false
    }
  },
  {
    "name": "list_operations",
    "description": "What can be done in this room, right now. Every filter is optional and they combine; with none of them you get everything, capped. Use `kind` to ask what may be done to a kind of thing in any application at all (`files.entry`, `word_processor.section`), `resource` for one named thing, `application` for one application, and `search` to match the applications' own words. The ids that come back are the only ones `plan` will accept.",
    "input_schema": {
      "type": "object",
      "properties": {
        "application": {
          "type": "string",
          "description": "One application's namespace, as `list_applications` gives it."
        },
        "resource": {
          "type": "string",
          "description": "One resource id, for everything that may be done to that one thing."
        },
        "kind": {
          "type": "string",
          "description": "A resource kind, for everything that may be done to that kind of thing in any application."
        },
        "search": {
          "type": "string",
          "description": "Words to match against the applications' own labels and descriptions."
        }
      },
      "additionalProperties": false
    }
  },
  {
    "name": "describe_operation",
    "description": "One operation in full: what the application says it does, what it does it to, whether performing it needs an argument, and — when it does — the application's own prompt for that argument and its own example of one. Also what the publishing resource says about itself, which is where an application states a fact it has no operation to hang on. Call this before planning any operation that takes an argument — the example and the facts are what make the value computable rather than guessed.",
    "input_schema": {
      "type": "object",
      "properties": {
        "operation": {
          "type": "string",
          "description": "The id of an operation a listing returned."
        }
      },
      "required": [
        "operation"
      ],
      "additionalProperties": false
    }
  },
  {
    "name": "plan",
    "description": "The answer. The operations to perform, in the order the request asks for them — one for a request that asks for one thing, which is most of them, and at most 8. Call this exactly once, when you know what to do. Every `operation` must be an id a listing actually returned; nothing else can be named here.",
    "input_schema": {
      "type": "object",
      "properties": {
        "steps": {
          "type": "array",
          "items": {
            "type": "object",
            "properties": {
              "operation": {
                "type": "string",
                "enum": [
                  "a#y",
                  "b#x",
                  "none"
                ],
                "description": "The operation to perform, or \"none\" for a step whose operation cannot be named yet because the application that would export it is not open — that step is asked again after the open, against what that application then publishes."
              },
              "arguments": {
                "type": "object",
                "description": "The complete JSON argument object described by `describe_operation`, keyed by the application's parameter names. Use {} for a nullary operation. Values retain their declared JSON types; never stringify numbers, booleans, arrays, objects or null. When the descriptor's confirmation policy is Confirm, also include `confirm: true`; for Phrase include `confirmation_phrase` with the exact phrase. Those two names are invocation metadata, not app parameters."
              }
            },
            "required": [
              "operation",
              "arguments"
            ],
            "additionalProperties": false
          }
        },
        "why": {
          "type": "string",
          "description": "One short clause."
        },
        "then": {
          "anyOf": [
            {
              "type": "string"
            },
            {
              "type": "null"
            }
          ],
          "description": "What the request still asks for that nothing you were shown can express yet, in the request's own words — the rest of the sentence, after the steps you named. Use it when opening an application is what would put the needed operation on the list, since that operation cannot be named until it is open. Null when the steps you named already do all of it."
        }
      },
      "required": [
        "steps",
        "why",
        "then"
      ],
      "additionalProperties": false
    }
  }
]
)json";

// The test compares the dumped text rather than parsed JSON, so key order, indentation and every
// word of every description must match. Reordering the keys the definitions are built with fails
// here even if the JSON means the same.
TEST(ToolDefinitions, AreTheFourToolsWordForWordInKeyOrder) {
  ShownIds shown;
  shown.record("b#x");
  // This id is recorded after "b#x" on purpose: the expected enum still puts "a#y" first.
  shown.record("a#y");
  // dump(2) indents by two spaces, matching the literal. The 8 is the step limit, and the plan
  // description writes it as "at most 8".
  EXPECT_EQ("\n" + tool_definitions(shown, 8).dump(2) + "\n", kDefinitionsShowingTwoIds);
}

// The enum is read from a fresh tool_definitions call each time, so it must reflect every id
// recorded since the last call, not a copy taken earlier.
TEST(ToolDefinitions, ArePlannedAnewFromWhatHasBeenShown) {
  ShownIds shown;
  // Index 3 is the fourth tool, `plan`; the path walks down to the operation field of one step.
  auto enum_of = [&] {
    return tool_definitions(
        shown, 8)[3]["input_schema"]["properties"]["steps"]["items"]["properties"]["operation"]["enum"];
  };
  // A default ShownIds already holds "none", so even before any listing the enum is never empty.
  EXPECT_EQ(enum_of(), nlohmann::ordered_json::parse(R"(["none"])"));
  shown.record("word-processor.document#open");
  shown.record("broker:7:files.entry:a1#open");
  // Recording "none" again is a duplicate, and the set keeps one copy. The three ids then sort as
  // b < n < w by their first bytes.
  shown.record("none");
  EXPECT_EQ(enum_of(), nlohmann::ordered_json::parse(
                           R"(["broker:7:files.entry:a1#open", "none", "word-processor.document#open"])"));
}

// Only the limit differs from the other tests, so finding "at most 3" shows the number is written
// from the argument rather than fixed at 8.
TEST(ToolDefinitions, TheStepLimitIsStatedInThePlanDescription) {
  // A temporary ShownIds is enough because only the description is read. Streaming the description
  // into the failure message shows the whole text when the phrase is missing.
  std::string description = tool_definitions(ShownIds{}, 3)[3]["description"];
  EXPECT_NE(description.find("and at most 3. Call this exactly once"), std::string::npos) << description;
}

}  // namespace
}  // namespace pelto::agent::tools
