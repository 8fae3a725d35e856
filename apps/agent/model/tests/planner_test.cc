// The model planner against a real HTTP model service on loopback: what it sends, how it answers
// discovery calls, how it reads the plan, and every way a conversation ends without one.
#include "apps/agent/model/planner.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "apps/agent/tools/tests/hand_catalogue.h"
#include "interfaces/gateway/tests/scripted_model_server.h"

namespace pelto::agent::model {
namespace {

using gateway::testing::ScriptedModelServer;
using gateway::testing::ScriptedResponse;
using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// Spelled out here rather than taken from texts.h, so any change to the system text the planner
// sends makes the conversation test fail.
constexpr const char* kSystem =
    "Drive Pelto exclusively through the resource/action tools. Discover before planning. Preserve every "
    "argument's declared JSON type. Never invent an operation id or parameter.";
// Failure text for a plan naming files.entry:a#open when no listing in the conversation returned
// that id. Two cases share it: one where the id was only described, and one where a listing
// searched for something else.
constexpr const char* kNeverListed = R"(named "files.entry:a#open", which no listing in this conversation returned)";

// One tool_use content block in the shape the scripted server returns. The input defaults to an
// empty object, as a discovery call with no arguments would carry.
Json tool_use(std::string id, std::string name, Json input = Json::object()) {
  return {{"type", "tool_use"}, {"id", std::move(id)}, {"name", std::move(name)}, {"input", std::move(input)}};
}
// A single plan call whose steps all have empty argument objects, with "why" of "asked" and a null
// "then". read_plan_of builds the ReadPlan the planner is expected to read back from it.
Json plan_call(std::vector<std::string> operations) {
  Json steps = Json::array();
  for (auto& op : operations) steps.push_back({{"operation", std::move(op)}, {"arguments", Json::object()}});
  return tool_use("p", "plan", {{"steps", std::move(steps)}, {"why", "asked"}, {"then", nullptr}});
}
// A 200 response carrying the given content blocks. The stop reason defaults to tool_use; the
// sixty-block test passes end_turn with a text-only answer.
ScriptedResponse answer(Json content, std::string stop_reason = "tool_use") {
  return ScriptedResponse::json(200, {{"content", std::move(content)}, {"stop_reason", std::move(stop_reason)}});
}

// Two offers in the "files" application, so a listing shows exactly files.entry:a#open and
// files.entry:b#delete. The catalogue's other two members start empty; one case fills in the
// namespaces.
catalogue::Catalogue files_catalogue() {
  using tools::testing::offer;
  return {{offer("files", "files.entry:a", "open", "Open the file"), offer("files", "files.entry:b", "delete", "Delete")},
          {},
          {}};
}

// Mirror of plan_call: the same operations in order, each with an empty object as arguments, why
// "asked" and no then.
plan::ReadPlan read_plan_of(std::vector<std::string> operations) {
  plan::ReadPlan read{{}, "asked", std::nullopt};
  for (auto& op : operations) read.steps.push_back({std::move(op), nlohmann::json::object()});
  return read;
}

// Every way a conversation ends after the preconditions pass is a Failed error carrying one of the
// planner's texts.
ModelPlanError failure(std::string text) { return {ModelPlanError::Kind::Failed, std::move(text)}; }

class ModelPlanner : public ::testing::Test {
 protected:
  // Each test gets its own loopback server. If it cannot start, the test stops at once with the
  // server's error rather than failing later on a null pointer.
  void SetUp() override {
    auto started = ScriptedModelServer::start();
    ASSERT_TRUE(started) << started.error().display();
    server = std::move(*started);
  }

  // One Messages-protocol profile aimed at the scripted server: two models listed, m1 selected,
  // tool use on, and "local" active. The precondition cases change a copy of this to reach each
  // unavailable state.
  gateway::ProviderConfig config() const {
    gateway::ProviderProfile profile;
    profile.id = "local";
    profile.label = "Local models";
    profile.protocol = gateway::Protocol::Messages;
    profile.base_url = server->base_url(gateway::Protocol::Messages);
    profile.models = {{"m1", ""}, {"m2", "Model two"}};
    profile.selected_model = "m1";
    profile.tool_use = true;
    return {{profile}, "local"};
  }

  // Every conversation sends the same padded instruction with a step limit of 8. The clock
  // defaults to the steady clock, and the deadline test passes its own stepping clock instead.
  ModelPlan ask(const ModelState& state, std::span<const DocumentBlock> blocks = {},
                const catalogue::Catalogue& catalogue = files_catalogue(),
                const ModelClock& now = Clock::now) {
    return plan(state, "  open the file ", blocks, catalogue, 8, now);
  }

  // The JSON body of every request the server has received so far, in arrival order.
  std::vector<Json> bodies() const {
    std::vector<Json> out;
    for (const auto& request : server->requests()) out.push_back(request.json_body());
    return out;
  }

  std::unique_ptr<ScriptedModelServer> server;
};

// Walks to the enum of allowed operation ids inside the fourth tool's input schema (index 3).
// These assertions depend on that exact path, so reshaping the schema breaks them.
Json plan_enum(const Json& request) {
  return request.at("tools").at(3).at("input_schema").at("properties").at("steps").at("items").at("properties").at(
      "operation").at("enum");
}

// Three scripted answers: a listing; then text plus two discovery calls; then the plan. The
// planner must send three requests and answer each turn's calls in the order the model made them.
TEST_F(ModelPlanner, SendsTheConversationAndAnswersDiscoveryInCallOrder) {
  Json first = Json::array({tool_use("c1", "list_operations", {{"application", "files"}})});
  Json second = Json::array({{{"type", "text"}, {"text", "Checking."}},
                             tool_use("c2", "describe_operation", {{"operation", "files.entry:a#open"}}),
                             tool_use("c3", "list_applications")});
  server->push(answer(first));
  server->push(answer(second));
  server->push(answer(Json::array({plan_call({"files.entry:a#open"})})));

  std::vector<DocumentBlock> blocks = {{"heading", "Notes"}, {"paragraph", "Vesk: open the file"}};
  ModelPlan result = ask(model_state(config(), 9000, true), blocks);
  ASSERT_TRUE(result.has_value()) << result.error().text;
  EXPECT_EQ(*result, read_plan_of({"files.entry:a#open"}));

  auto sent = bodies();
  ASSERT_EQ(sent.size(), 3u);
  std::vector<std::string> keys;
  // ordered_json keeps insertion order, so this checks that the request body's keys go out as
  // model, max_tokens, system, tools, messages.
  for (const auto& [key, value] : sent[0].items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"model", "max_tokens", "system", "tools", "messages"}));
  EXPECT_EQ(sent[0]["model"], "m1");
  EXPECT_EQ(sent[0]["max_tokens"], 4096);
  EXPECT_EQ(sent[0]["system"], kSystem);
  EXPECT_EQ(sent[0]["tools"].size(), 4u);
  EXPECT_EQ(sent[0]["messages"],
            Json::array({{{"role", "user"},
                          {"content",
                           "The shared document as it stands:\n\n1. heading: Notes\n2. paragraph: Vesk: open the "
                           "file\n\nThe instruction asks for:\n\nopen the file\n"}}}));

  // The plan's operation field grows with what the listing printed, and only with that.
  EXPECT_EQ(plan_enum(sent[0]), Json::array({"none"}));
  // After the first listing, the enum holds the two listed ids before "none". The later describe
  // call and application listing add nothing, so the third request's enum equals the second's.
  EXPECT_EQ(plan_enum(sent[1]), Json::array({"files.entry:a#open", "files.entry:b#delete", "none"}));
  EXPECT_EQ(plan_enum(sent[2]), plan_enum(sent[1]));

  const Json& messages = sent[2]["messages"];
  // Five messages: the first user message, the first answer, its single tool result, the second
  // answer, and one user message holding both results of the second turn. The text block in that
  // answer gets no result.
  ASSERT_EQ(messages.size(), 5u);
  EXPECT_EQ(messages[0], sent[0]["messages"][0]);
  EXPECT_EQ(messages[1], Json({{"role", "assistant"}, {"content", first}}));
  EXPECT_EQ(messages[2],
            Json({{"role", "user"},
                  {"content", Json::array({{{"type", "tool_result"},
                                            {"tool_use_id", "c1"},
                                            {"content",
                                             "\nfiles.entry:a — A file (files.entry)\n"
                                             "  files.entry:a#open — Open the file\n"
                                             "\nfiles.entry:b — A file (files.entry)\n"
                                             "  files.entry:b#delete — Delete\n"}}})}}));
  EXPECT_EQ(messages[3], Json({{"role", "assistant"}, {"content", second}}));
  // Results sit in one content array in the same order as the calls: c2 first, then c3.
  const Json& results = messages[4]["content"];
  EXPECT_EQ(messages[4]["role"], "user");
  ASSERT_EQ(results.size(), 2u);
  EXPECT_EQ(results[0]["tool_use_id"], "c2");
  // Only the start of the description is pinned, so further lines the description adds do not
  // break this test.
  EXPECT_TRUE(results[0]["content"].get<std::string>().starts_with("files.entry:a#open\n  does: Open the file\n"));
  EXPECT_EQ(results[1]["tool_use_id"], "c3");
  EXPECT_NE(results[1]["content"].get<std::string>().find("\nfiles (files) — open, exporting 2 operations"),
            std::string::npos);
}

// Counts of 0, 60 and 61. The first block is 250 a's, expected cut to 200 plus the mark. Only the
// first 60 blocks appear, so 61 blocks give the same text as 60.
TEST_F(ModelPlanner, FirstMessageShowsSixtyBlocksEachCutAtTwoHundredCharacters) {
  for (size_t count : {0, 60, 61}) {
    SCOPED_TRACE(count);
    std::vector<std::string> texts;
    for (size_t i = 1; i <= count; ++i) texts.push_back(i == 1 ? std::string(250, 'a') : "block " + std::to_string(i));
    std::vector<DocumentBlock> blocks;
    for (const auto& text : texts) blocks.push_back({"paragraph", text});

    std::string expected = "The shared document as it stands:\n\n";
    if (count > 0) expected += "1. paragraph: " + std::string(200, 'a') + "…\n";
    // The loop stops at whichever comes first, the count or 60, matching how many blocks the
    // planner shows.
    for (size_t i = 2; i <= count && i <= 60; ++i) expected += fmt::format("{}. paragraph: block {}\n", i, i);
    expected += "\nThe instruction asks for:\n\nopen the file\n";

    size_t before = server->requests().size();
    // A text-only end_turn answer ends each conversation after one request with the "neither"
    // failure, so only the first message needs checking.
    server->push(answer(Json::array({{{"type", "text"}, {"text", "Done."}}}), "end_turn"));
    EXPECT_EQ(ask(model_state(config(), 9000, true), blocks),
              std::unexpected(failure("the model neither discovered actions nor submitted a plan")));
    auto sent = bodies();
    ASSERT_EQ(sent.size(), before + 1);
    EXPECT_EQ(sent.back()["messages"][0]["content"], expected);
  }
}

// Each case scripts its turns on the shared server. The request count afterwards shows the planner
// sent exactly one request per scripted turn and then stopped.
TEST_F(ModelPlanner, ReadsThePlanAgainstWhatListingsShowed) {
  struct Case {
    const char* name;
    std::vector<Json> turns;  // each response's content
    ModelPlan result;
    bool word_processor_document = false;
  } cases[] = {
      {"described but never listed",
       {Json::array({tool_use("c1", "describe_operation", {{"operation", "files.entry:a#open"}})}),
        Json::array({plan_call({"files.entry:a#open"})})},
       std::unexpected(failure(kNeverListed))},
      {"listed by another search",
       {Json::array({tool_use("c1", "list_operations", {{"search", "delete"}})}),
        Json::array({plan_call({"files.entry:a#open"})})},
       std::unexpected(failure(kNeverListed))},
      {"listed",
       {Json::array({tool_use("c1", "list_operations", {{"search", "delete"}})}),
        Json::array({plan_call({"files.entry:b#delete"})})},
       read_plan_of({"files.entry:b#delete"})},
      {"none needs no listing", {Json::array({plan_call({"none"})})}, read_plan_of({"none"})},
      {"nine steps",
       {Json::array({plan_call({"none", "none", "none", "none", "none", "none", "none", "none", "none"})})},
       std::unexpected(failure("named 9 operations, more than the 8 one instruction may be read as asking for"))},
      {"a recipe after a listing beside a word-processor document",
       {Json::array({tool_use("c1", "list_operations")}), Json::array({plan_call({"table"})})},
       read_plan_of({"table"}),
       true},
      {"a recipe never listed",
       {Json::array({plan_call({"table"})})},
       std::unexpected(failure(R"(named "table", which no listing in this conversation returned)")),
       true},
      {"a plan beside a discovery call",
       {Json::array({tool_use("c1", "list_applications"), plan_call({"none"})})},
       std::unexpected(failure("plan must be the only tool call in its turn"))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    size_t before = server->requests().size();
    for (const auto& turn : c.turns) server->push(answer(turn));
    auto catalogue = files_catalogue();
    // With the word-processor namespace present, "table" is accepted once any listing has happened
    // and refused when none has, even though no offer in this catalogue carries that id.
    if (c.word_processor_document) catalogue.namespaces = {"word-processor"};
    EXPECT_EQ(ask(model_state(config(), 9000, true), {}, catalogue), c.result);
    EXPECT_EQ(server->requests().size(), before + c.turns.size());
  }
}

// Twelve discovery answers, then a plan that is never asked for. The twelfth request is the last,
// and it carries 23 messages: the first message plus eleven answer-and-result pairs.
TEST_F(ModelPlanner, TwelveRequestsWithoutAPlanEndTheConversation) {
  for (int i = 0; i < 12; ++i) server->push(answer(Json::array({tool_use("c", "list_applications")})));
  server->push(answer(Json::array({plan_call({"none"})})));
  EXPECT_EQ(ask(model_state(config(), 9000, true)),
            std::unexpected(failure("the model exhausted the action-discovery turn limit")));
  auto sent = bodies();
  ASSERT_EQ(sent.size(), 12u);
  EXPECT_EQ(sent[11]["messages"].size(), 23u);
}

TEST_F(ModelPlanner, OneDeadlineCoversTheWholeConversation) {
  // Each look at the clock finds it 4 s later: requests go out with 5 s and 1 s left, and the
  // third finds the 9 s spent.
  Clock::time_point at{};
  // Captures `at` by reference, so every read of the clock, from anywhere in the planner, advances
  // the same shared time.
  ModelClock stepping = [&at] {
    auto now = at;
    at += std::chrono::seconds(4);
    return now;
  };
  for (int i = 0; i < 3; ++i) server->push(answer(Json::array({tool_use("c", "list_applications")})));
  EXPECT_EQ(ask(model_state(config(), 9000, true), {}, files_catalogue(), stepping),
            std::unexpected(failure("the call timed out")));
  // The third scripted answer is never fetched, because the spent deadline is seen before the
  // third request is sent.
  EXPECT_EQ(server->requests().size(), 2u);
}

// Each case checks live() and then that ask returns its error without contacting the server. The
// final empty check covers all cases at once, even though each case scripted a plan answer.
TEST_F(ModelPlanner, PreconditionsComeFirstAndSendNothing) {
  using Kind = ModelPlanError::Kind;
  const char* no_key_variable = "PELTO_MODEL_TEST_KEY_NEVER_SET";
  // Confirms the variable really is unset, so the missing-key case cannot pass by accident on a
  // machine that defines it.
  ASSERT_EQ(std::getenv(no_key_variable), nullptr);
  struct Case {
    const char* name;
    bool switched_on;
    uint64_t timeout_ms;
    std::function<void(gateway::ProviderConfig&)> change;
    bool live;
    ModelPlanError error;
  } cases[] = {
      {"switched off", false, 9000, [](auto&) {}, false, {Kind::Off, ""}},
      {"switched off before anything else", false, 9000, [](auto& c) { c.profiles.clear(); }, false,
       {Kind::Off, ""}},
      {"no active profile", true, 9000, [](auto& c) { c.active_profile_id.reset(); }, false,
       {Kind::Unavailable, ""}},
      {"no selected model", true, 9000, [](auto& c) { c.profiles[0].selected_model.reset(); }, false,
       {Kind::Unavailable, ""}},
      {"selected model not listed", true, 9000, [](auto& c) { c.profiles[0].selected_model = "m3"; }, false,
       {Kind::Unavailable, ""}},
      {"remote service without its key", true, 9000,
       [&](auto& c) {
         // A remote base URL whose key variable is unset leaves the model unreachable, so live()
         // is false and the error kind is Unavailable.
         c.profiles[0].base_url = "https://models.example.com";
         c.profiles[0].api_key_env = no_key_variable;
       },
       false, {Kind::Unavailable, ""}},
      {"no tool use", true, 9000, [](auto& c) { c.profiles[0].tool_use = false; }, true,
       failure("OpenAI-compatible action discovery has not been negotiated for this provider")},
      {"no time at all", true, 0, [](auto&) {}, true, failure("the call timed out")},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto configured = config();
    c.change(configured);
    ModelState state = model_state(configured, c.timeout_ms, c.switched_on);
    EXPECT_EQ(live(state), c.live);
    // A plan answer is scripted each time so that an early return cannot be mistaken for the
    // server simply having nothing to give.
    server->push(answer(Json::array({plan_call({"none"})})));
    EXPECT_EQ(ask(state), std::unexpected(c.error));
  }
  EXPECT_TRUE(server->requests().empty());
}

TEST_F(ModelPlanner, CarriesTheGatewaysErrorText) {
  // The same refusal twice: once asked of the gateway directly, once through the planner.
  for (int i = 0; i < 2; ++i)
    server->push(ScriptedResponse::json(400, {{"type", "error"}, {"error", {{"message", "bad tools"}}}}));
  ModelState state = model_state(config(), 9000, true);
  // Asking the gateway directly with a minimal body produces the error whose display text the
  // planner must carry verbatim as its failure.
  auto direct = state.gateway.plan("local", "m1", Json::object({{"model", "m1"}}), std::chrono::seconds(9));
  ASSERT_FALSE(direct.has_value());
  ModelPlan result = ask(state);
  EXPECT_EQ(result, std::unexpected(failure(direct.error().display())));
  // outcome_text puts the failure text after "the call failed: ".
  EXPECT_EQ(outcome_text(result), "the call failed: " + direct.error().display());
}

// Each result kind maps to one fixed log text. An Unavailable error with empty text reads "no api
// key", and any plan reads the same line whatever its steps are.
TEST(ModelOutcome, SaysHowAskingWent) {
  struct Case {
    ModelPlan result;
    const char* text;
  } cases[] = {
      {std::unexpected(ModelPlanError{ModelPlanError::Kind::Off, ""}), "switched off"},
      {std::unexpected(ModelPlanError{ModelPlanError::Kind::Unavailable, ""}), "no api key"},
      {std::unexpected(failure("the call timed out")), "the call failed: the call timed out"},
      {read_plan_of({"none"}), "the model chose from the exported actions"},
  };
  for (const auto& c : cases) EXPECT_EQ(outcome_text(c.result), c.text);
}

}  // namespace
}  // namespace pelto::agent::model
