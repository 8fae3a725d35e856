// Stamped commits, the version list and the run history.
#include "interfaces/docmodel/history.h"

#include <gtest/gtest.h>

#include "interfaces/docmodel/tests/fixture.h"

namespace pelto::history {
namespace {

TEST(Commits, StampedCommitsShowInVersionsWithTheirMessages) {
  model::testing::Fresh f;
  // commit_stamped gives nothing when no operation is pending, and commits nothing.
  EXPECT_EQ(commit_stamped(f.doc), std::nullopt) << "nothing pending: nothing committed";
  f.para("first");
  int64_t before = wall_clock_ms();
  auto plain = commit_stamped(f.doc);
  ASSERT_TRUE(plain);
  f.para("second");
  nlohmann::json context = {{"action", {{"label", "Agent task"}}}, {"group", {{"id", "agent-run:b1"}}}};
  auto stamped = commit_stamped_with_message(f.doc, "insert paragraph", context);
  ASSERT_TRUE(stamped);
  f.para("third");
  // A message that is not JSON is kept as it stands, with no context.
  auto message_only = commit_stamped_with_message(f.doc, "{not json");
  int64_t after = wall_clock_ms();

  auto v = versions(f.doc);
  ASSERT_EQ(v.size(), 4u);
  // The list starts with the genesis change made by new_document, followed by the three commits.
  EXPECT_TRUE(v[0].genesis);
  EXPECT_TRUE(is_schema_genesis(*f.doc.get_change_meta(v[0].hash)));
  for (size_t i = 1; i < v.size(); ++i) {
    EXPECT_FALSE(v[i].genesis);
    // Each stamp lies between wall-clock reads taken before the first commit and after the last.
    EXPECT_GE(v[i].time_ms, before);
    EXPECT_LE(v[i].time_ms, after);
    EXPECT_EQ(v[i].actor_hex, crdt::ActorId::from_string("alice").hex());
  }
  EXPECT_EQ(v[1].hash, *plain);
  EXPECT_EQ(v[1].message, std::nullopt);
  EXPECT_EQ(v[2].hash, *stamped);
  EXPECT_EQ(v[2].message, "insert paragraph");
  EXPECT_EQ(v[2].context, context);
  EXPECT_EQ(v[3].hash, *message_only);
  EXPECT_EQ(v[3].message, "{not json");
  EXPECT_EQ(v[3].context, std::nullopt);
}

// The message a version shows, read without the context, is the one the version list reads.
TEST(Commits, AVersionMessageIsTheVersionListsMessage) {
  struct Case {
    std::optional<std::string> text;
    std::optional<std::string> shown;
  };
  // A message is drawn out only from a whole JSON object that holds both "message" and "context"
  // with the last "message" a string; in every other case, including a duplicate key whose last
  // value is not a string, the text is shown as it stands.
  const Case cases[] = {
      {std::nullopt, std::nullopt},
      {"", ""},
      {"plain words", "plain words"},
      {R"({"message":"insert","context":{"message":"inner"}})", "insert"},
      {R"({"context":[1,{"a":null}],"message":"after the context"})", "after the context"},
      {R"({"message":"no context"})", R"({"message":"no context"})"},
      {R"({"message":7,"context":{}})", R"({"message":7,"context":{}})"},
      {R"({"message":"first","message":{"x":1},"context":{}})", R"({"message":"first","message":{"x":1},"context":{}})"},
      {R"({"message":{"x":1},"message":"last","context":{}})", "last"},
      {R"({"message":"cut short","context":{})", R"({"message":"cut short","context":{})"},
      {R"({"message":"trailing","context":{}} x)", R"({"message":"trailing","context":{}} x)"},
      {R"({not json)", R"({not json)"},
      {R"(["message","context"])", R"(["message","context"])"},
  };
  model::testing::Fresh f;
  for (const auto& c : cases) {
    f.para("x");
    f.doc.commit(crdt::CommitOptions{c.text, 1});
  }
  const auto changes = f.doc.changes();
  const auto listed = versions(f.doc);
  ASSERT_EQ(changes.size(), std::size(cases) + 1) << "the genesis first";
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& change = changes[i + 1];
    // version_message on a single change and versions over the document must agree on every case.
    EXPECT_EQ(version_message(change), cases[i].shown) << change.message.value_or("(none)");
    EXPECT_EQ(listed[i + 1].message, cases[i].shown) << change.message.value_or("(none)");
  }
}

TEST(Commits, OnlyTheRealGenesisCountsAsGenesis) {
  model::testing::Fresh f;
  f.para("x");
  // A later commit carrying the genesis message still does not count.
  f.doc.commit(crdt::CommitOptions{std::string(model::kGenesisMessage), 0});
  auto changes = f.doc.changes();
  ASSERT_EQ(changes.size(), 2u);
  EXPECT_TRUE(is_schema_genesis(changes[0]));
  // Only the first change, the one create wrote, is the schema genesis.
  EXPECT_FALSE(is_schema_genesis(changes[1])) << "a genesis message from another actor is not the genesis";
}

TEST(Runs, RecordedRunsReadBackInOrderAfterSaveAndLoad) {
  model::testing::Fresh f;
  // A run entry holds an id, request, planner, optional author, actor hex, time and outcome.
  RunEntry one{"agent-run:b1", "turn the bullets into a table",          "keyword planner",
               "ana",          crdt::ActorId::from_string("Vesk").hex(), 1765460000000,
               "completed"};
  RunEntry two{"agent-run:b2",
               "make it sing",
               "decision unavailable",
               std::nullopt,
               crdt::ActorId::from_string("Vesk").hex(),
               1765460001000,
               "replied"};
  ASSERT_TRUE(record_run(f.doc, f.model, one));
  ASSERT_TRUE(record_run(f.doc, f.model, two));
  // An entry with no id is refused.
  EXPECT_FALSE(record_run(f.doc, f.model, RunEntry{})) << "a run needs an id";
  ASSERT_TRUE(commit_stamped(f.doc));

  // After a save and a load, runs gives back the entries in the order they were recorded.
  auto loaded = crdt::Document::load(f.doc.save());
  ASSERT_TRUE(loaded);
  auto m = model::open(*loaded);
  ASSERT_TRUE(m);
  EXPECT_EQ(runs(*loaded, *m), (std::vector<RunEntry>{one, two}));
}

}  // namespace
}  // namespace pelto::history
