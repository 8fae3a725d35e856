// Binding the previous step's content into a step that consumes it.
#include "apps/agent/plan/bind.h"

#include <gtest/gtest.h>

namespace pelto::agent::plan {
namespace {

using nlohmann::json;

// Two well-formed 64-character hashes that differ; the malformed case drops one character from
// kHash.
const std::string kHash(64, 'a');
const std::string kOther = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";

// A produced resource labelled "Content"; the kind defaults to pelto.content unless a case
// overrides it.
actions::ProducedResource produced(std::string id, std::string kind = "pelto.content") {
  return {std::move(id), std::move(kind), "Content"};
}

// A step that does not consume content returns its own arguments whether or not there is an
// outcome, even an outcome that holds content.
TEST(BindContent, AStepThatConsumesNothingRunsAsPlanned) {
  OperationStep step{"files.entry#rename", json{{"title", "Q3"}, {"value", "kept"}}, {}, false};
  actions::Outcome outcome{{produced("pelto.content:" + kHash)}, std::nullopt, true, false};
  EXPECT_EQ(bind_content(step, nullptr), step.arguments);
  EXPECT_EQ(bind_content(step, &outcome), step.arguments);
}

// In every passing case, "value" is replaced by the bound hash and the other keys, here "topic",
// are kept. Refusals are compared by their exact text.
TEST(BindContent, TheContentThePreviousStepProduced) {
  const OperationStep step{"chat.app#open", json{{"value", "from the plan"}, {"topic", "t"}}, {}, true};
  struct Case {
    const char* what;
    std::vector<actions::ProducedResource> resources;
    std::optional<std::string> content;
    std::expected<std::string, std::string> value;
  } cases[] = {
      {"one content resource", {produced("pelto.content:" + kHash)}, std::nullopt, kHash},
      {"the resource wins over reported content", {produced("pelto.content:" + kHash)}, kOther, kHash},
      {"reported content alone", {}, kOther, kOther},
      {"one other resource",
       {produced("files.entry:a1", "files.entry")},
       kOther,
       std::unexpected("the previous action produced a resource that is not pelto.content")},
      {"a malformed hash",
       {produced("pelto.content:" + kHash.substr(1))},
       std::nullopt,
       std::unexpected("the previous action produced a resource that is not pelto.content")},
      {"two content resources",
       {produced("pelto.content:" + kHash), produced("pelto.content:" + kOther)},
       std::nullopt,
       std::unexpected("the previous action must produce exactly one content resource")},
      {"nothing", {}, std::nullopt, std::unexpected("the previous action produced no content resource")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The cases vary only the produced resources and the reported content. The two flags stay
    // false.
    actions::Outcome outcome{c.resources, c.content, false, false};
    auto bound = bind_content(step, &outcome);
    if (!c.value) {
      ASSERT_FALSE(bound);
      EXPECT_EQ(bound.error(), c.value.error());
      continue;
    }
    ASSERT_TRUE(bound) << bound.error();
    // "from the plan" is overwritten: the previous step's content wins over the planner's own
    // "value".
    EXPECT_EQ(*bound, (json{{"value", *c.value}, {"topic", "t"}}));
  }
}

// A consuming step with no earlier outcome, passed as null, cannot bind and is refused.
TEST(BindContent, AConsumingFirstStepHasNothingToTake) {
  auto bound = bind_content(OperationStep{"chat.app#open", json::object(), {}, true}, nullptr);
  ASSERT_FALSE(bound);
  EXPECT_EQ(bound.error(), "a content-consuming action has no preceding action result");
}

}  // namespace
}  // namespace pelto::agent::plan
