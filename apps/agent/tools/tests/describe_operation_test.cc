// describe_operation: one operation in full, every field it can show, and what it answers when the
// id names nothing. Describing never records the id.
#include "apps/agent/tools/describe_operation.h"

#include <gtest/gtest.h>

#include "apps/agent/tools/run_tool.h"
#include "apps/agent/tools/tests/hand_catalogue.h"

namespace pelto::agent::tools {
namespace {

using testing::offer;
using Json = nlohmann::ordered_json;
using actions::ActionParam;
using actions::ParamType;

// Sets every optional descriptor field at once, so a single rendering shows each line
// describe_operation can write and their order: does, to, in, the note, availability, contract,
// arguments, then the resource's facts.
catalogue::Offer every_field() {
  auto o = offer("photos", "photos.photo:p1", "export", "Export the photo", "photos.photo", "Sunset");
  auto& d = o.descriptor;
  d.note = "Exports keep the original.";
  // First the reason code, then the message. Both appear, rendered as "unavailable (code) —
  // message".
  d.availability = actions::Availability{"local_vision_unavailable", "Vision is off on this device."};
  // The phrase contains quotes. The expected contract shows them backslash-escaped inside the
  // quoted phrase.
  d.confirmation = actions::Confirmation::with_phrase("delete \"all\"");
  d.execution = actions::Execution::streaming(true, nlohmann::json{{"type", "object"}});
  d.result = actions::ActionResult::json(nlohmann::json{{"type", "string"}});
  d.reversible = true;
  d.retry = actions::Retry::RetryWithInvocationId;
  d.risk = actions::Risk::Destructive;
  d.permission = actions::Permission::Admin;
  // One required text parameter with choices and one optional integer with a schema. The schema is
  // given minimum first, but the expected text shows "maximum" before "minimum", so the
  // constraints come out with their keys sorted.
  d.parameters = {
      ActionParam::text("format", "The file format", true).with_choices({"png", "jpeg"}),
      ActionParam::of("quality", ParamType::Integer, "How much to keep", false)
          .with_schema({{"minimum", 1}, {"maximum", 100}}),
  };
  return o;
}

// Facts for two resources. Only those of photos.photo:p1, the offer's own resource, are expected:
// each fact gets its own "about The sunset:" line, using that resource's label, and the album's
// fact never shows. The namespaces list holds photos.
catalogue::Catalogue with_facts(std::vector<catalogue::Offer> offers) {
  return {std::move(offers),
          {{"photos.album", "Album", {"Not this one."}},
           {"photos.photo:p1", "The sunset", {"Taken in June.", "Stored on the phone."}}},
          {"photos"}};
}

TEST(DescribeOperation, ShowsEveryFieldOfAnOperation) {
  EXPECT_EQ(
      describe_operation(with_facts({every_field()}), "photos.photo:p1#export"),
      "photos.photo:p1#export\n"
      "  does: Export the photo\n"
      "  to: Sunset (photos.photo)\n"
      "  in: photos\n"
      "  the application says: Exports keep the original.\n"
      "  availability: unavailable (local_vision_unavailable) — Vision is off on this device.\n"
      "  contract: permission=Admin; risk=Destructive; confirmation=Phrase { phrase: \"delete \\\"all\\\"\" "
      "}; "
      "retry=RetryWithInvocationId; reversible=true; execution=Streaming { cancellable: true, item_schema: "
      "{\"type\":\"object\"} }; result=Json { schema: {\"type\":\"string\"} }\n"
      "  structured arguments:\n"
      "    format: text (required) — The file format; choices: png, jpeg\n"
      "    quality: integer (optional) — How much to keep; constraints: {\"maximum\":100,\"minimum\":1}\n"
      "  Pass one JSON object containing exactly the parameters above.\n"
      "  about The sunset: Taken in June.\n"
      "  about The sunset: Stored on the phone.\n");
}

// One case per contract variant not already covered by every_field, each with its full expected
// contract line. reversible is never set here, so every case reads reversible=false.
TEST(DescribeOperation, WritesEachContractVariant) {
  struct Case {
    actions::Permission permission;
    actions::Risk risk;
    actions::Confirmation confirmation;
    actions::Retry retry;
    actions::Execution execution;
    actions::ActionResult result;
    const char* contract;
  } cases[] = {
      {actions::Permission::None, actions::Risk::None, actions::Confirmation::none(),
       actions::Retry::Idempotent, actions::Execution::immediate(), actions::ActionResult::none(),
       "permission=None; risk=None; confirmation=None; retry=Idempotent; reversible=false; "
       "execution=Immediate; "
       "result=None"},
      {actions::Permission::Read, actions::Risk::Low, actions::Confirmation::confirm(),
       actions::Retry::AtMostOnce, actions::Execution::background(false),
       actions::ActionResult::resource("photos.photo"),
       "permission=Read; risk=Low; confirmation=Confirm; retry=AtMostOnce; reversible=false; "
       "execution=Background { cancellable: false }; result=Resource { resource_kind: \"photos.photo\" }"},
      {actions::Permission::Comment, actions::Risk::Privileged, actions::Confirmation::with_phrase("yes"),
       actions::Retry::AtMostOnce, actions::Execution::streaming(false, nullptr),
       actions::ActionResult::job(),
       "permission=Comment; risk=Privileged; confirmation=Phrase { phrase: \"yes\" }; retry=AtMostOnce; "
       "reversible=false; execution=Streaming { cancellable: false, item_schema: null }; result=Job"},
      {actions::Permission::Write, actions::Risk::Sensitive, actions::Confirmation::none(),
       actions::Retry::AtMostOnce, actions::Execution::background(true), actions::ActionResult::none(),
       "permission=Write; risk=Sensitive; confirmation=None; retry=AtMostOnce; reversible=false; "
       "execution=Background { cancellable: true }; result=None"},
      {actions::Permission::Invite, actions::Risk::Low, actions::Confirmation::none(),
       actions::Retry::AtMostOnce, actions::Execution::immediate(), actions::ActionResult::none(),
       "permission=Invite; risk=Low; confirmation=None; retry=AtMostOnce; reversible=false; "
       "execution=Immediate; "
       "result=None"},
  };
  // SCOPED_TRACE tags a failure with the case's contract text, the only thing telling the cases
  // apart in the log.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.contract);
    auto o = offer("files", "files.entry:a", "open", "Open");
    o.descriptor.permission = c.permission;
    o.descriptor.risk = c.risk;
    o.descriptor.confirmation = c.confirmation;
    o.descriptor.retry = c.retry;
    o.descriptor.execution = c.execution;
    o.descriptor.result = c.result;
    // The catalogue holds the offer alone, with no facts and no namespaces. The "in:" line still
    // reads files, taken from the offer's application. With no parameters the text ends
    // "arguments: none. Pass {}.".
    EXPECT_EQ(describe_operation({{o}, {}, {}}, "files.entry:a#open"),
              "files.entry:a#open\n"
              "  does: Open\n"
              "  to: A file (files.entry)\n"
              "  in: files\n"
              "  availability: available\n"
              "  contract: " +
                  std::string(c.contract) +
                  "\n"
                  "  arguments: none. Pass {}.\n");
  }
}

TEST(DescribeOperation, ArgumentsAsTheOperationTakesThem) {
  // A parameter that is only optional still gets the structured block and the "Pass one JSON
  // object" line; optional does not mean no arguments.
  auto optional_only = offer("files", "files.entry:a", "list", "List");
  optional_only.descriptor.parameters = {ActionParam::of("limit", ParamType::Integer, "How many", false)};
  auto content = offer("files", "files.entry:a", "fill", "Fill");
  // A consumed content input changes the closing line. Instead of asking for a JSON object, it
  // says the value must be bound from the prior step, though the content parameter itself is still
  // listed.
  content.descriptor.content_input = actions::ContentInput{true, "The content to fill it with"};
  content.descriptor.parameters = {
      ActionParam::of("content", ParamType::Resource, "The content to fill it with", false)};
  auto broker = offer("files", "files.entry:a", "open", "Open");
  // Broker origin 12 turns the id into "broker:12:files.entry:a#open", and describe_operation
  // finds the offer under that prefixed id. The to, in and contract lines are the same as for a
  // local offer.
  broker.origin = catalogue::Origin::broker(12);
  const catalogue::Catalogue catalogue{{optional_only, content, broker}, {}, {}};
  // These lines are shared by every case. The contract is what a plain descriptor from `offer`
  // carries: Write, Low, no confirmation, AtMostOnce, not reversible, Immediate, no result.
  const std::string head =
      "  to: A file (files.entry)\n  in: files\n  availability: available\n"
      "  contract: permission=Write; risk=Low; confirmation=None; retry=AtMostOnce; "
      "reversible=false; execution=Immediate; result=None\n";
  struct Case {
    const char* id;
    std::string text;
  } cases[] = {
      {"files.entry:a#list", "files.entry:a#list\n  does: List\n" + head +
                                 "  structured arguments:\n"
                                 "    limit: integer (optional) — How many\n"
                                 "  Pass one JSON object containing exactly the parameters above.\n"},
      {"files.entry:a#fill",
       "files.entry:a#fill\n  does: Fill\n" + head +
           "  structured arguments:\n"
           "    content: resource (optional) — The content to fill it with\n"
           "  arguments: produced content, not words. It must be bound from the prior step.\n"},
      {"broker:12:files.entry:a#open",
       "broker:12:files.entry:a#open\n  does: Open\n" + head + "  arguments: none. Pass {}.\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    EXPECT_EQ(describe_operation(catalogue, c.id), c.text);
  }
}

// Anything that is not an object with a string `operation` gets the same request for one. A string
// is matched exactly and echoed as given: the leading space is kept, hence two spaces after
// "operation". A bare word such as "table" names nothing in this catalogue.
TEST(DescribeOperation, AnswersWhatNamesNothing) {
  struct Case {
    const char* input;
    const char* text;
  } cases[] = {
      {"{}", "describe_operation needs an `operation`."},
      {R"({"operation": 5})", "describe_operation needs an `operation`."},
      {R"(["photos.photo:p1#export"])", "describe_operation needs an `operation`."},
      {R"({"operation": "photos.photo:p1#delete"})", "Nothing matches the operation photos.photo:p1#delete."},
      {R"({"operation": " photos.photo:p1#export"})",
       "Nothing matches the operation  photos.photo:p1#export."},
      {R"({"operation": "table"})", "Nothing matches the operation table."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.input);
    // Each case gets a fresh ShownIds, so no case depends on what an earlier one recorded.
    ShownIds shown;
    EXPECT_EQ(run_tool("describe_operation", Json::parse(c.input), with_facts({every_field()}), shown),
              c.text);
  }
}

// The id was never listed in this conversation, yet it is described in full. Describing leaves the
// set at "none" alone, so the plan's enum still cannot name it.
TEST(DescribeOperation, DescribesANeverListedIdWithoutRecordingIt) {
  ShownIds shown;
  std::string text = run_tool("describe_operation", Json{{"operation", "photos.photo:p1#export"}},
                              with_facts({every_field()}), shown);
  EXPECT_TRUE(text.starts_with("photos.photo:p1#export\n  does: Export the photo\n")) << text;
  EXPECT_EQ(shown.ids(), std::set<std::string>{"none"});
}

// Tool names match exactly. "plan" is a tool offered to the model but not one run_tool runs, a
// changed capital is no match, and an empty name gets the same answer. None of these calls records
// an id.
TEST(RunTool, AnyOtherNameIsNoTool) {
  ShownIds shown;
  for (const char* name : {"plan", "List_applications", ""})
    EXPECT_EQ(run_tool(name, Json::object(), with_facts({every_field()}), shown),
              std::string("There is no tool called ") + name + ".");
  EXPECT_EQ(shown.ids(), std::set<std::string>{"none"});
}

}  // namespace
}  // namespace pelto::agent::tools
