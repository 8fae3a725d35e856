// The catalogues of a document decision and of a task run, and the surfaces on the app table.
#include "apps/agent/catalogue/catalogue.h"

#include <gtest/gtest.h>

#include "apps/agent/catalogue/opener.h"
#include "apps/agent/catalogue/tests/room.h"
#include "interfaces/actions/descriptor_json.h"

namespace pelto::agent::catalogue {
namespace {

using testing::ids_of;

// Builds a broker entry for the word processor whose descriptor matches its resource and action
// and declares read.
collab::CatalogueEntry published(std::string room, std::string resource, std::string action) {
  actions::OperationDescriptor d;
  d.resource_id = resource;
  d.action_id = action;
  d.action_label = "published";
  d.permission = actions::Permission::Read;
  return {std::move(room), "so.pelto.word-processor", resource, action,
          actions::descriptor_to_json(d).dump()};
}

// Fixture for document decisions. document starts as the demo replica and others starts empty, and
// decide rebuilds the catalogue from whatever the test has put in these fields.
struct Decision : ::testing::Test {
  std::optional<Replica> document = testing::demo_replica();
  std::vector<Replica> others;
  const actions::ActionContext context;
  const ui::PermissionContext permissions = testing::invited();

  // held_replicas puts the document first and then the others, and the catalogue is built afresh
  // on each call.
  Catalogue decide(std::span<const collab::CatalogueEntry> entries) {
    return document_catalogue(entries,
                              {held_replicas(document, others), context, testing::test_store(), permissions});
  }
};

// Broker offers lead, in entry order. Each one whose local form matches a local offer pushes that
// local offer out, so those local ids are no longer found.
TEST_F(Decision, BrokerOffersComeFirstAndLocalRepeatsAreLeftOut) {
  const auto alone = decide({});
  const std::vector<collab::CatalogueEntry> entries = {
      published("3", "word-processor.document", "save"),
      published("4", "chat.app", "open"),
      published("4", "files.entry", "list"),
  };
  auto catalogue = decide(entries);
  auto ids = ids_of(catalogue);
  ASSERT_EQ(ids.size(), alone.offers.size() + 1) << "two of the three repeat a local offer";
  EXPECT_EQ(std::vector<std::string>(ids.begin(), ids.begin() + 3),
            (std::vector<std::string>{"broker:3:word-processor.document#save", "broker:4:chat.app#open",
                                      "broker:4:files.entry#list"}));
  EXPECT_EQ(find_offer(catalogue, "word-processor.document#save"), nullptr);
  EXPECT_EQ(find_offer(catalogue, "chat.app#open"), nullptr);
  EXPECT_NE(find_offer(catalogue, "photos.app#open"), nullptr);
  // find_opener takes the first opener and broker offers come first, so the broker opener at index
  // 1 answers for chat.
  EXPECT_EQ(find_opener(catalogue, "chat"), &catalogue.offers[1]);
  // Every other local offer stays, in its order.
  std::vector<std::string> rest(ids.begin() + 3, ids.end());
  std::vector<std::string> expected;
  for (const auto& id : ids_of(alone))
    if (id != "word-processor.document#save" && id != "chat.app#open") expected.push_back(id);
  EXPECT_EQ(rest, expected);
  // Resources and namespaces come from the held replicas alone, so published entries leave them as
  // they were.
  EXPECT_EQ(catalogue.resources, alone.resources);
  EXPECT_EQ(catalogue.namespaces, alone.namespaces);
}

TEST_F(Decision, ASecondReplicaOfTheSameApplicationRepeatsNothing) {
  const auto alone = decide({});
  // Another replica of the same document: the same resources and operations again.
  others.push_back(*load_addressed_document(document->doc.save(), testing::kAgent));
  // decide reads others afresh, so this call sees both replicas. Equal ids show that the repeats
  // were dropped and the namespace is listed once.
  auto catalogue = decide({});
  EXPECT_EQ(ids_of(catalogue), ids_of(alone));
  EXPECT_EQ(catalogue.namespaces, std::vector<std::string>{"word-processor"});
}

TEST_F(Decision, NothingHeldAndNothingPublished) {
  document.reset();
  // With no replica held and nothing published, only the three application openers remain, in
  // table order.
  auto catalogue = decide({});
  EXPECT_EQ(ids_of(catalogue),
            (std::vector<std::string>{"word-processor.app#open", "chat.app#open", "photos.app#open"}));
}

// A task catalogue holds broker offers only. "nowhere" names no room and is dropped, "+9" becomes
// room 9, and no resources or namespaces are recorded.
TEST(TaskCatalogue, TheBrokerOffersAlone) {
  const std::vector<collab::CatalogueEntry> entries = {published("3", "word-processor.document", "save"),
                                                       published("nowhere", "files.entry", "list"),
                                                       published("+9", "files.entry", "list")};
  auto catalogue = task_catalogue(entries, testing::invited());
  EXPECT_EQ(ids_of(catalogue),
            (std::vector<std::string>{"broker:3:word-processor.document#save", "broker:9:files.entry#list"}));
  EXPECT_TRUE(catalogue.resources.empty());
  EXPECT_TRUE(catalogue.namespaces.empty());
  EXPECT_TRUE(task_catalogue({}, testing::invited()).offers.empty());
}

// Only the first table entry, the word processor, has a surface. Registering surfaces adds its one
// executor type, and a second registration into the same registry returns false.
TEST(AppSurfaces, OnlyTheWordProcessorHasOneAndItRegistersItsExecutor) {
  auto table = app_table();
  ASSERT_EQ(table.size(), 3u);
  ASSERT_NE(table[0].surface, nullptr);
  EXPECT_EQ(table[1].surface, nullptr);
  EXPECT_EQ(table[2].surface, nullptr);

  actions::ActionRegistry registry;
  ASSERT_TRUE(register_surfaces(registry, testing::test_store()));
  EXPECT_EQ(registry.operation_types(), std::vector<std::string>{"word-processor.action"});
  EXPECT_FALSE(register_surfaces(registry, testing::test_store())) << "an executor is registered once";

  Replica brief = testing::demo_replica();
  auto resources = table[0].surface->resources(brief.doc, actions::ActionContext{}, testing::test_store());
  ASSERT_EQ(resources.size(), 1u);
  EXPECT_EQ(resources[0].id, "word-processor.document");
  // denotes_content is true for the demo brief and false for a document imported from empty
  // markdown.
  EXPECT_TRUE(table[0].surface->denotes_content(brief.doc));
  EXPECT_FALSE(table[0].surface->denotes_content(testing::word_processor_replica("").doc));
}

}  // namespace
}  // namespace pelto::agent::catalogue
