/*
 * Tests the application table, claiming, replica loading and merging, peer state, the body-change
 * watcher, the view's currency and stamped commits. word_document and chat_document build source
 * documents. The Peers fixture gives a person's word-processor document and the agent's replica
 * loaded from its save, and person_types adds one block as a stamped commit and returns it as
 * incremental bytes. Several tests capture stderr to assert the exact single line a call logs.
 */
#include "apps/agent/apply/replica.h"

#include <algorithm>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>

#include "apps/agent/apply/replica_surface.h"
#include "interfaces/base/log.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/mutate.h"

namespace pelto::agent {
namespace {

const crdt::ActorId kAgent = crdt::ActorId::from_string("Vesk");
const crdt::ObjId kRoot = crdt::ObjId::root();

// A new folio-schema document, which the word processor claims.
crdt::Document word_document() {
  auto doc = model::new_document(crdt::ActorId::from_string("person"));
  EXPECT_TRUE(doc);
  return std::move(*doc);
}

// With with_folio the document also opens under the document model, and the tests expect chat
// still to claim it.
crdt::Document chat_document(bool with_folio) {
  crdt::Document doc = with_folio ? word_document() : crdt::Document(crdt::ActorId::from_string("chat"));
  EXPECT_TRUE(doc.put(kRoot, "seeded", true));
  doc.commit();
  return doc;
}

TEST(AppTable, NamesEachAppByIdAndNamespaceInCatalogueOrder) {
  const std::pair<std::string_view, std::string_view> expected[] = {
      {"so.pelto.word-processor", "word-processor"},
      {"so.pelto.chat", "chat"},
      {"so.pelto.photos", "photos"}};
  auto table = app_table();
  ASSERT_EQ(table.size(), std::size(expected));
  for (size_t i = 0; i < table.size(); ++i) {
    EXPECT_EQ(table[i].id, expected[i].first);
    EXPECT_EQ(table[i].ns, expected[i].second);
    EXPECT_EQ(app_by_id(expected[i].first), &table[i]);
  }
  EXPECT_EQ(app_by_id("word-processor"), nullptr) << "a namespace is not an id";
}

TEST(Claim, FirstPassMarksBeatTheWordProcessorFallback) {
  struct Case {
    const char* what;
    std::function<crdt::Document()> make;
    const char* app;  // nullptr: nobody
  } cases[] = {
      {"word processor", [] { return word_document(); }, "so.pelto.word-processor"},
      {"chat with folio schema", [] { return chat_document(true); }, "so.pelto.chat"},
      {"photos_edits map",
       [] {
         crdt::Document d;
         EXPECT_TRUE(d.put_object(kRoot, "photos_edits", crdt::ObjType::Map));
         return d;
       },
       "so.pelto.photos"},
      {"older edits scalar",
       [] {
         crdt::Document d;
         EXPECT_TRUE(d.put(kRoot, "edits", int64_t{3}));
         return d;
       },
       "so.pelto.photos"},
      {"edits as a map is nobody's",
       [] {
         crdt::Document d;
         EXPECT_TRUE(d.put_object(kRoot, "edits", crdt::ObjType::Map));
         return d;
       },
       nullptr},
      {"photos_edits scalar is nobody's",
       [] {
         crdt::Document d;
         EXPECT_TRUE(d.put(kRoot, "photos_edits", "x"));
         return d;
       },
       nullptr},
  };
  for (auto& c : cases) {
    auto doc = c.make();
    auto bytes = doc.save();
    const AppEntry* app = claim_bytes(bytes);
    if (c.app == nullptr) {
      EXPECT_EQ(app, nullptr) << c.what;
    } else {
      ASSERT_NE(app, nullptr) << c.what;
      EXPECT_EQ(app->id, c.app) << c.what;
    }
  }
  const uint8_t garbage[] = {1, 2, 3, 4, 5};
  EXPECT_EQ(claim_bytes(garbage), nullptr);
}

TEST(LoadAddressed, TakesTheAgentsActorAndSendsNothingBack) {
  auto source = word_document();
  auto replica = load_addressed_document(source.save(), kAgent);
  ASSERT_TRUE(replica) << replica.error().display();
  // The replica writes as the agent, whatever actor the source used.
  EXPECT_EQ(replica->doc.actor().hex(), "5665736b");
  EXPECT_EQ(replica->app->id, "so.pelto.word-processor");
  auto pending = replica->doc.save_incremental();
  // An empty save passes outright; otherwise it must decode to no changes applied and none
  // waiting, so none of the person's history would be sent back.
  if (!pending.empty()) {
    auto report = crdt::Document().load_incremental(pending);
    ASSERT_TRUE(report);
    EXPECT_EQ(report->applied + report->waiting, 0u) << "the loaded history would be sent back";
  }

  crdt::Document nobody;
  ASSERT_TRUE(nobody.put(kRoot, "unrelated", "x"));
  auto refused = load_addressed_document(nobody.save(), kAgent);
  ASSERT_FALSE(refused);
  // The exact message load_addressed_document gives when claim finds no row.
  EXPECT_EQ(refused.error().message(), "no app the agent speaks to claims this document");
}

struct Peers : ::testing::Test {
  crdt::Document person = word_document();
  // Loaded from the person's save so the person's later commits apply to it as incrementals.
  Replica replica = *load_addressed_document(person.save(), kAgent);

  std::vector<uint8_t> person_types(std::string_view text, std::string_view kind = "paragraph") {
    auto m = model::open(person);
    EXPECT_TRUE(m);
    auto gen = model::seeded_id_gen(person);
    model::DocMut mut(person, *m, gen);
    auto id = mut.insert_block(std::nullopt, kind);
    EXPECT_TRUE(id);
    EXPECT_TRUE(mut.splice_text(*id, 0, 0, text));
    history::commit_stamped(person);
    // Returns only what changed since person's last save_incremental, which is this commit when
    // calls alternate.
    return person.save_incremental();
  }
};

TEST_F(Peers, IncrementalChangeAppliesOnceAndWaitsForItsDependency) {
  // Drains anything person still had pending, so first holds only the first commit.
  person.save_incremental();
  auto first = person_types("one");
  auto second = person_types("two");
  auto heads = replica.doc.heads();
  // second depends on first, which the replica lacks, so it is refused and the heads stay.
  EXPECT_FALSE(apply_incremental(replica, second)) << "depends on the first change";
  EXPECT_EQ(replica.doc.heads(), heads);
  // Two behind the person: neither typed change is in.
  EXPECT_EQ(replica.doc.change_count(), person.change_count() - 2);

  EXPECT_TRUE(apply_incremental(replica, first));
  // Heads do not move on a repeat, so it reports false.
  EXPECT_FALSE(apply_incremental(replica, first)) << "already held";
  EXPECT_TRUE(apply_incremental(replica, second));
  EXPECT_EQ(replica.doc.heads(), person.heads());
  const uint8_t garbage[] = {0xde, 0xad, 0xbe, 0xef};
  // Bytes that do not decode leave the replica where it was.
  EXPECT_FALSE(apply_incremental(replica, garbage));
  EXPECT_EQ(replica.doc.heads(), person.heads());
}

TEST_F(Peers, SameHistoryMergesAndNothingIsPublished) {
  person_types("hello");
  // Absorbing the same snapshot twice succeeds both times; merging what is already held is no
  // error.
  EXPECT_TRUE(absorb_snapshot(replica, person.save()));
  EXPECT_TRUE(absorb_snapshot(replica, person.save()));
  EXPECT_EQ(replica.doc.heads(), person.heads());
  // The room's changes were merged with the pending save dropped, so the replica has nothing to
  // publish.
  EXPECT_TRUE(replica.doc.save_incremental().empty());
  // Another application's document never merges into the word processor's replica.
  EXPECT_FALSE(absorb_snapshot(replica, chat_document(false).save()));
}

TEST_F(Peers, PeerStateAddsOneReplicaPerApplicationAndIgnoresTheUnclaimed) {
  std::vector<Replica> others;
  crdt::Document nobody;
  ASSERT_TRUE(nobody.put(kRoot, "unrelated", "x"));
  auto unclaimed = nobody.save();
  // Debug level so the ignore line is printed; the filter is restored from the environment right
  // after the capture.
  log::set_filter(*log::parse_filter("debug"));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(peer_state(others, unclaimed, kAgent));
  std::string said = ::testing::internal::GetCapturedStderr();
  log::set_filter(log::filter_from_env());
  EXPECT_TRUE(others.empty());
  EXPECT_NE(said.find("debug agent::apply: ignored a peer's state: no app here claims it bytes=" +
                      std::to_string(unclaimed.size()) + "\n"),
            std::string::npos)
      << said;
  // Exactly one newline: the call logs nothing else.
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "only that line:\n" << said;

  auto chat = chat_document(false);
  ASSERT_TRUE(peer_state(others, chat.save(), kAgent));
  ASSERT_EQ(others.size(), 1u);
  EXPECT_EQ(others[0].app->id, "so.pelto.chat");
  // A new peer replica is taken with the agent's actor.
  EXPECT_EQ(others[0].doc.actor(), kAgent);

  ASSERT_TRUE(chat.put(kRoot, "topic", "lunch"));
  chat.commit();
  // A later save of the same chat merges into the one replica rather than adding a second.
  ASSERT_TRUE(peer_state(others, chat.save(), kAgent));
  ASSERT_EQ(others.size(), 1u) << "the same application merges into its replica";
  EXPECT_EQ(others[0].doc.get(kRoot, "topic")->as_string(), "lunch");
}

TEST_F(Peers, AStateThatWillNotMergeIsOneWarnLineAndChangesNothing) {
  std::vector<Replica> others;
  ASSERT_TRUE(peer_state(others, chat_document(false).save(), kAgent));
  ASSERT_EQ(others.size(), 1u);
  // The same actor's first change made again differently: it cannot follow the one held.
  crdt::Document rival(crdt::ActorId::from_string("chat"));
  ASSERT_TRUE(rival.put(kRoot, "seeded", true));
  ASSERT_TRUE(rival.put(kRoot, "topic", "lunch"));
  rival.commit();
  auto bytes = rival.save();
  auto heads = others[0].doc.heads();
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(peer_state(others, bytes, kAgent));
  std::string said = ::testing::internal::GetCapturedStderr();
  // Heads unchanged: the failed merge touched nothing.
  EXPECT_EQ(others[0].doc.heads(), heads);
  // Both checks in absorb carry the context merge the snapshot, so the warning names it after the
  // fixed prefix.
  EXPECT_NE(
      said.find(
          "warning agent::apply: this app's own state would not merge into the replica held for it, so the "
          "agent cannot see what the room is doing there: merge the snapshot: "),
      std::string::npos)
      << said;
  // Fields follow the message in order, app then bytes.
  EXPECT_TRUE(said.ends_with(" app=so.pelto.chat bytes=" + std::to_string(bytes.size()) + "\n")) << said;
  EXPECT_EQ(std::count(said.begin(), said.end(), '\n'), 1) << "one line:\n" << said;
}

TEST_F(Peers, BodyChangesNameWhatTheViewReadAnewUntilTaken) {
  // With no view yet, take_body_changes returns the default, which is whole.
  EXPECT_TRUE(take_body_changes(replica).whole) << "no view yet";
  ASSERT_TRUE(open_model(replica));
  // A newly emplaced view starts with unseen at its default, whole.
  EXPECT_TRUE(take_body_changes(replica).whole) << "a new view read everything";
  // The take reset unseen to empty, so a second take right after reports nothing.
  auto nothing = take_body_changes(replica);
  EXPECT_FALSE(nothing.whole || nothing.order || !nothing.blocks.empty());

  // A new paragraph re-reads the order; a second reader in between takes nothing from the watcher.
  ASSERT_TRUE(apply_incremental(replica, person_types("one")));
  // Two opens in a row: the first refresh records the new paragraph, the second re-reads nothing
  // and adds nothing, so the watcher still sees the paragraph.
  ASSERT_TRUE(open_model(replica));
  auto opened = open_model(replica);
  ASSERT_TRUE(opened);
  // The new paragraph is the body's front block here; its id is what the typing below targets.
  const std::string id = (*opened)->snapshot().body().blocks.front().id;
  auto added = take_body_changes(replica);
  EXPECT_FALSE(added.whole);
  EXPECT_TRUE(added.order);
  EXPECT_TRUE(added.blocks.contains(id));

  // Typing into it names that block alone, in place.
  auto m = model::open(person);
  ASSERT_TRUE(m);
  auto gen = model::seeded_id_gen(person);
  model::DocMut mut(person, *m, gen);
  ASSERT_TRUE(mut.splice_text(id, 0, 0, "x"));
  history::commit_stamped(person);
  ASSERT_TRUE(apply_incremental(replica, person.save_incremental()));
  ASSERT_TRUE(open_model(replica));
  auto typed = take_body_changes(replica);
  // Editing text in place re-reads that block without touching the order.
  EXPECT_FALSE(typed.whole || typed.order);
  EXPECT_EQ(typed.blocks, std::unordered_set<std::string>{id});
}

TEST(BodyChanges, HoldsAtMost1024BlocksThenSaysEverything) {
  struct Case {
    size_t ids;
    bool whole;
  } cases[] = {{1, false}, {1024, false}, {1025, true}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ids);
    model::RefreshReport report;
    for (size_t i = 0; i < c.ids; ++i) report.reread[0].push_back("b" + std::to_string(i));
    BodyChanges changes{.whole = false, .order = false, .blocks = {}};
    changes.add(report);
    EXPECT_EQ(changes.whole, c.whole);
    EXPECT_EQ(changes.blocks.size(), c.whole ? 0 : c.ids);
  }
  // The bound counts what is held across reports; a whole re-read says everything at once.
  BodyChanges changes{.whole = false, .order = false, .blocks = {}};
  model::RefreshReport half;
  for (size_t i = 0; i < 600; ++i) half.reread[0].push_back("b" + std::to_string(i));
  changes.add(half);
  EXPECT_FALSE(changes.whole);
  // Priming each id makes 600 new ids, 1200 in all, past 1024, so the second add says everything.
  for (auto& id : half.reread[0]) id += "'";
  changes.add(half);
  EXPECT_TRUE(changes.whole);
  BodyChanges rest{.whole = false, .order = false, .blocks = {}};
  model::RefreshReport everything;
  everything.whole = true;
  // A whole report turns whole however few ids are held.
  rest.add(everything);
  EXPECT_TRUE(rest.whole);
}

TEST_F(Peers, OpenModelNamesTheMissingSchema) {
  EXPECT_TRUE(open_model(replica));
  // A chat document lacks the folio schema, so opening its model fails with the prefixed message.
  Replica chat{chat_document(false), app_by_id("so.pelto.chat"), std::nullopt, std::nullopt};
  auto opened = open_model(chat);
  ASSERT_FALSE(opened);
  EXPECT_TRUE(opened.error().message().starts_with("the document has no folio schema: "));
}

// The view stands for the document only while no change came in and nothing was written since it
// was brought up to date.
TEST_F(Peers, TheViewIsCurrentUntilTheDocumentMoves) {
  struct Step {
    const char* what;
    std::function<void()> act;
    bool current;
  };
  // Pending writes keep the view stale even after an open, since open_model records no count then;
  // a put rolled back changes neither count, so the view stays current; the replica's own commit
  // stales it just like a change from the room.
  const Step steps[] = {
      {"never opened", [] {}, false},
      {"opened", [&] { ASSERT_TRUE(open_model(replica)); }, true},
      {"a change came in", [&] { ASSERT_TRUE(apply_incremental(replica, person_types("one"))); }, false},
      {"opened again", [&] { ASSERT_TRUE(open_model(replica)); }, true},
      {"a write is pending", [&] { ASSERT_TRUE(replica.doc.put(kRoot, "touched", true)); }, false},
      {"opened with the write pending", [&] { ASSERT_TRUE(open_model(replica)); }, false},
      {"the write committed", [&] { replica.doc.commit(); }, false},
      {"opened after the commit", [&] { ASSERT_TRUE(open_model(replica)); }, true},
      {"a write rolled back", [&] {
         ASSERT_TRUE(replica.doc.put(kRoot, "touched", false));
         replica.doc.rollback();
       }, true},
      {"an own block committed", [&] {
         // The replica's own committed block raises change_count, so the view is stale though
         // nothing came from the room.
         auto m = model::open(replica.doc);
         ASSERT_TRUE(m);
         auto gen = model::seeded_id_gen(replica.doc);
         model::DocMut mut(replica.doc, *m, gen);
         ASSERT_TRUE(mut.insert_block(std::nullopt, "heading"));
         replica.doc.commit();
       }, false},
      {"opened at last", [&] { ASSERT_TRUE(open_model(replica)); }, true},
  };
  for (const auto& step : steps) {
    step.act();
    const model::Snapshot* view = current_view(replica);
    ASSERT_EQ(view != nullptr, step.current) << step.what;
    if (view) {
      // Whenever a view is returned it must equal a fresh materialization of the document.
      EXPECT_EQ(*view, model::materialize(replica.doc, *model::open(replica.doc))) << step.what;
    }
  }
}

// Every resource id in a tree, depth first.
void collect_ids(const actions::Resource& r, std::vector<std::string>& out) {
  out.push_back(r.id);
  for (const auto& c : r.children) collect_ids(c, out);
}
std::vector<std::string> resource_ids(const std::vector<actions::Resource>& trees) {
  std::vector<std::string> out;
  for (const auto& tree : trees) collect_ids(tree, out);
  return out;
}

TEST_F(Peers, SurfaceReadsTakeTheViewOnlyWhileItIsCurrent) {
  const blobstore::Store store{std::filesystem::temp_directory_path() / "pelto-replica-test-blobs"};
  // The surface read straight from the document, the baseline the view-based reads must match.
  const auto from_document = [&] {
    return resource_ids(replica.app->surface->resources(replica.doc, actions::ActionContext{}, store));
  };
  ASSERT_TRUE(open_model(replica));
  // The view is current here, so this goes through the view form.
  EXPECT_FALSE(surface_denotes_content(replica)) << "a new document holds no content";
  EXPECT_EQ(resource_ids(surface_resources(replica, actions::ActionContext{}, store)), from_document());

  // After a change comes in the view is stale, so these reads fall back to the document and see
  // the heading.
  ASSERT_TRUE(apply_incremental(replica, person_types("Budget", "heading")));
  EXPECT_TRUE(surface_denotes_content(replica)) << "the heading came in after the view was read";
  const auto with_heading = from_document();
  EXPECT_EQ(resource_ids(surface_resources(replica, actions::ActionContext{}, store)), with_heading);
  // Reopened, the view is current again and its reads must agree with the document's.
  ASSERT_TRUE(open_model(replica));
  ASSERT_NE(current_view(replica), nullptr);
  EXPECT_EQ(resource_ids(surface_resources(replica, actions::ActionContext{}, store)), with_heading);
  EXPECT_TRUE(surface_denotes_content(replica));
}

TEST_F(Peers, StampedCommitCarriesTheRunContext) {
  replica.run_context = nlohmann::json{{"action", {{"label", "Agent task"}}}};
  auto before = replica.doc.heads();
  // Heads unchanged and nothing pending: nothing to publish.
  EXPECT_FALSE(stamp_commit(replica, "nothing", "noop", before));

  ASSERT_TRUE(replica.doc.put(kRoot, "touched", true));
  // The put left an op pending, so stamp_commit commits it with the message and run context.
  auto change = stamp_commit(replica, "insert paragraph", "insert paragraph", before);
  ASSERT_TRUE(change);
  EXPECT_TRUE(change->stamped);
  EXPECT_FALSE(change->bytes.empty());
  auto versions = history::versions(replica.doc);
  ASSERT_FALSE(versions.empty());
  EXPECT_EQ(versions.back().message, "insert paragraph");
  EXPECT_EQ(versions.back().context, replica.run_context);
  EXPECT_EQ(versions.back().actor_hex, "5665736b");

  // Fresh heads, so the commit below shows as moved heads.
  before = replica.doc.heads();
  ASSERT_TRUE(replica.doc.put(kRoot, "touched", false));
  replica.doc.commit();  // an action that closed its own transaction
  change = stamp_commit(replica, "set", "set", before);
  ASSERT_TRUE(change);
  // Nothing pending but the heads moved: published without a stamp.
  EXPECT_FALSE(change->stamped);
  EXPECT_FALSE(change->bytes.empty());
}

}  // namespace
}  // namespace pelto::agent
