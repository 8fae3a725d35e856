/*
 * Tests act_on_replica against the word processor's executor and against a stub executor that
 * commits by itself. The fixture builds a person's document with one paragraph, loads the agent's
 * replica from its save, and registers the executor in SetUp. operation() rebuilds the resource
 * tree with the caret in a chosen block and picks one descriptor from the door's survey.
 */
#include "apps/agent/apply/act.h"

#include <algorithm>
#include <filesystem>

#include <gtest/gtest.h>

#include "apps/word_processor/executor.h"
#include "apps/word_processor/surface.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/mutate.h"

namespace pelto::agent {
namespace {

const crdt::ActorId kAgent = crdt::ActorId::from_string("Vesk");

// The person's document, the agent's replica of it, and the word processor's executor.
struct Acting : ::testing::Test {
  // Declared before person because members initialize in declaration order and make_person writes
  // it.
  std::string block;  // before the person's document, which names it
  crdt::Document person = make_person();
  // Loaded from the person's save, so replica and person share history and the agent's change
  // applies to person directly.
  Replica replica = *load_addressed_document(person.save(), kAgent);
  actions::ActionRegistry registry;
  // Never written: these edits place no images.
  blobstore::Store blobs{std::filesystem::temp_directory_path() / "pelto-act-test-blobs"};

  void SetUp() override { ASSERT_TRUE(word_processor::register_actions(registry, blobs)); }

  crdt::Document make_person() {
    auto doc = model::new_document(crdt::ActorId::from_string("person"));
    auto m = *model::open(*doc);
    auto gen = model::seeded_id_gen(*doc);
    model::DocMut mut(*doc, m, gen);
    block = *mut.insert_block(std::nullopt, "paragraph");
    EXPECT_TRUE(mut.splice_text(block, 0, 0, "The brief"));
    history::commit_stamped(*doc);
    return std::move(*doc);
  }

  // The tree as the word processor shows it with the caret in `caret`, and one of its operations.
  std::vector<actions::Resource> trees;
  // Rebuilds the member trees on each call; ActRequest holds only a span of resources, so trees
  // must outlive the act call that uses them.
  std::optional<actions::OperationDescriptor> operation(const std::string& caret, std::string_view resource,
                                                        std::string_view action) {
    word_processor::ViewState view;
    view.caret_block = caret;
    trees = {word_processor::resource_tree(replica.doc, view, blobs)};
    for (auto& d : actions::door::survey(trees))
      if (d.resource_id == resource && d.action_id == action) return d;
    return std::nullopt;
  }
  std::optional<std::string> align_of(crdt::Document& doc) {
    auto m = model::open(doc);
    return model::materialize(doc, *m).body().find(block)->attr_str("align");
  }
};

TEST_F(Acting, TheChangeIsTheAgentsOneStampedCommitAndReachesThePerson) {
  auto centre = operation(block, "word-processor.document", "align-center");
  ASSERT_TRUE(centre);
  // Set before acting so the stamped commit carries it; the last version is checked against it
  // below.
  replica.run_context = nlohmann::json{{"action", {{"label", "Agent task"}}}};
  auto acted = act_on_replica(replica, kAgent, {trees, *centre, nlohmann::json::object(), false, "centre it"},
                              registry);
  ASSERT_TRUE(acted) << acted.error().display();
  ASSERT_TRUE(acted->change);
  EXPECT_TRUE(acted->change->stamped);
  EXPECT_TRUE(acted->replicated.empty()) << "an edit of the document is no device operation";

  auto last = history::versions(replica.doc).back();
  // The agent's actor in hex: the commit is the agent's, not the person's.
  EXPECT_EQ(last.actor_hex, "5665736b");
  EXPECT_EQ(last.message, "centre it");
  EXPECT_EQ(last.context, replica.run_context);
  EXPECT_GT(last.time_ms, 0);

  // The incremental bytes alone bring the person to the replica's heads, because the replica began
  // from the person's save.
  ASSERT_TRUE(person.load_incremental(acted->change->bytes));
  EXPECT_EQ(person.heads(), replica.doc.heads());
  EXPECT_EQ(align_of(person), "center");
  // stamp_commit already took the save, so a second one has nothing left.
  EXPECT_TRUE(replica.doc.save_incremental().empty()) << "the change was taken once";

  // The same again changes nothing, so there is nothing to publish.
  auto again = act_on_replica(replica, kAgent, {trees, *centre, nlohmann::json::object(), false, "centre it"},
                              registry);
  ASSERT_TRUE(again) << again.error().display();
  // Already centred, so the heads stay put and stamp_commit returns nothing.
  EXPECT_FALSE(again->change);
}

TEST_F(Acting, ARefusalLeavesTheReplicaAsItWas) {
  // The caret names gone, which is no block of the document; the door's error carries
  // kActionRefused.
  auto table = operation("gone", "word-processor.document", "insert-table");
  ASSERT_TRUE(table);
  auto heads = replica.doc.heads();
  auto acted =
      act_on_replica(replica, kAgent, {trees, *table, nlohmann::json::object(), false, "a table"}, registry);
  ASSERT_FALSE(acted);
  EXPECT_NE(acted.error().display().find(word_processor::kActionRefused), std::string::npos);
  // No pending ops, unchanged heads and an empty incremental save: whatever the executor wrote was
  // undone.
  EXPECT_EQ(replica.doc.pending_ops(), 0u);
  EXPECT_EQ(replica.doc.heads(), heads);
  EXPECT_TRUE(replica.doc.save_incremental().empty());
}

// An executor that closes its own transaction: its change still goes out, without a stamp.
TEST(ActingOnOwnCommit, TheChangeIsPublishedUnstamped) {
  crdt::Document doc(kAgent);
  // No application row is needed: act_on_replica never reads it.
  Replica replica{std::move(doc), nullptr, std::nullopt, std::nullopt};
  actions::ActionRegistry registry;
  ASSERT_TRUE(registry.add(
      "notes.action",
      [](crdt::Document& d, const actions::ExecutionRequest&) -> Result<actions::ExecutorAnswer> {
        PELTO_CHECK(d.put(crdt::ObjId::root(), "title", "mine"), "write");
        // Closing the transaction here leaves nothing pending, so stamp_commit takes the
        // moved-heads branch.
        d.commit();
        return actions::ExecutorAnswer::done();
      }));
  std::vector<actions::Resource> trees = {
      actions::Resource("notes.board", "notes.board", "Board")
          .with_action(actions::ActionSpec("retitle", "Retitle").with_encoder([](const actions::ActionArgs&) {
            // The encoder's operation type names the registry key added above.
            return actions::resource::enforce_operation_type("notes.action", nlohmann::json{{"Retitle", {}}});
          }))};
  auto descriptor = actions::door::survey(trees).front();
  auto acted = act_on_replica(replica, kAgent,
                              {trees, descriptor, nlohmann::json::object(), false, "retitle"}, registry);
  ASSERT_TRUE(acted) << acted.error().display();
  ASSERT_TRUE(acted->change);
  EXPECT_FALSE(acted->change->stamped);
  // A fresh document takes the change on its own, since the replica's document began empty.
  crdt::Document peer;
  ASSERT_TRUE(peer.load_incremental(acted->change->bytes));
  EXPECT_EQ(peer.get(crdt::ObjId::root(), "title")->as_string(), "mine");
}

}  // namespace
}  // namespace pelto::agent
