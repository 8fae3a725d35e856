/*
 * Tests for the agent session's document edits. run_context builds an action context from settings
 * and a run, the reply helpers format the agent's answers, and the Edit fixture drives
 * perform_word_processor_edit and record_run in a RunRoom. Each edit test opens the room, takes a
 * desk from it and edits. It then calls heard_everything before reading what the person's client
 * saw, so announcements, carets and published mutations are compared only after they have all
 * arrived. Pauses are recorded rather than slept, so pacing is checked as a list of durations.
 */
#include "apps/agent/session/edit.h"

#include <gtest/gtest.h>

#include "apps/agent/session/reply.h"
#include "apps/agent/session/tests/run_room.h"
#include "interfaces/ui/run_history.h"

namespace pelto::agent {
namespace {

using namespace std::chrono_literals;
using testing::RunRoom;
namespace wp = word_processor;

TEST(RunContext, NamesTheRunTheDocumentAndWhoAssignedIt) {
  Settings s;
  s.app = "so.pelto.word-processor";
  // new_run with only a block id and a request gives an id with the "agent-run:" prefix and a
  // placeholder decision. With no record in the settings, the resource falls back to the generic
  // active document and purpose is null.
  auto run = new_run("b7", "make a table");
  EXPECT_EQ(run.run_id, "agent-run:b7");
  EXPECT_EQ(run.decision, "decision unavailable");
  auto untitled = run_context(s, run).to_json();
  EXPECT_EQ(
      untitled.dump(),
      R"({"action_label":"Agent task","app":{"id":"so.pelto.word-processor","label":"Agent"},)"
      R"("resource":{"id":"active document","kind":"document","label":"active document"},"purpose":null,)"
      R"("group":{"id":"agent-run:b7","label":"make a table","kind":"agent-run"},"facets":[]})");

  // Once a record is set, it becomes both the resource id and its label. Passing an assigner to
  // new_run adds exactly one assigned-by facet.
  s.record = "file:/w/brief.docx";
  auto assigned = run_context(s, new_run("b7", "make a table", "model", "Aino"));
  ASSERT_TRUE(assigned.resource);
  EXPECT_EQ(assigned.resource->id, "file:/w/brief.docx");
  EXPECT_EQ(assigned.resource->label, "file:/w/brief.docx");
  EXPECT_EQ(assigned.facets, (std::vector<actions::ActionFacet>{{"assigned-by", "Aino"}}));
}

// Every reply starts with the agent's name and a colon. The refusal and cannot forms quote the
// request; the failure forms append the reason after a dash.
TEST(Replies, BeginWithTheNameAndQuoteWhatWasAsked) {
  EXPECT_EQ(reply::refused_whole("Vesk", "fly"), "Vesk: I can't \"fly\", so I haven't done any of it.");
  EXPECT_EQ(reply::cannot("Vesk", "sing"), "Vesk: I can't \"sing\".");
  EXPECT_EQ(reply::could_not("Vesk", "the action host did not answer"),
            "Vesk: I couldn't do that - the action host did not answer");
  EXPECT_EQ(reply::unobserved("Vesk", "socket closed"),
            "Vesk: I couldn't observe that action - socket closed");
}

// Empty fixture, so the edit tests share RunRoom's broker, person, session and pause recorder.
class Edit : public RunRoom {};

TEST_F(Edit, IsShownLiveThenPublishedAndPaced) {
  open_room("First\n\nVesk: add a word\n");
  // The run context is stored on the document before the edit so the commit the edit makes carries
  // it; the end of the test reads it back from the saved versions.
  session_->document->run_context = nlohmann::json(run_context(session_->settings, run_).to_json());
  auto desk_ = desk();
  const std::string first(blocks().front().id);
  // Splicing at offset 5 with nothing deleted puts " words" after "First". The caret is announced
  // at 5 and then at 11, which is 5 plus the six inserted characters.
  auto edited = perform_word_processor_edit(
      desk_, wp::act::SpliceText{wp::Region::Body, first, 5, 0, " words"}, "insert text");
  ASSERT_TRUE(edited) << edited.error().display();
  EXPECT_EQ(edited->kind, EditResult::Kind::changed);
  EXPECT_EQ(body_texts().front(), "First words");
  // One edit records one pause of the default 250 ms pace.
  EXPECT_EQ(pauses_, (std::vector<std::chrono::nanoseconds>{250ms}));

  // Must come before reading person_->seen; otherwise the announcements, carets and mutation may
  // not have arrived yet.
  heard_everything();
  const auto* started = person_->first<collab::ActionStarted>();
  ASSERT_TRUE(started);
  const auto& announce = *started->get<collab::ActionStarted>();
  EXPECT_EQ(announce.name, "Vesk");
  EXPECT_EQ(announce.resource_id, "word-processor.document");
  EXPECT_EQ(announce.resource_label, "Open document");
  // The announcement carries the run context as JSON text, checked here only for the run id
  // prefix.
  EXPECT_NE(announce.run_context_json.find("agent-run:"), std::string::npos);
  std::vector<collab::CaretPosition> carets;
  for (const auto& e : person_->seen)
    if (const auto* caret = e.get<collab::CaretPosition>()) carets.push_back(*caret);
  EXPECT_EQ(carets, (std::vector<collab::CaretPosition>{{"Vesk", first, 5}, {"Vesk", first, 11}}));
  const auto* finished = person_->first<collab::ActionFinished>();
  ASSERT_TRUE(finished);
  // The finish is matched to the start by invocation, so the action is opened and closed as one.
  EXPECT_EQ(finished->get<collab::ActionFinished>()->invocation, announce.invocation);

  const auto* change = person_->first<collab::DocumentMutationMessage>();
  ASSERT_TRUE(change);
  EXPECT_EQ(change->get<collab::DocumentMutationMessage>()->mutation->kind,
            collab::DocumentMutation::Kind::change);
  // Reloading from the saved bytes shows the context survives serialisation, not only the
  // in-memory document.
  auto mine = crdt::Document::load(session_->document->doc.save());
  ASSERT_TRUE(mine);
  auto versions = history::versions(*mine);
  ASSERT_FALSE(versions.empty());
  ASSERT_TRUE(versions.back().context);
  EXPECT_EQ((*versions.back().context)["group"]["id"], run_.run_id) << "the commit carries the run's context";
}

TEST_F(Edit, ThatChangesNothingIsPacedToo) {
  // Runs twice. Pace 0 records no pauses at all; pace 250 records one per edit, including the edit
  // that changes nothing.
  for (uint64_t pace : {0, 250}) {
    SCOPED_TRACE(pace);
    pauses_.clear();
    // The person is reset before the session and the room is reopened, so each pace starts with
    // fresh connections and fresh message counts.
    person_.reset();
    session_.reset();
    open_room("First\n\nVesk: nothing\n", pace);
    auto desk_ = desk();
    const std::string first(blocks().front().id);
    // A splice at offset 0 that deletes and inserts nothing is a no-op. It still succeeds, with
    // kind no_change and a fixed code and message.
    auto same =
        perform_word_processor_edit(desk_, wp::act::SpliceText{wp::Region::Body, first, 0, 0, ""}, "nothing");
    ASSERT_TRUE(same) << same.error().display();
    EXPECT_EQ(same->kind, EditResult::Kind::no_change);
    EXPECT_EQ(same->code, "no_change");
    EXPECT_EQ(same->message, "The operation made no change");
    auto changed =
        perform_word_processor_edit(desk_, wp::act::SpliceText{wp::Region::Body, first, 0, 0, "A "}, "a");
    ASSERT_TRUE(changed) << changed.error().display();
    std::vector<std::chrono::nanoseconds> expected;
    // Two pauses: one for the no-op edit and one for the real change.
    if (pace != 0) expected = {250ms, 250ms};
    EXPECT_EQ(pauses_, expected);
    heard_everything();
    // Both edits close their action, but only the real change is published as a mutation.
    EXPECT_EQ(person_->count<collab::DocumentMutationMessage>(), 1u) << "only the change is published";
    EXPECT_EQ(person_->count<collab::ActionFinished>(), 2u);
  }
}

// A splice into an unknown block id is refused by the executor. The call itself still succeeds,
// with kind refused, and the body text matches what it was before.
TEST_F(Edit, RefusedByTheExecutorLeavesTheDocument) {
  open_room("First\n\nVesk: go\n");
  auto desk_ = desk();
  auto before = body_texts();
  auto refused = perform_word_processor_edit(
      desk_, wp::act::SpliceText{wp::Region::Body, "no-such-block", 0, 0, "x"}, "x");
  ASSERT_TRUE(refused) << "a refusal is not the session's failure";
  EXPECT_EQ(refused->kind, EditResult::Kind::refused);
  EXPECT_EQ(refused->message, "action targets are stale or its arguments are outside Penmora's safe limits");
  EXPECT_EQ(body_texts(), before);
}

// With the document removed, the edit returns an error rather than a refused result. The action it
// announced is still finished, so the person sees exactly one ActionFinished.
TEST_F(Edit, WithoutADocumentFails) {
  open_room("Vesk: go\n");
  session_->document.reset();
  auto desk_ = desk();
  auto none = perform_word_processor_edit(desk_, wp::act::SpliceText{wp::Region::Body, "b", 0, 0, "x"}, "x");
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().message(), "no document yet");
  heard_everything();
  EXPECT_EQ(person_->count<collab::ActionFinished>(), 1u) << "the announced action is closed again";
}

// record_run writes the run into the document's run history, clears the stored run context and
// publishes this as one mutation. The recorded request is the instruction text after the name and
// colon.
TEST_F(Edit, RecordingTheRunClearsEveryContext) {
  open_room("First\n\nVesk: record me\n");
  session_->document->run_context = nlohmann::json(run_context(session_->settings, run_).to_json());
  ASSERT_TRUE(record_run(*session_, run_, "done"));
  EXPECT_FALSE(session_->document->run_context);
  auto runs = ui::run_history(session_->document->doc);
  ASSERT_TRUE(runs);
  ASSERT_EQ(runs->size(), 1u);
  EXPECT_EQ(runs->front().run_id, run_.run_id);
  EXPECT_EQ(runs->front().request, "record me");
  // The author is compared as the agent's actor hex string; perform_test uses the same value to
  // pick out the agent's commits.
  EXPECT_EQ(runs->front().author, "5665736b");
  EXPECT_EQ(runs->front().outcome, "done");
  heard_everything();
  EXPECT_EQ(person_->count<collab::DocumentMutationMessage>(), 1u) << "the entry is published";
}

}  // namespace
}  // namespace pelto::agent
