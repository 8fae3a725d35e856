#pragma once
// A room for the catalogue's tests: replicas of real documents as the agent holds them, the blob
// store their surfaces read, and permissions built from grants.
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <unistd.h>
#include <vector>

#include <gtest/gtest.h>

#include "apps/agent/apply/replica.h"
#include "apps/agent/catalogue/offer.h"
#include "apps/agent/catalogue/operation_id.h"
#include "apps/word_processor/seed.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/ids.h"
#include "interfaces/docmodel/markdown.h"
#include "interfaces/docmodel/mutate.h"
#include "interfaces/ui/permission.h"

namespace pelto::agent::catalogue::testing {

inline const crdt::ActorId kAgent = crdt::ActorId::from_string("Vesk");

inline std::string demo_brief() {
  std::ifstream in(std::string(PELTO_DEMO_DIR) + "/brief.md");
  std::stringstream text;
  text << in.rdbuf();
  EXPECT_FALSE(text.str().empty()) << "the demo brief is missing";
  return text.str();
}

// The agent's replica of a word-processor document a person wrote from markdown.
inline Replica word_processor_replica(std::string_view markdown) {
  auto doc = pelto::model::new_document(crdt::ActorId::from_string("person"));
  EXPECT_TRUE(doc);
  auto m = *pelto::model::open(*doc);
  auto ids = pelto::model::seeded_id_gen(*doc);
  pelto::model::DocMut mut(*doc, m, ids);
  EXPECT_TRUE(pelto::model::FormatProvider::import(markdown, mut));
  history::commit_stamped(*doc);
  auto replica = load_addressed_document(doc->save(), kAgent);
  EXPECT_TRUE(replica) << replica.error().display();
  return std::move(*replica);
}

inline const blobstore::Store& test_store();

// The project's demo document as the agent holds it: the brief, with the poster after its first
// paragraph.
inline Replica demo_replica() {
  std::ifstream in(std::string(PELTO_DEMO_DIR) + "/poster.png", std::ios::binary);
  std::vector<uint8_t> png((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(png.empty()) << "the demo poster is missing";
  auto doc = word_processor::seed_document(demo_brief(), std::span<const uint8_t>(png),
                                           crdt::ActorId::from_string("person"), test_store());
  EXPECT_TRUE(doc) << doc.error().display();
  auto replica = load_addressed_document(doc->save(), kAgent);
  EXPECT_TRUE(replica) << replica.error().display();
  return std::move(*replica);
}

// A principal "vesk" holding the grants, each (application id, grant).
inline ui::PermissionContext permissions(std::vector<std::pair<std::string, std::string>> grants) {
  std::vector<ui::Capability> caps;
  for (auto& [app, grant] : grants) caps.push_back({"vesk", std::move(app), std::move(grant)});
  return ui::PermissionContext::from_capabilities({{"vesk"}}, std::move(caps));
}
// Every application of the table, up to writing.
inline ui::PermissionContext invited() { return permissions({{"so.pelto.word-processor", "invited"}}); }

inline const blobstore::Store& test_store() {
  static const blobstore::Store store("/tmp/pelto-catalogue-tests-" + std::to_string(::getpid()));
  return store;
}

// The operation ids of the offers, in catalogue order.
inline std::vector<std::string> ids_of(const Catalogue& catalogue) {
  std::vector<std::string> ids;
  for (const auto& offer : catalogue.offers) ids.push_back(operation_id(offer));
  return ids;
}
}  // namespace pelto::agent::catalogue::testing
