/*
 * Tests perform_plan, which runs a run's planned steps on the RunRoom fixture, then answers in the
 * instruction paragraph and records the run. Local steps are resolved against the catalogue the
 * room offers now. Brokered steps go to a Provider, a second participant on its own thread that
 * publishes one catalogue entry and answers as its Script says. The tests check the returned
 * outcome, the instruction text afterwards, the title's alignment and the recorded run history.
 * For brokered steps they also check how many requests the provider received and which
 * announcements were left for the session.
 */
#include "apps/agent/session/perform.h"

#include <atomic>
#include <thread>

#include <gtest/gtest.h>

#include "apps/agent/catalogue/catalogue.h"
#include "apps/agent/plan/step.h"
#include "apps/agent/session/edit.h"
#include "apps/agent/session/tests/run_room.h"
#include "interfaces/ui/run_history.h"

namespace pelto::agent {
namespace {

using namespace std::chrono_literals;
using testing::RunRoom;
using testing::Scripted;

// The title heading is the first block and the addressed instruction paragraph the second; "After"
// shows the rest of the body survives.
constexpr std::string_view kDocument = "# Title\n\nVesk: centre the title\n\nAfter\n";

// Another participant of the room that publishes one operation and answers for it as scripted.
class Provider {
 public:
  struct Script {
    // An inner empty optional is sent as an admission with no refusal. The state and output below
    // answer every StatusQuery.
    std::optional<std::optional<std::string>> admission;  // nothing: never answers; else the refusal
    collab::ActionState state = collab::ActionState::completed;
    std::string output = "{}";
  };

  // Connects as a files application, publishes the entry and then announces "published", which
  // tests wait for so the entry is in the room before planning. If the connection fails, no thread
  // starts and requests() stays 0.
  Provider(const std::string& socket, collab::CatalogueEntry entry, Script script)
      : script_(std::move(script)) {
    auto p = Scripted::connect(socket, collab::Route{"so.pelto.files", testing::kRoom, std::nullopt},
                               collab::Role::application, "files");
    EXPECT_TRUE(p) << p.error().display();
    if (!p) return;
    EXPECT_TRUE(p->manager.send(collab::CataloguePublish{{std::move(entry)}}));
    EXPECT_TRUE(p->manager.send(collab::PresenceAnnounce{"published"}));
    thread_ = std::thread([this, provider = std::move(*p)]() mutable { answer(provider); });
  }
  // stop_ is set before join so the polling loop ends within about one sleep.
  ~Provider() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
  }
  size_t requests() const { return requests_; }

 private:
  // Polls until stopped or until poll fails. Each request is counted and answered with a
  // "meanwhile" announcement, then admitted or refused only if the script has an admission. Every
  // status query gets the scripted state and output.
  void answer(Scripted& provider) {
    while (!stop_) {
      auto events = provider.manager.poll();
      if (!events) return;
      for (const auto& e : *events) {
        if (const auto* request = e.get<collab::ActionRequest>()) {
          ++requests_;
          // Said while the agent waits: the agent must hand it on to the session afterwards.
          (void)provider.manager.send(collab::PresenceAnnounce{"meanwhile"});
          if (script_.admission)
            (void)provider.manager.send(collab::Admission{request->invocation, *script_.admission});
        } else if (const auto* query = e.get<collab::StatusQuery>()) {
          (void)provider.manager.send(
              collab::ActionStatus{query->invocation, script_.state, script_.output, ""});
        }
      }
      // The short sleep keeps the loop from spinning while still answering quickly.
      std::this_thread::sleep_for(1ms);
    }
  }

  Script script_;
  // Atomic because the test thread writes stop_ and reads requests_ while the answering thread
  // runs.
  std::atomic<bool> stop_ = false;
  std::atomic<size_t> requests_ = 0;
  std::thread thread_;
};

class Perform : public RunRoom {
 protected:
  void SetUp() override { open_room(kDocument); }

  std::string title_id() { return std::string(blocks().front().id); }
  std::optional<std::string> title_align() { return block(title_id())->attr_str("align"); }
  // A step resolved against the catalogue the room offers now, as a planner's choice would be.
  plan::PlannedStep resolved(const std::string& id) {
    // Resolves with the run's request and empty arguments.
    auto step = plan::resolve_step(id, run_.request, nlohmann::json::object(), catalogue_now());
    EXPECT_TRUE(step) << id;
    return *step;
  }
  // Rebuilds the catalogue from the replicas held by the session and its peers, the run's context,
  // the test store and the invited set. It is kept in catalogue_, so perform uses the same offers.
  const catalogue::Catalogue& catalogue_now() {
    const auto context = run_context(session_->settings, run_);
    catalogue_ = catalogue::document_catalogue(
        {}, {catalogue::held_replicas(session_->document, session_->others), context,
             catalogue::testing::test_store(), catalogue::testing::invited()});
    return catalogue_;
  }
  // The step id for centring the title: the first block's section id with the align-center suffix.
  std::string centre_title() { return "word-processor.section:" + title_id() + "#align-center"; }

  Result<std::string> perform(const std::vector<plan::PlannedStep>& steps, const BrokerWaits& waits = {}) {
    auto desk_ = desk();
    // The catalogue is built only if nothing was resolved yet. Once built it is reused, so entries
    // published later are missed unless resolved or catalogue_now runs again.
    if (catalogue_.offers.empty()) catalogue_now();
    return perform_plan(desk_, run_, steps, catalogue_, waits);
  }
  std::string instruction_text() {
    const auto* b = block(run_.block_id);
    // Returns "<removed>" when the instruction block no longer exists.
    return b ? b->text : "<removed>";
  }
  std::vector<history::RunEntry> runs() {
    auto r = ui::run_history(session_->document->doc);
    EXPECT_TRUE(r);
    return r ? *r : std::vector<history::RunEntry>{};
  }
  // Everything the session's connection holds for the session now.
  std::vector<std::string> announcements_waiting() {
    std::vector<std::string> texts;
    // Drains without waiting: the loop ends when nothing is queued or when the queued result is a
    // failure. Only PresenceAnnounce texts are kept.
    while (auto e = session_->connection.next_event(0ms)) {
      if (!*e) break;
      if (const auto* a = (*e)->get<collab::PresenceAnnounce>()) texts.push_back(a->room_text);
    }
    return texts;
  }

  catalogue::Catalogue catalogue_;
};

// One centring step. The title is centred, the instruction paragraph is removed, both changes are
// paced, and the carets visit the title and then the instruction block.
TEST_F(Perform, AllDoneRemovesTheInstructionAndRecordsTheRun) {
  auto done = perform({resolved(centre_title())});
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(*done, "done");
  EXPECT_EQ(title_align(), "center");
  EXPECT_EQ(body_texts(), (std::vector<std::string>{"Title", "After"}));
  EXPECT_EQ(pauses_, (std::vector<std::chrono::nanoseconds>{250ms, 250ms}))
      << "the operation, then the removal";
  heard_everything();
  std::vector<std::string> caret_blocks;
  for (const auto& e : person_->seen)
    if (const auto* caret = e.get<collab::CaretPosition>()) caret_blocks.push_back(caret->block_id);
  EXPECT_EQ(caret_blocks, (std::vector<std::string>{title_id(), run_.block_id}));
  auto entries = runs();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].run_id, run_.run_id);
  EXPECT_EQ(entries[0].outcome, "done");
  EXPECT_FALSE(session_->document->run_context);
  // Filters by the agent's actor so that only the run's own commits are checked for its context.
  for (const auto& v : history::versions(session_->document->doc))
    if (v.actor_hex == "5665736b") {
      ASSERT_TRUE(v.context) << "every commit of the run carries its context";
      EXPECT_EQ((*v.context)["group"]["id"], run_.run_id);
    }
}

// A nothing step anywhere in the sequence refuses the whole run before any step runs, so even a
// preceding centring is not applied. The refusal replaces the instruction text and is recorded as
// the outcome.
TEST_F(Perform, ARefusedSequenceTouchesNothing) {
  struct Case {
    std::string name;
    std::vector<plan::PlannedStep> steps;
    std::string reply;
  };
  const std::vector<Case> cases = {
      {"a miss alone", {plan::NothingStep{"fly"}}, "Vesk: I can't \"fly\", so I haven't done any of it."},
      {"a then after an operation",
       {resolved(centre_title()), plan::NothingStep{"then sing"}},
       "Vesk: I can't \"then sing\", so I haven't done any of it."},
  };
  // The second case runs on the room as the first case left it.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto done = perform(c.steps);
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(*done, c.reply);
    EXPECT_EQ(instruction_text(), c.reply);
    EXPECT_FALSE(title_align()) << "nothing of the sequence ran";
    EXPECT_EQ(runs().back().outcome, c.reply);
  }
}

// A first step that consumes content has no earlier result to take, so the run answers with a
// failure reply.
TEST_F(Perform, AContentConsumingFirstStepIsAnswered) {
  auto done = perform(
      {plan::OperationStep{"word-processor.document#place-image", nlohmann::json::object(), {}, true}});
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(instruction_text(),
            "Vesk: I couldn't do that - a content-consuming action has no preceding action result");
}

// The first run centres the title and removes the instruction. A new instruction paragraph and a
// fresh run on it then make the second centring a no-op, which is answered as a failure.
TEST_F(Perform, AnOperationThatChangesNothingIsAnswered) {
  ASSERT_TRUE(perform({resolved(centre_title())}));
  // The person writes a new instruction; the title is centred already.
  auto desk_ = desk();
  ASSERT_TRUE(perform_word_processor_edit(
      desk_, word_processor::act::InsertParagraph{title_id(), "Vesk: centre it again"}, "type"));
  // blocks()[1] is the newly inserted paragraph, because it was inserted after the title.
  run_ = new_run(std::string(blocks()[1].id), "centre it again");
  auto done = perform({resolved(centre_title())});
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(instruction_text(), "Vesk: I couldn't do that - the operation changed nothing");
}

// The instruction paragraph is removed first, yet the run still succeeds, the remaining blocks are
// kept and the refusal is recorded.
TEST_F(Perform, AReplyToAParagraphSomeoneRemovedStillRecordsTheRun) {
  auto desk_ = desk();
  ASSERT_TRUE(
      perform_word_processor_edit(desk_, word_processor::act::RemoveBlocks{{run_.block_id}}, "remove"));
  auto done = perform({plan::NothingStep{"fly"}});
  ASSERT_TRUE(done) << "the executor's refusal does not end the session: " << done.error().display();
  EXPECT_EQ(body_texts(), (std::vector<std::string>{"Title", "After"}));
  EXPECT_EQ(runs().back().outcome, "Vesk: I can't \"fly\", so I haven't done any of it.");
}

const collab::CatalogueEntry kFilesOpen{"", "so.pelto.files", "app.files", "open",
                                        R"({"label":"Open files"})"};

// The provider admits the open request. The nothing step after it stops the sequence with the
// shorter cannot reply instead of the whole-sequence refusal, so the centring is never tried.
TEST_F(Perform, ANoneStepAfterAnOpenerAnswersAndStops) {
  Provider provider(broker_.socket_path(), kFilesOpen, {std::optional<std::string>()});
  // Waiting for "published" ensures the files entry is in the room before the catalogue is built.
  ASSERT_TRUE(person_->wait_for([](const collab::CollabEvent& e) {
    const auto* a = e.get<collab::PresenceAnnounce>();
    return a && a->room_text == "published";
  }));
  auto done = perform({plan::OperationStep{"broker:1:app.files#open", nlohmann::json::object(), {}, false},
                       plan::NothingStep{"sing"}, resolved(centre_title())});
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_EQ(provider.requests(), 1u) << "the first step was done";
  EXPECT_EQ(instruction_text(), "Vesk: I can't \"sing\".");
  EXPECT_FALSE(title_align()) << "the third step was not attempted";
  EXPECT_EQ(runs().back().outcome, "Vesk: I can't \"sing\".");
  EXPECT_EQ(announcements_waiting(), (std::vector<std::string>{"published", "meanwhile"}))
      << "what the room said during the waits is the session's to see, in order";
}

// Each case opens a fresh room and provider and performs one brokered rename. The outcome is
// "done" only when the host completes; otherwise a could_not reply gives the refusal reason, the
// unknown or cancelled state, or the timeout.
TEST_F(Perform, BrokeredOperationsEndAsTheirHostSays) {
  const collab::CatalogueEntry entry{"", "so.pelto.files", "files.entry:a1", "rename",
                                     R"({"label":"Rename"})"};
  struct Case {
    std::string name;
    Provider::Script script;
    bool fast_clock;  // the session's clock runs a second per reading: the waits run out at once
    std::string outcome;
  };
  const std::vector<Case> cases = {
      {"completed", {std::optional<std::string>()}, false, "done"},
      {"refused",
       {std::optional<std::string>("the file is locked")},
       false,
       "Vesk: I couldn't do that - the file is locked"},
      {"forgotten",
       {std::optional<std::string>(), collab::ActionState::unknown},
       false,
       "Vesk: I couldn't do that - the action host no longer knows that invocation"},
      {"cancelled",
       {std::optional<std::string>(), collab::ActionState::cancelled},
       false,
       "Vesk: I couldn't do that - that action was cancelled"},
      {"never admitted", {std::nullopt}, true, "Vesk: I couldn't do that - the action host did not answer"},
      {"never terminal",
       {std::optional<std::string>(), collab::ActionState::running},
       true,
       "Vesk: I couldn't do that - action broker:1:files.entry:a1#rename was admitted but did not reach a "
       "terminal state in time"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    person_.reset();
    session_.reset();
    open_room(kDocument);
    Provider provider(broker_.socket_path(), entry, c.script);
    ASSERT_TRUE(person_->wait_for([](const collab::CollabEvent& e) {
      const auto* a = e.get<collab::PresenceAnnounce>();
      return a && a->room_text == "published";
    }));
    Clock::time_point t = Clock::now();
    // With the fast clock, each reading advances t by one second, so the session's waits run out
    // after a few readings; otherwise the real clock is used.
    clock_ = c.fast_clock ? SessionClock([&t] { return t += 1s; }) : SessionClock(Clock::now);
    const auto started = Clock::now();
    auto done =
        perform({plan::OperationStep{"broker:1:files.entry:a1#rename", nlohmann::json::object(), {}, false}});
    ASSERT_TRUE(done) << done.error().display();
    EXPECT_EQ(*done, c.outcome);
    // The bound shows the fast-clock cases did not fall back to waiting in real time.
    EXPECT_LT(Clock::now() - started, 5s) << "no wait runs its real length";
    // Exactly one request per case, so the step is never sent again.
    EXPECT_EQ(provider.requests(), 1u);
  }
}

}  // namespace
}  // namespace pelto::agent
