// The broker as action host: its book of invocations on its own, with time in the test's hands, and
// the broker as a real process relaying brokered actions between scripted participants.
#include <gtest/gtest.h>

#include "tools/broker/invocations.h"
#include "tools/broker/tests/broker_process.h"

namespace pelto::broker {
namespace {

using namespace collab;
using namespace std::chrono_literals;
using pelto::testing::BrokerProcess;
using pelto::testing::Scripted;
using Time = Invocations::Time;

// Broker participant numbers. kOther is a third party that is neither the requester nor the
// performer of the invocations opened below.
constexpr uint64_t kAsker = 1, kPerformer = 2, kOther = 3;
// A default time point; each deadline below is written as an offset from it.
const Time kStart{};

// Gives distinct ids "inv-0", "inv-1" and so on, used to fill the book up to its per-participant
// limit.
std::string nth(int i) { return "inv-" + std::to_string(i); }

TEST(InvocationBook, RefusesIdsItCannotHoldOrThatAreAlreadyOpen) {
  struct Case {
    const char* what;
    std::string id;
    const char* refused;  // nullptr: opened
  };
  Invocations book;
  // `open` returns an empty optional when the invocation was opened, and the refusal text
  // otherwise.
  ASSERT_FALSE(book.open("taken", kAsker, kPerformer, kStart));
  const std::vector<Case> cases = {
      {"empty", "", "needs an invocation id"},
      {"128 bytes", std::string(128, 'a'), nullptr},
      {"129 bytes", std::string(129, 'b'), "an invocation id of 129 bytes is too long (at most 128)"},
      {"already open, by anyone", "taken", "invocation taken is already open"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Each case is opened by kOther, so the duplicate case shows an open id is refused whoever
    // asks, not only its own requester.
    auto refused = book.open(c.id, kOther, kPerformer, kStart);
    if (!c.refused) {
      // The 128-byte case stays open in the book, but its id is unique, so it does not affect the
      // cases after it.
      EXPECT_FALSE(refused) << *refused;
      continue;
    }
    ASSERT_TRUE(refused);
    EXPECT_NE(refused->find(c.refused), std::string::npos) << *refused;
  }
  // The refused duplicate did not take the invocation over: answers still go to its requester.
  EXPECT_EQ(book.from_performer(Admission{"taken", std::nullopt}, kPerformer), kAsker);
  // kOther's refused attempt made it neither the requester of "taken" nor someone the book answers
  // about it.
  EXPECT_FALSE(book.from_requester("taken", kOther, kStart));
}

TEST(InvocationBook, HoldsAtMost256OpenAtOnePerformerAndOfOneRequester) {
  Invocations book;
  for (int i = 0; i < 256; ++i) ASSERT_FALSE(book.open(nth(i), kAsker, kPerformer, kStart)) << i;
  // kAsker already has 256 open, so the requester's bound refuses this even though kOther performs
  // nothing yet.
  auto refused = book.open(nth(256), kAsker, kOther, kStart);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "this participant already has 256 actions open (at most 256)");
  // Now the performer's bound refuses: kPerformer has 256 open although kOther has none.
  refused = book.open(nth(256), kOther, kPerformer, kStart);
  ASSERT_TRUE(refused);
  EXPECT_EQ(*refused, "the participant that performs it already has 256 actions open (at most 256)");

  // An answer that ends one frees its place, for the requester and the performer alike.
  ASSERT_EQ(book.from_performer(ActionStatus{nth(0), ActionState::completed, "{}", ""}, kPerformer), kAsker);
  // The freed performer place is taken again, so kPerformer is back at 256.
  EXPECT_FALSE(book.open(nth(256), kOther, kPerformer, kStart));
  // The performer is full once more, so this open is refused.
  EXPECT_TRUE(book.open(nth(257), kOther, kPerformer, kStart));
  // A refused admission also ends its invocation. kAsker drops to 254 open: two ended and none
  // added.
  ASSERT_EQ(book.from_performer(Admission{nth(1), "busy"}, kPerformer), kAsker);
  // kAsker is below 256 and kOther performs only this one, so the open succeeds.
  EXPECT_FALSE(book.open(nth(257), kAsker, kOther, kStart));
}

TEST(InvocationBook, OnlyEachSideSpeaksForItsInvocationAndTheLastWordEndsIt) {
  struct Case {
    const char* what;
    Body answer;
    bool ends;
  };
  const std::vector<Case> cases = {
      {"admitted", Admission{"inv", std::nullopt}, false},
      {"running", ActionStatus{"inv", ActionState::running, "", ""}, false},
      {"pending", ActionStatus{"inv", ActionState::pending, "", ""}, false},
      {"refused", Admission{"inv", "no"}, true},
      {"completed", ActionStatus{"inv", ActionState::completed, "{}", ""}, true},
      {"failed", ActionStatus{"inv", ActionState::failed, "", "broke"}, true},
      {"cancelled", ActionStatus{"inv", ActionState::cancelled, "", ""}, true},
      {"unknown", ActionStatus{"inv", ActionState::unknown, "", ""}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Invocations book;
    ASSERT_FALSE(book.open("inv", kAsker, kPerformer, kStart));
    // An answer from anyone other than the performer is dropped and relayed to nobody.
    EXPECT_FALSE(book.from_performer(c.answer, kOther));
    EXPECT_FALSE(book.from_performer(c.answer, kAsker));
    EXPECT_FALSE(book.from_requester("inv", kOther, kStart));
    // Only the requester may query; kOther and even the performer get nothing back.
    EXPECT_FALSE(book.from_requester("inv", kPerformer, kStart));
    EXPECT_EQ(book.from_performer(c.answer, kPerformer), kAsker);
    // After a terminal answer (a refused admission, completed, failed, cancelled or unknown), the
    // invocation is gone and the requester's query finds nothing. After admitted, running or
    // pending, the query still finds it.
    EXPECT_EQ(book.from_requester("inv", kAsker, kStart).has_value(), !c.ends);
  }
}

TEST(InvocationBook, APerformerLeavingAnswersEachRequesterOnce) {
  Invocations book;
  ASSERT_FALSE(book.open("admitted", kAsker, kPerformer, kStart));
  ASSERT_FALSE(book.open("waiting", kAsker, kPerformer, kStart));
  // This one is performed by kOther, so kPerformer leaving must leave it untouched.
  ASSERT_FALSE(book.open("elsewhere", kAsker, kOther, kStart));
  ASSERT_TRUE(book.from_performer(Admission{"admitted", std::nullopt}, kPerformer));

  // An admitted invocation is answered with a failed status, and one never admitted is answered
  // with a refused admission, both carrying the given reason.
  auto answers = book.left(kPerformer, "it left");
  ASSERT_EQ(answers.size(), 2u);
  EXPECT_EQ(answers[0].requester, kAsker);
  EXPECT_EQ(answers[0].body, Body(ActionStatus{"admitted", ActionState::failed, "", "it left"}));
  EXPECT_EQ(answers[1].body, Body(Admission{"waiting", "it left"}));

  // The failure is kept for the requester's next query, once; nothing is relayed for it any more.
  EXPECT_FALSE(book.from_requester("admitted", kAsker, kStart));
  EXPECT_FALSE(book.take_kept("admitted", kOther));
  EXPECT_EQ(book.take_kept("admitted", kAsker),
            (ActionStatus{"admitted", ActionState::failed, "", "it left"}));
  EXPECT_FALSE(book.take_kept("admitted", kAsker));
  EXPECT_FALSE(book.take_kept("waiting", kAsker));
  // Another performer's invocation stays; a requester leaving takes its own with it.
  EXPECT_EQ(book.size(), 1u);
  // kAsker is the requester of "elsewhere", not its performer, so no answer is produced, but the
  // invocation is still removed.
  EXPECT_TRUE(book.left(kAsker, "gone").empty());
  EXPECT_EQ(book.size(), 0u);
}

TEST(InvocationBook, ForgetsAnInvocationItsRequesterHasNotAskedAboutForTwoMinutes) {
  Invocations book;
  ASSERT_FALSE(book.open("asked", kAsker, kPerformer, kStart));
  ASSERT_FALSE(book.open("quiet", kAsker, kPerformer, kStart));
  // Querying at 60 s resets the idle clock of "asked" only; "quiet" was last touched at kStart.
  ASSERT_TRUE(book.from_requester("asked", kAsker, kStart + 60s));
  // At 119.999 s, "quiet" has been idle for just under two minutes, so nothing is forgotten.
  EXPECT_EQ(book.forget_idle(kStart + 119'999ms), 0u);
  // At exactly 120 s, "quiet" has been idle for two minutes and goes, while "asked" has been idle
  // only 60 s. The bound is therefore reached at, not after, two minutes.
  EXPECT_EQ(book.forget_idle(kStart + 120'000ms), 1u);
  EXPECT_TRUE(book.from_requester("asked", kAsker, kStart + 120s));
  EXPECT_FALSE(book.from_requester("quiet", kAsker, kStart + 120s));
}

// The broker process, with the performer and the requester as scripted participants.
class ActionHost : public ::testing::Test {
 protected:
  // The broker is declared first, so it is running before the requester joins.
  ActionHost()
      : broker_(PELTO_BROKER_BIN),
        requester_(join(Route{"so.pelto.word-processor", kRoom, std::nullopt}, Role::agent, "Vesk")) {}

  Scripted join(Route route, Role role, std::string id) {
    // Connecting and joining alone do not prove the broker has placed the participant in a room.
    // The log check below waits for that.
    auto p = Scripted::connect(broker_.socket_path(), std::move(route), role, id);
    EXPECT_TRUE(p.has_value()) << (p ? "" : p.error().display());
    EXPECT_TRUE(broker_.log_shows(fmt::format("id={} room=", id))) << broker_.log();
    return std::move(*p);
  }
  // A performer that publishes `archive#run` and is known to have done so.
  Scripted performer(const std::string& id) {
    auto p = join(Route{"so.pelto.files", kRoom, std::nullopt}, Role::application, id);
    // One entry with an empty provider room, for app so.pelto.files, resource "archive" and action
    // "run".
    EXPECT_TRUE(p.manager.send(CataloguePublish{{{"", "so.pelto.files", "archive", "run", "{}"}}}));
    // Waits until the broker has taken the catalogue, so a request sent next can find its
    // performer.
    EXPECT_TRUE(broker_.log_shows(fmt::format("id={} actions=1", id))) << broker_.log();
    return p;
  }
  void request(const std::string& invocation) {
    // The request names provider room "1". kRoom is the only room joined here, so the request
    // finds the entry published from it.
    ASSERT_TRUE(requester_.manager.send(ActionRequest{invocation, "1", "archive", "run", "{}", "{}"}));
  }
  template <class T>
  std::optional<T> answer(Scripted& to, const std::string& invocation) {
    // Matches on both the message kind and the invocation id, so answers for other invocations do
    // not satisfy the wait.
    auto event = to.wait_for([&](const CollabEvent& e) {
      auto* m = e.template get<T>();
      return m && m->invocation == invocation;
    });
    if (!event) return std::nullopt;
    return *event->template get<T>();
  }

  static constexpr RoomId kRoom{0x42};
  BrokerProcess broker_;
  Scripted requester_;
};

TEST_F(ActionHost, ARequesterWhosePerformerLeavesIsAnsweredFailedNotLeftWaiting) {
  // Held in an optional so that reset() closes the performer's connection in the middle of the
  // test.
  std::optional<Scripted> files = performer("files");
  request("admitted");
  request("waiting");
  // Once the second request has reached the performer, the first has as well, so both invocations
  // are open there.
  ASSERT_TRUE(answer<ActionRequest>(*files, "waiting"));
  ASSERT_TRUE(files->manager.send(Admission{"admitted", std::nullopt}));
  ASSERT_TRUE(answer<Admission>(requester_, "admitted"));

  // Destroying the participant closes its connection, which the broker treats as the performer
  // leaving.
  files.reset();
  // The reason quotes the leaving participant's id, "files".
  const std::string why = "the participant that performs it (files) left before it finished";
  // The admitted invocation is told it failed; the one still waiting is refused, with the same
  // reason.
  auto failed = answer<ActionStatus>(requester_, "admitted");
  ASSERT_TRUE(failed);
  EXPECT_EQ(*failed, (ActionStatus{"admitted", ActionState::failed, "", why}));
  auto refused = answer<Admission>(requester_, "waiting");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->refused, why);

  // Its next status query hears the same; after that the broker knows the invocation no more.
  ASSERT_TRUE(requester_.manager.send(StatusQuery{"admitted"}));
  failed = answer<ActionStatus>(requester_, "admitted");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->state, ActionState::failed);
  EXPECT_EQ(failed->message, why);
  // The first query consumed the failure kept for the requester, so this second query finds
  // nothing.
  ASSERT_TRUE(requester_.manager.send(StatusQuery{"admitted"}));
  auto unknown = answer<ActionStatus>(requester_, "admitted");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->state, ActionState::unknown);
}

TEST_F(ActionHost, TheLeavingPerformerIsNamedWhenItsNameIsShort) {
  struct Case {
    std::string name;
    std::string named;  // as the failure names it
  };
  // Names of up to 64 characters are quoted in full. A 65-character name is replaced by text
  // starting "participant ".
  const std::vector<Case> cases = {
      {std::string(64, 'a'), std::string(64, 'a')},
      {std::string(65, 'b'), "participant "},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name.size());
    std::optional<Scripted> files = performer(c.name);
    // The id is distinct per case because the same requester sends every request.
    const std::string invocation = "inv-" + std::to_string(c.name.size());
    request(invocation);
    ASSERT_TRUE(answer<ActionRequest>(*files, invocation));
    files.reset();
    auto refused = answer<Admission>(requester_, invocation);
    ASSERT_TRUE(refused && refused->refused);
    EXPECT_TRUE(refused->refused->starts_with("the participant that performs it (" + c.named))
        << *refused->refused;
    // A name too long to quote is not quoted at all.
    EXPECT_EQ(refused->refused->find(c.name) != std::string::npos, c.name == c.named) << *refused->refused;
  }
}

TEST_F(ActionHost, OnlyTheRequesterReachesThePerformerAndAFinishedInvocationIsUnknown) {
  auto files = performer("files");
  // Joins the same room as the performer but is neither requester nor performer.
  auto other = join(Route{"so.pelto.chat", kRoom, std::nullopt}, Role::application, "nosy");
  request("inv-1");
  ASSERT_TRUE(answer<ActionRequest>(files, "inv-1"));

  // Someone else asking about it, or reusing its id, hears nothing of it and reaches nobody.
  ASSERT_TRUE(other.manager.send(StatusQuery{"inv-1"}));
  // A third party's query is answered "unknown" by the broker itself.
  auto unknown = answer<ActionStatus>(other, "inv-1");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->state, ActionState::unknown);
  ASSERT_TRUE(other.manager.send(ActionRequest{"inv-1", "1", "archive", "run", "{}", "{}"}));
  // Reusing an open id is refused to the reuser and does not take the invocation over.
  auto refused = answer<Admission>(other, "inv-1");
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->refused, "invocation inv-1 is already open");

  ASSERT_TRUE(files.manager.send(Admission{"inv-1", std::nullopt}));
  ASSERT_TRUE(answer<Admission>(requester_, "inv-1"));
  ASSERT_TRUE(requester_.manager.send(StatusQuery{"inv-1"}));
  // The requester's query, unlike the nosy one, is relayed to the performer.
  ASSERT_TRUE(answer<StatusQuery>(files, "inv-1"));
  ASSERT_TRUE(files.manager.send(ActionStatus{"inv-1", ActionState::completed, "{}", ""}));
  auto done = answer<ActionStatus>(requester_, "inv-1");
  ASSERT_TRUE(done);
  EXPECT_EQ(done->state, ActionState::completed);
  // Neither the nosy participant's query nor its request reached the performer.
  EXPECT_EQ(files.count<StatusQuery>(), 1u);
  EXPECT_EQ(files.count<ActionRequest>(), 1u);

  ASSERT_TRUE(requester_.manager.send(StatusQuery{"inv-1"}));
  // The completed status ended the invocation, so the broker answers for itself that it knows no
  // such invocation.
  unknown = answer<ActionStatus>(requester_, "inv-1");
  ASSERT_TRUE(unknown);
  EXPECT_EQ(unknown->state, ActionState::unknown);
  EXPECT_EQ(unknown->message, "no such invocation");
}

}  // namespace
}  // namespace pelto::broker
