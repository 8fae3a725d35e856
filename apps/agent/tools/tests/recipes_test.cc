// The recipes as the model is offered them: listed and described beside a word-processor document,
// absent from every rendering without one; and the renderings against the real word-processor
// surface on the demo brief.
#include <algorithm>

#include <gtest/gtest.h>

#include "apps/agent/catalogue/local_offers.h"
#include "apps/agent/catalogue/tests/room.h"
#include "apps/agent/tools/definitions.h"
#include "apps/agent/tools/run_tool.h"
#include "apps/agent/tools/tests/hand_catalogue.h"

namespace pelto::agent::tools {
namespace {

using testing::offer;
using testing::opener;
using Json = nlohmann::ordered_json;
using Ids = std::set<std::string>;

// A room with one word-processor operation and a chat opener onto denoted content. Putting
// word-processor in the namespaces is the only difference between the two rooms, and it alone
// decides whether the recipes appear.
catalogue::Catalogue hand_room(bool word_processor_document) {
  catalogue::Catalogue catalogue{{offer("word-processor", "word-processor.document", "insert-table",
                                        "Insert table", "word_processor.document", "Document"),
                                  opener("chat", true)},
                                 {},
                                 {}};
  if (word_processor_document) catalogue.namespaces = {"word-processor"};
  return catalogue;
}

// The recipes' group header: a resource agent.recipes of kind agent.recipe. The recipe lines below
// it use bare ids such as "table", with no resource prefix and no "#".
constexpr const char* kRecipeGroup =
    "\nagent.recipes — edits the agent makes on this document itself (agent.recipe)\n";
constexpr const char* kTableLine =
    "  table — Turn the run of bullets immediately above the instruction into a table.\n";
constexpr const char* kCaptionLine =
    "  caption — Add a caption paragraph underneath the first image in the document.\n";
constexpr const char* kHeadingLine =
    "  heading — Give a rough draft its structure: make the first line the document's title, and promote the "
    "section labels under it to headings.\n";
constexpr const char* kInsertTable =
    "\nword-processor.document — Document (word_processor.document)\n"
    "  word-processor.document#insert-table — Insert table\n";
// The chat opener's line carries the earlier-step suffix because hand_room builds it with
// room_denotes_content set.
constexpr const char* kOpenChat =
    "\nchat.app — the conversation (applications.app)\n"
    "  chat.app#open — open the conversation; takes what an earlier step produced, not words\n";

// Beside a document, the recipe group comes first, ahead of every catalogue offer.
// application=word-processor keeps the recipes along with insert-table, application=chat drops
// them, and kind=agent.recipe keeps only them. A search matches recipe text without regard to
// case. Without the document, a search only a recipe could match finds nothing. Each listed recipe
// id is recorded like any operation id.
TEST(Recipes, AreListedAheadOfTheOperationsBesideAWordProcessorDocument) {
  const std::string all_recipes = std::string(kRecipeGroup) + kTableLine + kCaptionLine + kHeadingLine;
  struct Case {
    bool document;
    const char* input;
    std::string text;
    Ids shown;
  } cases[] = {
      {true,
       "{}",
       all_recipes + kInsertTable + kOpenChat,
       {"caption", "chat.app#open", "heading", "none", "table", "word-processor.document#insert-table"}},
      {false,
       "{}",
       std::string(kInsertTable) + kOpenChat,
       {"chat.app#open", "none", "word-processor.document#insert-table"}},
      {true,
       R"({"application": "word-processor"})",
       all_recipes + kInsertTable,
       {"caption", "heading", "none", "table", "word-processor.document#insert-table"}},
      {true, R"({"application": "chat"})", kOpenChat, {"chat.app#open", "none"}},
      {true, R"({"kind": "agent.recipe"})", all_recipes, {"caption", "heading", "none", "table"}},
      {true,
       R"({"resource": "agent.recipes", "search": "Bullets TABLE"})",
       std::string(kRecipeGroup) + kTableLine,
       {"none", "table"}},
      {false, R"({"search": "bullets"})", "Nothing matches search=bullets.", {"none"}},
      {true, R"({"search": "caption"})", std::string(kRecipeGroup) + kCaptionLine, {"caption", "none"}},
  };
  for (const auto& c : cases) {
    // The trace names both the room and the input, since several cases share the input {}.
    SCOPED_TRACE(std::string(c.document ? "with" : "without") + " a document: " + c.input);
    ShownIds shown;
    EXPECT_EQ(run_tool("list_operations", Json::parse(c.input), hand_room(c.document), shown), c.text);
    EXPECT_EQ(shown.ids(), c.shown);
  }
}

// A recipe is described with "in: word-processor", a line saying the agent performs it itself, and
// no contract line. Describing it records nothing. Without a document the same id names nothing,
// and ids match case-sensitively, so "Caption" fails too.
TEST(Recipes, AreDescribedBesideAWordProcessorDocumentOnly) {
  ShownIds shown;
  EXPECT_EQ(run_tool("describe_operation", Json{{"operation", "caption"}}, hand_room(true), shown),
            "caption\n"
            "  does: Add a caption paragraph underneath the first image in the document.\n"
            "  to: edits the agent makes on this document itself (agent.recipe)\n"
            "  in: word-processor\n"
            "  the agent says: no application exports this; the agent performs it itself as edits on this "
            "document, named by this id alone, with no arguments.\n"
            "  availability: available\n"
            "  arguments: none. Pass {}.\n");
  EXPECT_EQ(shown.ids(), Ids{"none"});
  // The same shown is reused across these calls; none of the describe calls adds to it.
  EXPECT_EQ(run_tool("describe_operation", Json{{"operation", "caption"}}, hand_room(false), shown),
            "Nothing matches the operation caption.");
  EXPECT_EQ(run_tool("describe_operation", Json{{"operation", "Caption"}}, hand_room(true), shown),
            "Nothing matches the operation Caption.");
}

// list_applications counts only catalogue offers: the word processor exports 1 operation,
// insert-table, and the three recipes are not counted. Photos has no opener in this room, so it
// cannot be opened from here, while chat's opener is onto denoted content.
TEST(Recipes, ApplicationsAreListedAsTheCatalogueAloneGives) {
  ShownIds shown;
  EXPECT_EQ(
      run_tool("list_applications", Json::object(), hand_room(true), shown),
      "the conversation (chat) — not open, exporting 0 operations. None of what it can do is here to be "
      "named yet — opening it is what puts its operations on the list: `chat.app#open`, which opens onto "
      "the content this room already denotes. Leave its argument null: that content is filled in from what "
      "is here.\n"
      "the photo editor (photos) — not open, exporting 0 operations, and there is no opening it from here.\n"
      "the word processor (word-processor) — open, exporting 1 operation; ask `list_operations` with "
      "application=\"word-processor\" for them.\n");
}

// The demo brief as the agent holds it, with everything the surface offers an invited agent.
struct DemoBrief : ::testing::Test {
  // brief is declared before catalogue, so it is constructed first. The catalogue's initializer
  // takes &brief, and swapping the two members would hand it an unconstructed replica.
  Replica brief = catalogue::testing::word_processor_replica(catalogue::testing::demo_brief());
  // The catalogue is built once per test by add_local_offers over the demo brief's replica, with
  // invited permissions.
  catalogue::Catalogue catalogue = [this] {
    const actions::ActionContext context;
    catalogue::Catalogue built;
    catalogue::add_local_offers(
        built, {{&brief}, context, catalogue::testing::test_store(), catalogue::testing::invited()});
    return built;
  }();
  // Shared by every run() call within one test, so ids recorded by one listing are still there
  // when a later call builds the plan's enum.
  ShownIds shown;

  // Parses the input as JSON and runs the named tool against the fixture's catalogue and shown
  // ids.
  std::string run(std::string_view tool, const char* input) {
    return run_tool(tool, Json::parse(input), catalogue, shown);
  }
};

constexpr const char* kOntoDenotedContent =
    ", which opens onto the content this room already denotes. Leave its argument null: that content is "
    "filled in from what is here.\n";

// The expected count is taken from the catalogue itself rather than written down, and ASSERT_GT
// stops the test early if the surface offers too few operations. Both other applications open onto
// the brief's content, and only their two openers are recorded.
TEST_F(DemoBrief, ListsTheWordProcessorOpenAndTheOthersOpeningOntoItsContent) {
  size_t exported =
      std::ranges::count(catalogue.offers, std::string("word-processor"), &catalogue::Offer::application);
  ASSERT_GT(exported, 20u);
  EXPECT_EQ(
      run("list_applications", "{}"),
      "the conversation (chat) — not open, exporting 0 operations. None of what it can do is here to be "
      "named yet — opening it is what puts its operations on the list: `chat.app#open`" +
          std::string(kOntoDenotedContent) +
          "the photo editor (photos) — not open, exporting 0 operations. None of what it can do is here to "
          "be named yet — opening it is what puts its operations on the list: `photos.app#open`" +
          kOntoDenotedContent + "the word processor (word-processor) — open, exporting " +
          std::to_string(exported) +
          " operations; ask `list_operations` with application=\"word-processor\" for them.\n");
  EXPECT_EQ(shown.ids(), (Ids{"chat.app#open", "none", "photos.app#open"}));
}

// The listing starts with the three recipes, then the document's open, and ends with the photo
// editor's opener. The set size equals offers + 4 (three recipes and none) only if every offer id
// is distinct and none equals a recipe id. The loop then checks that each offer's id was recorded.
TEST_F(DemoBrief, ListsTheRecipesThenEveryOperationItOffers) {
  std::string text = run("list_operations", "{}");
  EXPECT_TRUE(text.starts_with(std::string(kRecipeGroup) + kTableLine + kCaptionLine + kHeadingLine +
                               "\nword-processor.document — Document (word_processor.document)\n"
                               "  word-processor.document#open — Open document\n"))
      << text;
  EXPECT_TRUE(
      text.ends_with("\nphotos.app — the photo editor (applications.app)\n"
                     "  photos.app#open — open the photo editor; takes what an earlier step produced, not "
                     "words\n"))
      << text;
  EXPECT_EQ(shown.ids().size(), catalogue.offers.size() + 4) << "every offer, the three recipes and none";
  for (const auto& offer : catalogue.offers) EXPECT_TRUE(shown.contains(catalogue::operation_id(offer)));
}

// Every word of the sentence must match. The table recipe's text contains turn, the, bullets,
// into, a and table, but "Insert table" lacks bullets, so only the recipe comes back. The single
// word "table" then matches both, with the recipe group first.
TEST_F(DemoBrief, TheBulletsRequestFindsTheTableRecipeWhichAPlanMayThenName) {
  EXPECT_EQ(run("list_operations", R"({"search": "turn the bullets into a table"})"),
            std::string(kRecipeGroup) + kTableLine);
  auto operation = tool_definitions(
      shown, 8)[3]["input_schema"]["properties"]["steps"]["items"]["properties"]["operation"];
  // Only what was listed can be planned: after that one listing the enum holds just "none" and
  // "table", and insert-table is absent.
  EXPECT_EQ(operation["enum"], Json::parse(R"(["none", "table"])"));
  EXPECT_EQ(run("list_operations", R"({"search": "table"})"),
            std::string(kRecipeGroup) + kTableLine +
                "\nword-processor.document — Document (word_processor.document)\n"
                "  word-processor.document#insert-table — Insert table\n");
}

// save-as against the real surface, with its one optional path parameter. A recipe is described by
// its bare id in this catalogue too, and neither description records an id.
TEST_F(DemoBrief, DescribesItsOperations) {
  EXPECT_EQ(run("describe_operation", R"({"operation": "word-processor.document#save-as"})"),
            "word-processor.document#save-as\n"
            "  does: Save document as\n"
            "  to: Document (word_processor.document)\n"
            "  in: word-processor\n"
            "  availability: available\n"
            "  contract: permission=Write; risk=Low; confirmation=None; retry=AtMostOnce; reversible=false; "
            "execution=Immediate; result=None\n"
            "  structured arguments:\n"
            "    path: text (optional) — Direct filesystem path; omit to open the system file picker\n"
            "  Pass one JSON object containing exactly the parameters above.\n");
  EXPECT_TRUE(
      run("describe_operation", R"({"operation": "heading"})").starts_with("heading\n  does: Give a rough"));
  EXPECT_EQ(shown.ids(), Ids{"none"});
}

}  // namespace
}  // namespace pelto::agent::tools
