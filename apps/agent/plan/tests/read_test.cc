// Reading a model's plan: its shape, the ids it may name, how many steps, and its texts.
#include "apps/agent/plan/read.h"

#include <gtest/gtest.h>

namespace pelto::agent::plan {
namespace {

using nlohmann::json;

// The third id contains a quote and a backslash, so the refusal must show them escaped.
const std::set<std::string> kShown = {"files.entry#rename", "files.app#open", "say \"hi\"\\now#x"};

json step(const char* operation, json arguments = json::object()) {
  return {{"operation", operation}, {"arguments", std::move(arguments)}};
}

// Repeats one step `count` times; the default id is shown, so only the count can cause a refusal.
json steps_of(size_t count, const char* operation = "files.entry#rename") {
  json steps = json::array();
  for (size_t i = 0; i < count; ++i) steps.push_back(step(operation));
  return steps;
}

// The cases show the order of checks: plan shape, each entry's operation, the shown set and the
// argument object, and only then the step count.
TEST(ReadPlan, RefusalsInTheOrderTheyAreFound) {
  // Nine valid steps followed by an unshown id: the unshown id is reported, because every entry is
  // read before the count is checked.
  json nine_then_unshown = steps_of(9);
  nine_then_unshown.push_back(step("files.entry#delete"));
  struct Case {
    const char* what;
    json plan;
    const char* refusal;
  } cases[] = {
      {"not an object", json::array({step("files.entry#rename")}), "the plan named no steps"},
      {"no steps", json{{"why", "because"}}, "the plan named no steps"},
      {"steps null", json{{"steps", nullptr}}, "the plan named no steps"},
      {"steps an object", json{{"steps", step("files.entry#rename")}}, "the plan named no steps"},
      {"no entries", json{{"steps", json::array()}}, "the plan named nothing to do"},
      {"an entry that is a text", json{{"steps", {"files.entry#rename"}}}, "a step named no operation"},
      {"no operation", json{{"steps", {json{{"arguments", json::object()}}}}}, "a step named no operation"},
      {"operation not a text", json{{"steps", {json{{"operation", 7}, {"arguments", json::object()}}}}},
       "a step named no operation"},
      {"in the catalogue but never shown", json{{"steps", {step("files.entry#delete")}}},
       "named \"files.entry#delete\", which no listing in this conversation returned"},
      {"differs from a shown id in case", json{{"steps", {step("files.entry#Rename")}}},
       "named \"files.entry#Rename\", which no listing in this conversation returned"},
      {"arguments null", json{{"steps", {step("files.entry#rename", nullptr)}}},
       "step \"files.entry#rename\" supplied no argument object"},
      {"arguments an array", json{{"steps", {step("files.entry#rename", json::array())}}},
       "step \"files.entry#rename\" supplied no argument object"},
      {"arguments a text", json{{"steps", {step("none", "{}")}}},
       "step \"none\" supplied no argument object"},
      {"arguments missing", json{{"steps", {json{{"operation", "files.app#open"}}}}},
       "step \"files.app#open\" supplied no argument object"},
      {"the id quoted with escapes", json{{"steps", {step("say \"hi\"\\now#x", 1)}}},
       "step \"say \\\"hi\\\"\\\\now#x\" supplied no argument object"},
      {"nine steps", json{{"steps", steps_of(9)}},
       "named 9 operations, more than the 8 one instruction may be read as asking for"},
      {"an unshown id after nine steps", json{{"steps", nine_then_unshown}},
       "named \"files.entry#delete\", which no listing in this conversation returned"},
      {"a bad entry after a good one", json{{"steps", {step("none"), step("files.app#open", nullptr)}}},
       "step \"files.app#open\" supplied no argument object"},
  };
  // Every case must refuse, and with exactly the expected text.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    auto read = read_plan(c.plan, kShown, kStepLimit);
    ASSERT_FALSE(read);
    EXPECT_EQ(read.error(), c.refusal);
  }
  // The limit is a parameter, not only the constant: three steps against a limit of 2 refuse with
  // both numbers.
  EXPECT_EQ(read_plan(json{{"steps", steps_of(3)}}, kShown, 2).error(),
            "named 3 operations, more than the 2 one instruction may be read as asking for");
}

// Unknown keys such as "extra" are ignored, and arguments are kept as written: a numeric "title"
// is not checked at this stage.
TEST(ReadPlan, StepsAsWritten) {
  json plan = {
      {"steps", {step("files.entry#rename", json{{"title", 3}}), step("none"), step("files.app#open")}},
      {"extra", "ignored"}};
  auto read = read_plan(plan, kShown, kStepLimit);
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read->steps, (std::vector<ModelStep>{{"files.entry#rename", json{{"title", 3}}},
                                                 {"none", json::object()},
                                                 {"files.app#open", json::object()}}));
  // A missing "why" reads as empty and a missing "then" as absent.
  EXPECT_EQ(read->why, "");
  EXPECT_EQ(read->then, std::nullopt);

  // A missing required argument is for resolution to refuse, not reading.
  EXPECT_TRUE(read_plan(json{{"steps", {step("files.entry#rename")}}}, kShown, kStepLimit));
  // Up to the limit.
  EXPECT_EQ(read_plan(json{{"steps", steps_of(8)}}, kShown, kStepLimit).value().steps.size(), 8u);
  // "none" needs no listing.
  EXPECT_TRUE(read_plan(json{{"steps", {step("none")}}}, {}, kStepLimit));
}

std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Limits count characters, not bytes: 200 two-byte characters (400 bytes) are kept whole, and 201
// are cut to 200.
TEST(ReadPlan, WhyAndThenAreCutByCharacters) {
  // 199 letters plus one more character reach the limit of 200, so these cases cut right after the
  // 200th character whatever its byte width.
  const std::string a199 = repeat("a", 199);
  struct Case {
    const char* what;
    json why;
    json then;
    std::string read_why;
    std::optional<std::string> read_then;
  } cases[] = {
      {"absent", nullptr, nullptr, "", std::nullopt},
      {"short", "renaming first", "  Done.\n", "renaming first", "Done."},
      {"why of 200 two-byte characters", repeat("\u00e9", 200), nullptr, repeat("\u00e9", 200), std::nullopt},
      {"why of 201 two-byte characters", repeat("\u00e9", 201), nullptr, repeat("\u00e9", 200), std::nullopt},
      {"why cut after a two-byte character", a199 + "\u00e9\u20ac", nullptr, a199 + "\u00e9", std::nullopt},
      {"why cut before a three-byte character", a199 + "b\u20ac", nullptr, a199 + "b", std::nullopt},
      {"why keeps its spaces", "  why  ", nullptr, "  why  ", std::nullopt},
      {"then of 240 three-byte characters", nullptr, repeat("\u20ac", 240), "", repeat("\u20ac", 240)},
      {"then of 241 three-byte characters", nullptr, repeat("\u20ac", 241), "", repeat("\u20ac", 240)},
      {"then cut after a four-byte character", nullptr, repeat("a", 239) + "\U0001F600\u00e9", "",
       repeat("a", 239) + "\U0001F600"},
      {"then trimmed before it is cut", nullptr, "   " + repeat("b", 241), "", repeat("b", 240)},
      {"then trimmed of wide spaces", nullptr, "\u00a0Done\u3000", "", "Done"},
      {"then only spaces", nullptr, " \t\n ", "", std::nullopt},
      {"then empty", nullptr, "", "", std::nullopt},
      {"then not a text", nullptr, json::array({"Done"}), "", std::nullopt},
      {"why not a text", 12, nullptr, "", std::nullopt},
  };
  // A null in the case table means the key is left out of the plan.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    json plan = {{"steps", {step("none")}}};
    if (!c.why.is_null()) plan["why"] = c.why;
    if (!c.then.is_null()) plan["then"] = c.then;
    auto read = read_plan(plan, kShown, kStepLimit);
    ASSERT_TRUE(read) << read.error();
    EXPECT_EQ(read->why, c.read_why);
    EXPECT_EQ(read->then, c.read_then);
  }
  // An explicit JSON null "then" reads as absent, the same as a missing one.
  auto null_then = read_plan(json{{"steps", {step("none")}}, {"then", nullptr}}, kShown, kStepLimit);
  ASSERT_TRUE(null_then);
  EXPECT_EQ(null_then->then, std::nullopt);
}

}  // namespace
}  // namespace pelto::agent::plan
