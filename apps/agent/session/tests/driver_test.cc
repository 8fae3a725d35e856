#include "apps/agent/session/driver.h"

#include <gtest/gtest.h>

#include "interfaces/collab/route.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/mutate.h"
#include "tools/broker/tests/broker_process.h"

namespace pelto::agent {
namespace {

using pelto::testing::BrokerProcess;
using pelto::testing::Scripted;
using namespace std::chrono_literals;

constexpr std::string_view kWp = "so.pelto.word-processor";
const collab::RoomId kRoom = *collab::parse_room("3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b");

Settings settings_for(const std::string& socket) {
  Settings s;
  s.app = std::string(kWp);
  s.name = "Vesk";
  s.endpoint = socket;
  s.room = kRoom;
  s.await_document = duration_from_ms(0);
  s.permission = ui::PermissionContext::from_capabilities(
      {ui::Principal{s.name}}, {ui::Capability{s.name, s.app, std::string(ui::grant::invited)}});
  return s;
}

TEST(GiveUp, NamesTheAddressNobodyAnsweredOn) {
  Settings s = settings_for("/x");
  s.await_document = duration_from_ms(60000);
  const std::string tail =
      ". The broker matches all three and drops what does not match, so if the app has a file open its "
      "record is `file:<path>` and this agent must be given the same one with --record.";
  EXPECT_EQ(give_up_message(s),
            "no participant answered with a document in 60s. Announced app=so.pelto.word-processor "
            "room=3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b and no record (an untitled document)" +
                tail);
  s.await_document = duration_from_ms(2999);
  s.record = "file:/w/\"brief\"\\v1.docx";
  EXPECT_EQ(give_up_message(s),
            "no participant answered with a document in 2s. Announced app=so.pelto.word-processor "
            "room=3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b and record \"file:/w/\\\"brief\\\"\\\\v1.docx\"" +
                tail);
}

// A folio document written by `author`, with one paragraph per text.
crdt::Document document_of(std::string_view author, std::vector<std::string_view> paragraphs) {
  auto doc = model::new_document(crdt::ActorId::from_string(author));
  EXPECT_TRUE(doc);
  auto m = model::open(*doc);
  auto gen = model::seeded_id_gen(*doc);
  model::DocMut mut(*doc, *m, gen);
  std::optional<std::string> after;
  for (auto text : paragraphs) {
    auto id = mut.insert_block(after ? std::optional<std::string_view>(*after) : std::nullopt, "paragraph");
    EXPECT_TRUE(id);
    EXPECT_TRUE(mut.splice_text(*id, 0, 0, text));
    after = *id;
  }
  history::commit_stamped(*doc);
  return std::move(*doc);
}

// One edit of `doc` by its person, given the body's block ids in order; gives the change as its
// incremental save.
std::vector<uint8_t> edit(
    crdt::Document& doc, const std::function<void(model::DocMut&, const std::vector<std::string>&)>& change) {
  doc.save_incremental();
  auto m = model::open(doc);
  EXPECT_TRUE(m);
  auto gen = model::seeded_id_gen(doc);
  model::DocMut mut(doc, *m, gen);
  change(mut, model::blocks_in_order(doc, *m));
  history::commit_stamped(doc);
  return doc.save_incremental();
}

// Types `text` at `at` in the first paragraph of `doc`.
std::vector<uint8_t> type_into_first(crdt::Document& doc, size_t at, std::string_view text) {
  return edit(doc, [&](model::DocMut& mut, const std::vector<std::string>& blocks) {
    EXPECT_TRUE(mut.splice_text(blocks.front(), at, 0, text));
  });
}

class Session : public ::testing::Test {
 protected:
  void SetUp() override {
    auto a = Scripted::connect(broker_.socket_path(), collab::Route{std::string(kWp), kRoom, std::nullopt},
                               collab::Role::application, "wp");
    ASSERT_TRUE(a) << a.error().display();
    app_.emplace(std::move(*a));
    Settings s = settings_for(broker_.socket_path());
    auto c = wire::RoomConnection::open({s.app, s.name, s.endpoint, s.record, s.room});
    ASSERT_TRUE(c) << c.error().display();
    ASSERT_TRUE(c->join());
    session_.emplace(
        SessionRecord{s,
                      std::move(*c),
                      crdt::ActorId::from_string("Vesk"),
                      std::nullopt,
                      {},
                      Clock::now(),
                      std::nullopt,
                      {},
                      blobstore::Store(std::filesystem::temp_directory_path() / "pelto-session-test-blobs"),
                      {},
                      [](std::chrono::nanoseconds) {},
                      std::nullopt});
    ASSERT_TRUE(register_surfaces(session_->registry, session_->blobs));
    ASSERT_TRUE(app_->wait_for_kind<collab::PresenceAnnounce>());
  }

  void send_snapshot(crdt::Document& doc) {
    ASSERT_TRUE(app_->manager.send(collab::DocumentMutationMessage{
        collab::DocumentMutation{collab::DocumentMutation::Kind::snapshot, doc.save()}}));
  }
  void send_change(const std::vector<uint8_t>& bytes) {
    ASSERT_TRUE(app_->manager.send(collab::DocumentMutationMessage{
        collab::DocumentMutation{collab::DocumentMutation::Kind::change, bytes}}));
  }
  // Sends `mark` from the session's own connection and waits until the person's app hears it: what
  // the session sent before the mark has reached the app by then.
  void in_step(const std::string& mark) {
    session_->connection.send(collab::PresenceAnnounce{mark});
    ASSERT_TRUE(session_->connection.flush(std::chrono::milliseconds(5000)));
    ASSERT_TRUE(app_->wait_for([&](const collab::CollabEvent& e) {
      const auto* announce = e.get<collab::PresenceAnnounce>();
      return announce && announce->room_text == mark;
    })) << mark;
  }
  // Ticks until the person's app hears an event that satisfies `heard` (within the patience).
  std::optional<collab::CollabEvent> tick_until_app_hears(
      const std::function<bool(const collab::CollabEvent&)>& heard) {
    auto deadline = Clock::now() + pelto::testing::kPatience;
    while (Clock::now() < deadline) {
      auto t = tick(*session_);
      EXPECT_TRUE(t) << t.error().display();
      auto events = app_->manager.poll();
      EXPECT_TRUE(events) << events.error().display();
      if (!t || !events) return std::nullopt;
      for (auto& e : *events) {
        app_->seen.push_back(std::move(e));
        if (heard(app_->seen.back())) return app_->seen.back();
      }
    }
    return std::nullopt;
  }
  // Ticks until one reports a change of the document (within the patience), and gives its outcome.
  std::optional<TickOutcome> tick_until_changed(const SessionClock& clock = Clock::now) {
    auto deadline = Clock::now() + pelto::testing::kPatience;
    while (Clock::now() < deadline) {
      auto t = tick(*session_, clock);
      EXPECT_TRUE(t) << t.error().display();
      if (!t) return std::nullopt;
      if (t->document_changed) return *t;
    }
    return std::nullopt;
  }
  std::vector<std::string> body_texts() {
    auto m = model::open(session_->document->doc);
    std::vector<std::string> texts;
    auto snapshot = model::materialize(session_->document->doc, *m);
    for (const auto& b : snapshot.body().blocks) texts.push_back(b.text);
    return texts;
  }

  BrokerProcess broker_{PELTO_BROKER_BIN};
  std::optional<Scripted> app_;
  std::optional<SessionRecord> session_;
};

TEST_F(Session, AsksAgainEvery750msWhileNoDocumentIsHeld) {
  // The session's clock starts at the join's request and moves only when the test moves it.
  const Clock::time_point joined = session_->last_ask;
  Clock::time_point now = joined;
  const SessionClock clock = [&] { return now; };
  struct Step {
    std::chrono::milliseconds since_join;
    size_t requests;  // heard by the app by then, the join's included
  };
  const std::vector<Step> steps = {{749ms, 1}, {750ms, 2}, {1499ms, 2}, {1500ms, 3}, {3000ms, 4}};
  for (const auto& step : steps) {
    SCOPED_TRACE(step.since_join.count());
    now = joined + step.since_join;
    ASSERT_TRUE(tick(*session_, clock));
    in_step("after " + std::to_string(step.since_join.count()) + " ms");
    EXPECT_EQ(app_->count<collab::DocumentRequest>(), step.requests);
  }
}

TEST_F(Session, TakesTheDocumentThenFollowsThePersonsChanges) {
  auto person = document_of("person", {"Intro"});
  send_snapshot(person);
  ASSERT_TRUE(tick_until_changed());
  ASSERT_TRUE(session_->document);
  EXPECT_EQ(session_->document->doc.actor().hex(), "5665736b");
  EXPECT_TRUE(session_->catalogue) << "a change fetches the catalogue";

  send_change(type_into_first(person, 5, "!"));
  ASSERT_TRUE(tick_until_changed());
  EXPECT_EQ(body_texts(), std::vector<std::string>{"Intro!"});

  // A second snapshot of the same history merges quietly.
  send_snapshot(person);
  ASSERT_TRUE(tick_until_changed());
  EXPECT_EQ(session_->document->doc.heads(), person.heads());
}

TEST_F(Session, AnswersRequestsForDocumentsItHolds) {
  auto person = document_of("person", {"Intro"});
  send_snapshot(person);
  ASSERT_TRUE(tick_until_changed());
  size_t snapshots_before = app_->count<collab::DocumentMutationMessage>();

  ASSERT_TRUE(app_->manager.send(collab::DocumentWanted{"so.pelto.photos", std::nullopt}));
  // Then a change, then the request for the word processor's document: an answer that holds the
  // change shows that the photos request, which came before it, has been handled.
  send_change(type_into_first(person, 5, "!"));
  ASSERT_TRUE(app_->manager.send(collab::DocumentWanted{std::string(kWp), std::nullopt}));
  auto answer = tick_until_app_hears([&](const collab::CollabEvent& e) {
    auto mutation = e.document_mutation();
    if (!mutation || !*mutation) return false;
    if ((*mutation)->kind != collab::DocumentMutation::Kind::snapshot) return false;
    auto copy = crdt::Document::load((*mutation)->bytes);
    return copy && copy->heads() == person.heads();
  });
  ASSERT_TRUE(answer) << "the answer holds the whole document, the change included";
  in_step("both requests handled");
  EXPECT_EQ(app_->count<collab::DocumentMutationMessage>(), snapshots_before + 1)
      << "the photos request has no replica to answer with";
}

// Documents made apart by one person's editor share the schema's genesis but not their history:
// both hold that person's first change, with different contents, so they never merge.
TEST_F(Session, ADifferentHistoryReplacesTheHeldDocumentOnlyWhenItAloneIsAddressed) {
  // Which document is held is the subject here, not what is asked in it: the instruction waits.
  session_->settings.settle = duration_from_ms(3'600'000);
  auto held = document_of("person", {"Intro"});
  send_snapshot(held);
  ASSERT_TRUE(tick_until_changed());
  auto unaddressed = document_of("person", {"Notes"});
  auto addressed = document_of("person", {"Notes", "vesk: make a table"});
  auto other_addressed = document_of("person", {"Vesk: something else"});
  ASSERT_FALSE(held.fork().merge(addressed)) << "the fixture needs histories that do not merge";

  ::testing::internal::CaptureStderr();
  // Neither is addressed: the held document stays and the snapshot is peer state.
  send_snapshot(unaddressed);
  for (int i = 0; i < 20 && session_->others.empty(); ++i) ASSERT_TRUE(tick(*session_));
  ASSERT_EQ(session_->others.size(), 1u) << "peer state keeps it as the word processor's other replica";
  EXPECT_EQ(session_->others[0].doc.heads(), unaddressed.heads());
  EXPECT_EQ(session_->document->doc.heads(), held.heads());
  EXPECT_EQ(body_texts(), std::vector<std::string>{"Intro"});

  // Only the new one is addressed: it replaces the held document.
  send_snapshot(addressed);
  ASSERT_TRUE(tick_until_changed());
  EXPECT_EQ(session_->document->doc.heads(), addressed.heads());
  EXPECT_EQ(session_->document->doc.actor().hex(), "5665736b");
  EXPECT_EQ(body_texts(), (std::vector<std::string>{"Notes", "vesk: make a table"}));

  // The same history again merges; another addressed document does not displace it.
  send_snapshot(addressed);
  ASSERT_TRUE(tick_until_changed());
  send_snapshot(other_addressed);
  for (int i = 0; i < 10; ++i) ASSERT_TRUE(tick(*session_));
  EXPECT_EQ(session_->document->doc.heads(), addressed.heads());
  std::string log = ::testing::internal::GetCapturedStderr();

  const std::string took = "took a different document: this is the one addressed to Vesk";
  auto first = log.find(took);
  ASSERT_NE(first, std::string::npos) << log;
  EXPECT_EQ(log.find(took, first + 1), std::string::npos) << "taken once only:\n" << log;
}

// Two holders seeded apart from the same text hold two documents: the second one's snapshot never
// merges into the held one (no block twice); it replaces it only when it alone is addressed.
TEST_F(Session, DocumentsCreatedApartFromTheSameTextDoNotMerge) {
  // Which document is held is the subject here, not what is asked in it: the instruction waits.
  session_->settings.settle = duration_from_ms(3'600'000);
  auto held = document_of("holder-one", {"Intro", "Notes"});
  send_snapshot(held);
  ASSERT_TRUE(tick_until_changed());
  auto twin = document_of("holder-two", {"Intro", "Notes"});
  send_snapshot(twin);
  for (int i = 0; i < 20 && session_->others.empty(); ++i) ASSERT_TRUE(tick(*session_));
  ASSERT_EQ(session_->others.size(), 1u) << "the twin is another document: peer state";
  EXPECT_EQ(session_->document->doc.heads(), held.heads());
  EXPECT_EQ(body_texts(), (std::vector<std::string>{"Intro", "Notes"}));

  auto addressed = document_of("holder-three", {"Intro", "vesk: make a table"});
  send_snapshot(addressed);
  ASSERT_TRUE(tick_until_changed());
  EXPECT_EQ(session_->document->doc.heads(), addressed.heads());
  EXPECT_EQ(body_texts(), (std::vector<std::string>{"Intro", "vesk: make a table"}));
}

// What a participant sends is input: every document event the agent cannot take is refused with a
// warning naming the sender, before and after the document is held, and the session goes on.
TEST_F(Session, RefusesDocumentEventsItCannotTakeAndGoesOn) {
  using Kind = collab::DocumentMutation::Kind;
  auto other_app =
      Scripted::connect(broker_.socket_path(), collab::Route{"so.pelto.photos", kRoom, std::nullopt},
                        collab::Role::application, "photos");
  ASSERT_TRUE(other_app) << other_app.error().display();
  struct Case {
    std::optional<collab::DocumentMutation> mutation;
    const char* reason;  // nullptr: taken by no replica, without a word
  };
  const std::vector<Case> cases = {
      {collab::DocumentMutation{Kind::snapshot, {}}, "a document snapshot of no bytes"},
      {collab::DocumentMutation{Kind::change, {}}, "a document change of no bytes"},
      {std::nullopt, "document event lost its mutation"},
      {collab::DocumentMutation{Kind::snapshot, {0x50, 0x4c, 0x54, 0x4f, 2, 0xff}}, nullptr},
      {collab::DocumentMutation{Kind::change, {0x85, 0x6f, 0x4a, 0x83, 0, 1}}, nullptr},
  };
  auto send_all = [&](Scripted& from) {
    for (const auto& c : cases) ASSERT_TRUE(from.manager.send(collab::DocumentMutationMessage{c.mutation}));
  };

  ::testing::internal::CaptureStderr();
  // Before the document: from another app's participant, then the person's own app sends them
  // right behind the document, so some arrive while the first change fetches the catalogue.
  send_all(*other_app);
  auto person = document_of("person", {"Intro"});
  send_snapshot(person);
  send_all(*app_);
  ASSERT_TRUE(tick_until_changed());
  // After: the held document stays as it was and still follows the person's typing.
  send_all(*other_app);
  send_change(type_into_first(person, 5, "!"));
  ASSERT_TRUE(tick_until_changed());
  in_step("all handled");
  for (int i = 0; i < 5; ++i) ASSERT_TRUE(tick(*session_));
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(body_texts(), std::vector<std::string>{"Intro!"});
  EXPECT_EQ(session_->document->doc.heads(), person.heads());
  for (const auto& c : cases) {
    if (c.reason == nullptr) continue;
    for (const char* from : {"from=photos", "from=wp"}) {
      size_t refused = 0;
      for (size_t at = log.find("refused a document event"); at != std::string::npos;
           at = log.find("refused a document event", at + 1)) {
        std::string line = log.substr(at, log.find('\n', at) - at);
        refused += line.find(from) != std::string::npos && line.find(c.reason) != std::string::npos;
      }
      EXPECT_EQ(refused, std::string_view(from) == "from=wp" ? 1u : 2u) << c.reason << " " << from << "\n"
                                                                        << log;
    }
  }
}

// The decision's log line for a block: everything from its message to the end of its line.
std::string decision_line(const std::string& log, const std::string& block) {
  auto at = log.find("no api key block=" + block + " ");
  if (at == std::string::npos) return "";
  return log.substr(at, log.find('\n', at) - at);
}

// The first addressed paragraph is the instruction while it stands, handled or not: a reply in its
// place holds the next one back, and once it is gone the next one is taken up on a later change.
TEST_F(Session, TakesUpTheFirstInstructionOnceAndTheNextWhenItIsGone) {
  auto person = document_of("person", {"Intro", "Vesk:  Make a TABLE ", "vesk: add a caption"});
  ::testing::internal::CaptureStderr();
  send_snapshot(person);
  auto first = tick_until_changed();
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->instruction_carried_out) << "settle 0 acts on first sight";
  auto blocks = model::blocks_in_order(person, *model::open(person));

  struct Step {
    const char* name;
    std::function<void(model::DocMut&, const std::vector<std::string>&)> change;
    bool carried_out;
  } steps[] = {
      {"editing the handled paragraph",
       [](model::DocMut& mut, const auto& ids) { EXPECT_TRUE(mut.splice_text(ids[1], 6, 0, "now ")); },
       false},
      {"the handled paragraph rewritten into a reply",
       [](model::DocMut& mut, const auto& ids) {
         EXPECT_TRUE(mut.splice_text(ids[1], 0, 24, "Vesk: I can't \"make a table\"."));
       },
       false},
      {"a change elsewhere",
       [](model::DocMut& mut, const auto& ids) { EXPECT_TRUE(mut.splice_text(ids[0], 5, 0, "!")); }, false},
      {"the reply removed",
       [](model::DocMut& mut, const auto& ids) { EXPECT_TRUE(mut.tombstone_block(ids[1])); }, true},
      {"a change elsewhere after both",
       [](model::DocMut& mut, const auto& ids) { EXPECT_TRUE(mut.splice_text(ids[0], 0, 0, "-")); }, false},
  };
  for (auto& step : steps) {
    SCOPED_TRACE(step.name);
    send_change(edit(person, step.change));
    auto outcome = tick_until_changed();
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->instruction_carried_out, step.carried_out);
  }
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_EQ(session_->instructions.handled, (std::set<std::string, std::less<>>{blocks[1], blocks[2]}));
  std::string taken = decision_line(log, blocks[1]);
  EXPECT_NE(taken.find(" asked=\"make a table\" steps=[word-processor.document#insert-table] "
                       "offers=\"[word-processor.document#"),
            std::string::npos)
      << log;
  EXPECT_TRUE(taken.ends_with(" decided_by=keywords live=false")) << taken;
  EXPECT_NE(decision_line(log, blocks[2]).find(" asked=\"add a caption\" "), std::string::npos) << log;
  EXPECT_EQ(log.find("no api key", log.find("no api key", log.find("no api key") + 1) + 1), std::string::npos)
      << "two decisions only:\n"
      << log;
}

// With a settle time, an instruction is taken up at the first change that finds it unchanged for
// that long; a look before then renews the instant it was seen.
TEST_F(Session, SettlesOnTheSessionsClockAtTheNextChange) {
  session_->settings.settle = duration_from_ms(2000);
  const Clock::time_point t = Clock::now();
  Clock::time_point now = t;
  const SessionClock clock = [&] { return now; };
  auto person = document_of("person", {"Intro", "Vesk: make a table"});
  send_snapshot(person);
  auto seen = tick_until_changed(clock);
  ASSERT_TRUE(seen);
  EXPECT_FALSE(seen->instruction_carried_out);

  struct Look {
    std::chrono::milliseconds at;
    bool carried_out;
  };
  for (const auto& look :
       {Look{1000ms, false}, Look{2500ms, false}, Look{4500ms, true}, Look{9000ms, false}}) {
    SCOPED_TRACE(look.at.count());
    now = t + look.at;
    send_change(type_into_first(person, 0, "."));
    auto outcome = tick_until_changed(clock);
    ASSERT_TRUE(outcome);
    EXPECT_EQ(outcome->instruction_carried_out, look.carried_out);
  }
}

TEST_F(Session, GivesUpAfterTheAwaitTimeWithTheMessage) {
  session_->settings.await_document = duration_from_ms(300);
  auto r = run_document_session(*session_);
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), give_up_message(session_->settings));
  EXPECT_TRUE(r.error().message().starts_with("no participant answered with a document in 0s."));
}

}  // namespace
}  // namespace pelto::agent
