// Invoking through the door on a real CRDT document with the notes executor.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include "interfaces/actions/door.h"
#include "interfaces/actions/outcome.h"
#include "interfaces/actions/tests/test_surface.h"

namespace pelto::actions {
namespace {

using json = nlohmann::json;
using testing::lines_of;
using testing::notes_surface;
using testing::title_of;

// Fixture for door invocations. Each test gets a fresh document seeded under actor "seed", the
// notes surface, a registry holding the notes executor, and a local transport that records
// replicated operations. Every invocation runs as actor "Vesk".
class Door : public ::testing::Test {
 protected:
  // Asserting here stops the test before any invoke when register_notes fails.
  void SetUp() override { ASSERT_TRUE(testing::register_notes(registry)); }

  // Looks the descriptor up by operation id in a fresh survey of the current tree, so a test that
  // reassigns tree sees the new surface. An unknown id records a failure and returns a default
  // descriptor.
  OperationDescriptor descriptor(std::string_view id) {
    for (auto& d : door::survey(tree)) {
      if (d.operation_id() == id) return d;
    }
    ADD_FAILURE() << "no " << id;
    return {};
  }
  // invoke uses the plain door, which refuses actions that need confirmation; invoke_confirmed
  // goes through the confirmed door for those.
  DoorResult invoke(std::string_view id, json args) {
    return door::invoke_json(doc, tree, descriptor(id), args, actor, registry, transport);
  }
  DoorResult invoke_confirmed(std::string_view id, json args) {
    return door::invoke_json_confirmed(doc, tree, descriptor(id), args, actor, registry, transport);
  }

  // The document starts under actor "seed"; the door switches it to the invoking actor, as the
  // rename test checks.
  crdt::Document doc{crdt::ActorId::from_string("seed")};
  std::vector<Resource> tree = notes_surface();
  ActionRegistry registry = ActionRegistry::new_();
  LocalTransport transport;
  crdt::Bytes actor = crdt::ActorId::from_string("Vesk").bytes;
};

// Rename has a single text input. The title is trimmed before encoding, and the executor's writes
// stay pending with no change committed. Nothing is replicated because notes.action is a document
// action.
TEST_F(Door, TextInputActionChangesTheDocumentInsideThePendingChange) {
  auto out = invoke("notes.board#rename", {{"title", "  Groceries  "}});
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_TRUE(out->changed_document);
  EXPECT_FALSE(out->replicated);
  EXPECT_EQ(title_of(doc), "Groceries");  // the single-text input is trimmed
  EXPECT_GT(doc.pending_ops(), 0u);       // the caller commits
  EXPECT_EQ(doc.change_count(), 0u);
  EXPECT_EQ(doc.actor(), crdt::ActorId::from_string("Vesk"));
  EXPECT_TRUE(transport.replicated().empty());
}

// add-lines binds the JSON arguments against the parameter schemas, then the encoder prefixes each
// line with the tag and repeats the list. Two lines with repeat 2 give four entries: "buy: milk",
// "buy: eggs", then the same pair again.
TEST_F(Door, StructuredActionIsBoundThenEncoded) {
  auto out = invoke("notes.board#add-lines", {{"lines", {"milk", "eggs"}}, {"tag", "buy"}, {"repeat", 2}});
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(lines_of(doc), (std::vector<std::string>{"buy: milk", "buy: eggs", "buy: milk", "buy: eggs"}));

  // Duplicate lines break uniqueItems, so binding fails with an Arguments error before the encoder
  // runs, and the board still holds four lines.
  auto refused = invoke("notes.board#add-lines", {{"lines", {"milk", "milk"}}});
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), DoorError::Kind::Arguments);
  EXPECT_TRUE(refused.error().is_invalid_argument());
  EXPECT_TRUE(refused.error().display().starts_with("the argument `lines` is not acceptable"));
  EXPECT_EQ(lines_of(doc).size(), 4u);
}

// A required text input that trims to empty is refused at encoding, with the input's label in the
// message, and nothing is written.
TEST_F(Door, RequiredTextInputThatTrimsToNothingIsRefused) {
  auto out = invoke("notes.board#rename", {{"title", "   "}});
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), DoorError::Kind::Encoding);
  EXPECT_EQ(out.error().display(), "Title is required");
  EXPECT_EQ(doc.pending_ops(), 0u);
}

// A line is added first because Clear refuses on a board without lines, and this test needs reset
// to have something to remove.
TEST_F(Door, ConfirmationIsRefusedThenAccepted) {
  ASSERT_TRUE(invoke("notes.board#add-lines", {{"lines", {"a"}}}));
  // reset declares Confirmation::confirm, so the plain door refuses it with NeedsConfirmation even
  // though no arguments are given, and the line survives.
  auto refused = invoke("notes.board#reset", json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), DoorError::Kind::NeedsConfirmation);
  EXPECT_TRUE(refused.error().is_refused());
  EXPECT_EQ(refused.error().display(), "that action requires explicit confirmation");
  EXPECT_EQ(lines_of(doc).size(), 1u);

  // The invocation keys never reach the application: binding would refuse them as unknown.
  auto done = invoke_confirmed("notes.board#reset", {{"confirm", true}});
  ASSERT_TRUE(done) << done.error().display();
  EXPECT_TRUE(lines_of(doc).empty());
}

// wipe needs a phrase. Even the correct phrase is refused through the plain door; only the
// confirmed door accepts it.
TEST_F(Door, PhraseActionNeedsTheConfirmedDoorToo) {
  ASSERT_TRUE(invoke("notes.board#add-lines", {{"lines", {"a"}}}));
  EXPECT_EQ(invoke("notes.board#wipe", {{"confirmation_phrase", "wipe the board"}}).error().kind(),
            DoorError::Kind::NeedsConfirmation);
  ASSERT_TRUE(invoke_confirmed("notes.board#wipe", {{"confirmation_phrase", "wipe the board"}}));
  EXPECT_TRUE(lines_of(doc).empty());
}

// clear is marked destructive but declares no confirmation, so the plain door runs it.
TEST_F(Door, DestructiveActionNeedsNoConfirmation) {
  ASSERT_TRUE(invoke("notes.board#add-lines", {{"lines", {"a"}}}));
  ASSERT_TRUE(invoke("notes.board#clear", json::object()));
  EXPECT_TRUE(lines_of(doc).empty());
}

// On an empty board the executor itself refuses Clear, and the door passes its message through
// unchanged as a Refused error.
TEST_F(Door, ExecutorRefusalIsQuotedAndLeavesNothingBehind) {
  auto refused = invoke("notes.board#clear", json::object());
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error().kind(), DoorError::Kind::Refused);
  EXPECT_TRUE(refused.error().is_refused());
  EXPECT_EQ(refused.error().display(), "the board has no lines to clear");

  // An executor that writes before refusing: its write is rolled back.
  auto scribbled = invoke("notes.note:n1#meta#scribble", json::object());
  // With no "then" argument the encoder asks for a refusal. The executor writes "scratch" and
  // "scrawl" and then refuses, and the door must leave no pending ops and no scratch key behind.
  ASSERT_FALSE(scribbled);
  EXPECT_EQ(scribbled.error().display(), "scribbling is not allowed here");
  EXPECT_EQ(doc.pending_ops(), 0u);
  EXPECT_FALSE(doc.get(crdt::ObjId::root(), "scratch"));
}

// The caller's uncommitted "mine" write must survive, so the door may roll back only what happened
// during the call.
TEST_F(Door, RefusalKeepsTheCallersEarlierWrites) {
  ASSERT_TRUE(doc.put(crdt::ObjId::root(), "mine", crdt::Scalar(int64_t{1})));
  ASSERT_FALSE(invoke("notes.note:n1#meta#scribble", json::object()));
  EXPECT_TRUE(doc.get(crdt::ObjId::root(), "mine"));
  EXPECT_FALSE(doc.get(crdt::ObjId::root(), "scratch"));
}

// Whatever the caller holds pending, an executor that writes and then refuses, fails or throws
// leaves the document exactly as it was before the call.
TEST_F(Door, AFailedActionDropsItsOwnWritesOnly) {
  // Each ending maps to an error kind: a refusal gives Refused, while an error result and a thrown
  // std::bad_alloc both give Fault.
  const std::pair<const char*, DoorError::Kind> endings[] = {{"refuse", DoorError::Kind::Refused},
                                                             {"fail", DoorError::Kind::Fault},
                                                             {"throw", DoorError::Kind::Fault}};
  for (bool pending_before : {false, true}) {
    for (const auto& [then, kind] : endings) {
      SCOPED_TRACE(fmt::format("{}, pending before: {}", then, pending_before));
      // Each case rebuilds the document with one committed key, "base", and may add an uncommitted
      // "mine". The pending count taken below is therefore exactly what the door must restore.
      doc = crdt::Document(crdt::ActorId::from_string("seed"));
      ASSERT_TRUE(doc.put(crdt::ObjId::root(), "base", crdt::Scalar(int64_t{1})));
      ASSERT_TRUE(doc.commit());
      if (pending_before) {
        ASSERT_TRUE(doc.put(crdt::ObjId::root(), "mine", crdt::Scalar(int64_t{2})));
      }
      const size_t pending = doc.pending_ops();

      auto r = invoke("notes.note:n1#meta#scribble", {{"then", then}});
      ASSERT_FALSE(r);
      EXPECT_EQ(r.error().kind(), kind);
      EXPECT_EQ(doc.pending_ops(), pending);
      EXPECT_FALSE(doc.get(crdt::ObjId::root(), "scratch"));
      EXPECT_FALSE(doc.get(crdt::ObjId::root(), "scrawl"));
      EXPECT_EQ(doc.get(crdt::ObjId::root(), "mine").has_value(), pending_before);
      // After committing and reloading from the saved bytes, the root keys must be only base, plus
      // mine when it was pending. This shows the dropped writes leave no trace in the saved
      // history either.
      doc.commit();
      auto loaded = crdt::Document::load(doc.save());
      ASSERT_TRUE(loaded) << loaded.error().display();
      const std::vector<std::string> kept =
          pending_before ? std::vector<std::string>{"base", "mine"} : std::vector<std::string>{"base"};
      EXPECT_EQ(loaded->keys(crdt::ObjId::root()), kept);
    }
  }
}

// Export hashes the current title. Renaming to "abc" makes the produced resource's hash the
// SHA-256 of "abc", and the answer carries the resource but no inline content.
TEST_F(Door, ProducedContentIsAContentResource) {
  ASSERT_TRUE(invoke("notes.board#rename", {{"title", "abc"}}));
  auto out = invoke("notes.note:n1#export", json::object());
  ASSERT_TRUE(out) << out.error().display();
  ASSERT_EQ(out->resources.size(), 1u);
  EXPECT_EQ(out->resources[0].kind, "pelto.content");
  EXPECT_EQ(outcome::content_hash(out->resources[0].id),
            "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");  // SHA-256 of "abc"
  EXPECT_FALSE(out->content);
}

// place declares a content input. The 64-character value reaches the encoder unchecked and is
// stored under "placed". With value omitted the encoder gets no text, and its invalid_arguments
// message is shown as is.
TEST_F(Door, ContentConsumingActionTakesItsInputUnchecked) {
  const std::string hash(64, 'a');
  auto out = invoke("notes.board#place", {{"value", hash}});
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_EQ(doc.get(crdt::ObjId::root(), "placed")->as_string(), hash);
  auto none = invoke("notes.board#place", json::object());
  ASSERT_FALSE(none);
  EXPECT_EQ(none.error().display(), "no content to place");
}

// show's contract declares notes.operation, a device operation. The door hands the transport one
// Replication carrying the resource, action, encoded payload and actor, and the document's saved
// bytes stay the same.
TEST_F(Door, DeviceOperationReachesTheTransportAndChangesNoDocument) {
  auto before = doc.save();
  auto out = invoke("notes.board#show", json::object());
  ASSERT_TRUE(out) << out.error().display();
  EXPECT_TRUE(out->replicated);
  EXPECT_FALSE(out->changed_document);
  ASSERT_EQ(transport.replicated().size(), 1u);
  const Replication& op = transport.replicated()[0];
  EXPECT_EQ(op.resource_id, "notes.board");
  EXPECT_EQ(op.action_id, "show");
  EXPECT_EQ(op.action.operation_type, "notes.operation");
  EXPECT_EQ(op.action.payload, json("ShowBoard"));
  EXPECT_EQ(op.actor, actor);
  EXPECT_EQ(doc.pending_ops(), 0u);
  EXPECT_EQ(doc.save(), before);
  // take() returns the recorded operations and empties the list.
  EXPECT_EQ(transport.take().size(), 1u);
  EXPECT_TRUE(transport.replicated().empty());
}

// print declares notes.operation but its encoder yields notes.action. The mismatch is an Encoding
// error raised before anything executes or replicates, so the line stays and nothing is sent.
TEST_F(Door, ContractTypeMismatchIsRefusedBeforeAnythingRuns) {
  ASSERT_TRUE(invoke("notes.board#add-lines", {{"lines", {"a"}}}));
  auto out = invoke("notes.board#print", json::object());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), DoorError::Kind::Encoding);
  EXPECT_EQ(out.error().display(), "the action is declared as `notes.operation` but encoded `notes.action`");
  EXPECT_EQ(lines_of(doc).size(), 1u);
  EXPECT_TRUE(transport.replicated().empty());
}

// Reassigning tree works here because descriptor() surveys it again. The unavailable message is
// appended to the door's own refusal text.
TEST_F(Door, UnavailableActionIsRefused) {
  tree = notes_surface({.with_note = true, .show_available = false});
  auto out = invoke("notes.board#show", json::object());
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), DoorError::Kind::Unavailable);
  EXPECT_EQ(out.error().display(), "that action is unavailable right now: No display is attached.");
  EXPECT_TRUE(transport.replicated().empty());
}

// Both descriptors are taken from the full tree, then the tree is rebuilt without the note and the
// rename descriptor's action id is altered. A missing resource and a missing action on a present
// resource both report Vanished.
TEST_F(Door, VanishedResourceOrActionNamesNothing) {
  OperationDescriptor exported = descriptor("notes.note:n1#export");
  OperationDescriptor renamed = descriptor("notes.board#rename");
  renamed.action_id = "rename-later";
  tree = notes_surface({.with_note = false});  // the note is gone from a rebuilt tree
  for (const auto& d : {exported, renamed}) {
    auto out = door::invoke_json(doc, tree, d, json::object(), actor, registry, transport);
    ASSERT_FALSE(out);
    EXPECT_EQ(out.error().kind(), DoorError::Kind::Vanished);
    EXPECT_TRUE(out.error().is_not_found());
    EXPECT_EQ(out.error().display(), "that no longer names anything I can find");
  }
}

// The door finds the executor by the encoded operation type, so an empty registry yields
// NoExecutor naming notes.action.
TEST_F(Door, NoExecutorForTheTypeIsAnError) {
  ActionRegistry empty = ActionRegistry::new_();
  auto out = door::invoke_json(doc, tree, descriptor("notes.board#rename"), {{"title", "x"}}, actor, empty,
                               transport);
  ASSERT_FALSE(out);
  EXPECT_EQ(out.error().kind(), DoorError::Kind::NoExecutor);
  EXPECT_TRUE(out.error().is_unsupported());
  EXPECT_EQ(out.error().display(), "nothing here can apply `notes.action`");
}

// A failing engine or transport is a fault, not a refusal, and its chain is kept under what the
// door says of it.
TEST_F(Door, FailuresBelowTheDoorKeepTheirChain) {
  // The executor returns an error with context. The door puts its own sentence in front and keeps
  // the chain "write the title: the engine broke".
  ActionRegistry broken = ActionRegistry::new_();
  ASSERT_TRUE(
      broken.add("notes.action", [](crdt::Document&, const ExecutionRequest&) -> Result<ExecutorAnswer> {
        return fail(Error("the engine broke").context("write the title"));
      }));
  auto faulted = door::invoke_json(doc, tree, descriptor("notes.board#rename"), {{"title", "x"}}, actor,
                                   broken, transport);
  ASSERT_FALSE(faulted);
  EXPECT_TRUE(faulted.error().is_fault());
  EXPECT_FALSE(faulted.error().is_refused());
  EXPECT_EQ(faulted.error().display(),
            "the document could not be changed: write the title: the engine broke");

  // A transport whose replicate always fails with a closed error. The door reports the Transport
  // kind, yet is_closed still answers from the wrapped error.
  struct Unreachable final : ActionTransport {
    Result<void> replicate(Replication) override {
      return fail(Error::closed("the peer closed the connection"));
    }
  } unreachable;
  auto unsent = door::invoke_json(doc, tree, descriptor("notes.board#show"), json::object(), actor, registry,
                                  unreachable);
  ASSERT_FALSE(unsent);
  EXPECT_EQ(unsent.error().kind(), DoorError::Kind::Transport);
  EXPECT_TRUE(unsent.error().is_closed()) << "the transport's own kind stays";
  EXPECT_EQ(unsent.error().display(), "the operation could not be handed on: the peer closed the connection");
}

}  // namespace
}  // namespace pelto::actions
