// Local offers against the real word-processor surface: what the surfaces present offer, in
// replica and survey order, then the openers of the applications that have nothing here.
#include "apps/agent/catalogue/local_offers.h"

#include <gtest/gtest.h>

#include "apps/agent/catalogue/permission.h"
#include "apps/agent/catalogue/tests/room.h"
#include "apps/word_processor/surface.h"

namespace pelto::agent::catalogue {
namespace {

using testing::ids_of;

// Runs add_local_offers on an empty catalogue with a default action context and the shared test
// store. It returns whatever offers, resources and namespaces that call adds.
Catalogue local_catalogue(std::vector<const Replica*> replicas, const ui::PermissionContext& permissions) {
  const actions::ActionContext context;
  Catalogue catalogue;
  add_local_offers(catalogue, {std::move(replicas), context, testing::test_store(), permissions});
  return catalogue;
}

// With no replicas, each table application gets only an opener with its label and note, no content
// input, no parameters and no availability. Nothing is recorded as a resource or namespace.
TEST(LocalOffers, AnEmptyRoomOffersToOpenEachApplicationInTableOrder) {
  auto catalogue = local_catalogue({}, testing::invited());
  ASSERT_EQ(ids_of(catalogue),
            (std::vector<std::string>{"word-processor.app#open", "chat.app#open", "photos.app#open"}));
  const std::pair<const char*, const char*> apps[] = {
      {"word-processor", "the word processor"}, {"chat", "the conversation"}, {"photos", "the photo editor"}};
  // apps runs in step with the offers, so the first three offers must be the openers in exactly
  // this order.
  for (size_t i = 0; i < std::size(apps); ++i) {
    const Offer& offer = catalogue.offers[i];
    const auto& d = offer.descriptor;
    EXPECT_TRUE(offer.origin.is_local());
    EXPECT_EQ(offer.application, apps[i].first);
    EXPECT_EQ(d.resource_kind, "applications.app");
    EXPECT_EQ(d.resource_label, apps[i].second);
    EXPECT_EQ(d.action_label, std::string("open ") + apps[i].second);
    // The note is the resource label followed by a fixed sentence. Any change to that wording in
    // the code breaks this expected text.
    EXPECT_EQ(d.note,
              std::string(apps[i].second) +
                  " is not open in this room, so none of what it can do is here to be named yet. Opening "
                  "it is what puts its own operations on this list.");
    EXPECT_FALSE(d.content_input);
    EXPECT_FALSE(d.consumes_content());
    EXPECT_TRUE(d.parameters.empty());
    EXPECT_FALSE(d.availability);
  }
  EXPECT_TRUE(catalogue.resources.empty());
  EXPECT_TRUE(catalogue.namespaces.empty());
}

// Openers ask to write the application they open, so viewer and commenter grants admit none. An
// editor of chat admits only the chat opener, a grant keyed by the bare namespace "photos" works
// as well, and invited admits all three.
TEST(LocalOffers, OpenersPassThePermissionCheckToo) {
  struct Case {
    const char* what;
    ui::PermissionContext permissions;
    std::vector<std::string> ids;
  } cases[] = {
      {"nothing granted", {}, {}},
      {"viewer everywhere",
       testing::permissions({{"so.pelto.word-processor", "viewer"}, {"so.pelto.chat", "viewer"}}),
       {}},
      {"commenter of chat", testing::permissions({{"so.pelto.chat", "commenter"}}), {}},
      {"editor of chat", testing::permissions({{"so.pelto.chat", "editor"}}), {"chat.app#open"}},
      {"owner of photos by namespace", testing::permissions({{"photos", "owner"}}), {"photos.app#open"}},
      {"invited into the room",
       testing::invited(),
       {"word-processor.app#open", "chat.app#open", "photos.app#open"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(ids_of(local_catalogue({}, c.permissions)), c.ids);
  }
}

// The demo brief as the agent holds it.
struct DemoRoom : ::testing::Test {
  Replica brief = testing::demo_replica();
  std::vector<actions::Resource> tree() const {
    return {word_processor::resource_tree(brief.doc, word_processor::ViewState{}, testing::test_store())};
  }
};

// With the brief held, the offers are the surveyed tree's descriptors that pass the check, in
// survey order, followed by the chat and photos openers. The word processor itself gets no opener.
TEST_F(DemoRoom, TheWordProcessorOffersItsTreeInSurveyOrderThenTheOthersOpenOntoItsContent) {
  auto catalogue = local_catalogue({&brief}, testing::invited());
  auto surveyed = actions::door::survey(tree());
  std::vector<std::string> expected;
  for (const auto& d : surveyed)
    if (admitted(testing::invited(), d)) expected.push_back(d.operation_id());
  // Guards against an empty or cut-short survey, which would let the comparison below pass with
  // almost nothing checked.
  ASSERT_GT(expected.size(), 20u);
  expected.push_back("chat.app#open");
  expected.push_back("photos.app#open");
  EXPECT_EQ(ids_of(catalogue), expected);

  for (const auto& offer : catalogue.offers) EXPECT_TRUE(offer.origin.is_local());
  EXPECT_EQ(catalogue.offers.front().application, "word-processor");
  EXPECT_EQ(catalogue.offers.front().descriptor.resource_id, "word-processor.document");
  // The last two offers are the openers. Because the room has content, each takes one optional
  // parameter described as the content to open it onto.
  for (size_t i = catalogue.offers.size() - 2; i < catalogue.offers.size(); ++i) {
    const auto& d = catalogue.offers[i].descriptor;
    EXPECT_TRUE(d.consumes_content()) << d.operation_id();
    ASSERT_TRUE(d.content_input);
    EXPECT_EQ(d.content_input->description, "The content to open it onto");
    ASSERT_EQ(d.parameters.size(), 1u);
    EXPECT_EQ(d.parameters[0].description, "The content to open it onto");
    EXPECT_FALSE(d.parameters[0].required);
  }
  EXPECT_EQ(catalogue.namespaces, std::vector<std::string>{"word-processor"});
}

// The records follow a depth-first walk of the tree that lists each parent before its children,
// and each record carries id, label and facts. The root is the document, with no facts.
TEST_F(DemoRoom, ResourceRecordsFollowTheTreeWithTheirFacts) {
  auto catalogue = local_catalogue({&brief}, testing::invited());
  std::vector<ResourceRecord> expected;
  // The lambda takes itself as its first argument so it can recurse, since a lambda cannot name
  // itself.
  auto walk = [&](auto& self, const actions::Resource& r) -> void {
    expected.push_back({r.id, r.label, r.facts});
    for (const auto& child : r.children) self(self, child);
  };
  for (const auto& root : tree()) walk(walk, root);
  EXPECT_EQ(catalogue.resources, expected);
  ASSERT_FALSE(catalogue.resources.empty());
  EXPECT_EQ(catalogue.resources.front(), (ResourceRecord{"word-processor.document", "Document", {}}));
  // Below the root: the brief's history and styles, among others.
  EXPECT_NE(find_resource(catalogue, "word-processor.revisions"), nullptr);
  EXPECT_EQ(find_resource(catalogue, "word-processor.revisions")->label, "Revision history");
  EXPECT_EQ(find_resource(catalogue, "word-processor.nothing"), nullptr);
}

// A viewer grant keeps only word-processor offers at read level or below. It loses more than the
// two openers that the invited catalogue adds, and the document's open operation stays.
TEST_F(DemoRoom, PermissionsNarrowTheSurfacesOffers) {
  auto viewer = testing::permissions({{"so.pelto.word-processor", "viewer"}});
  auto catalogue = local_catalogue({&brief}, viewer);
  auto all = local_catalogue({&brief}, testing::invited());
  ASSERT_FALSE(catalogue.offers.empty());
  // all.offers.size() - 2 leaves out the chat and photos openers, so at least one surface offer
  // must also be missing for the viewer.
  EXPECT_LT(catalogue.offers.size(), all.offers.size() - 2);
  for (const auto& offer : catalogue.offers) {
    EXPECT_EQ(offer.application, "word-processor");
    EXPECT_LE(level_for(offer.descriptor.permission), ui::PermissionLevel::Read) << operation_id(offer);
  }
  EXPECT_NE(find_offer(catalogue, "word-processor.document#open"), nullptr);
}

// Whether the room denotes content decides the chat opener's content input. A line or a lone
// heading counts; empty markdown does not, and then the opener has no parameters.
TEST(LocalOffers, ContentTheRoomDenotes) {
  struct Case {
    const char* what;
    const char* markdown;
    bool consumes;
  } cases[] = {
      {"text", "A line.\n", true},
      {"a heading only", "# Title\n", true},
      {"nothing", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Replica replica = testing::word_processor_replica(c.markdown);
    auto catalogue = local_catalogue({&replica}, testing::invited());
    const Offer* chat = find_offer(catalogue, "chat.app#open");
    ASSERT_NE(chat, nullptr);
    EXPECT_EQ(chat->descriptor.consumes_content(), c.consumes);
    EXPECT_EQ(chat->descriptor.parameters.empty(), !c.consumes);
    EXPECT_EQ(find_offer(catalogue, "word-processor.app#open"), nullptr) << "its surface has resources";
  }
}

// A chat replica has no surface, so it adds no offers, resources or namespaces, and every
// application, chat included, still gets its opener.
TEST(LocalOffers, AnApplicationWithoutASurfaceContributesNothing) {
  crdt::Document chat_doc(testing::kAgent);
  ASSERT_TRUE(chat_doc.put(crdt::ObjId::root(), "seeded", true));
  chat_doc.commit();
  Replica chat{std::move(chat_doc), app_by_id("so.pelto.chat"), std::nullopt, std::nullopt};
  auto catalogue = local_catalogue({&chat}, testing::invited());
  EXPECT_EQ(ids_of(catalogue),
            (std::vector<std::string>{"word-processor.app#open", "chat.app#open", "photos.app#open"}));
  EXPECT_TRUE(catalogue.namespaces.empty());
  EXPECT_TRUE(catalogue.resources.empty());
}

// held_replicas returns pointers into its arguments: the document first when there is one, then
// others in vector order. The pointers stay valid only while those objects live.
TEST(HeldReplicas, TheAddressedDocumentFirstThenTheOthersAsTheyJoined) {
  std::optional<Replica> document = testing::word_processor_replica("Doc.\n");
  std::vector<Replica> others;
  others.push_back(testing::word_processor_replica("One.\n"));
  others.push_back(testing::word_processor_replica("Two.\n"));
  EXPECT_EQ(held_replicas(document, others),
            (std::vector<const Replica*>{&*document, &others[0], &others[1]}));
  EXPECT_EQ(held_replicas(std::nullopt, others), (std::vector<const Replica*>{&others[0], &others[1]}));
}

}  // namespace
}  // namespace pelto::agent::catalogue
