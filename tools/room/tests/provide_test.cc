// pelto-room provide against a real broker process over a real socket: a requester over the real
// collaboration client finds the operation in the catalogue, and each request is admitted and ends
// as the provider was told.
#include <optional>

#include <gtest/gtest.h>

#include "interfaces/actions/descriptor_json.h"
#include "interfaces/base/subprocess.h"
#include "interfaces/collab/route.h"
#include "tools/room/participant.h"
#include "tools/room/tests/room_fixture.h"

namespace pelto::room {
namespace {

using std::chrono::milliseconds;
using testing::Child;

constexpr const char* kWorkspace = "5d0c9e1b-2a3f-4b6c-8d7e-9f0a1b2c3d4e";

// The broker runs for every test, and a requester joins as an agent on the word-processor route.
class Provide : public testing::BrokerRoom {
 protected:
  void SetUp() override {
    BrokerRoom::SetUp();
    start_broker();
    auto r = join_room(RoomAddress{socket_, collab::Route{"so.pelto.word-processor",
                                                          *collab::parse_room(kWorkspace), std::nullopt}},
                       collab::Role::agent, "Vesk");
    ASSERT_TRUE(r.has_value()) << r.error().display();
    // Kept in an optional because the connection only exists once SetUp has joined.
    requester_.emplace(std::move(*r));
  }

  Child& provide(std::vector<std::string> extra) {
    std::vector<std::string> argv = {PELTO_ROOM_BIN, "provide",  "--socket",   socket_,
                                     "--workspace",  kWorkspace, "--resource", "report:q3",
                                     "--action",     "archive",  "--label",    "Archive quarterly report"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    // Marks where the broker log stood, so the publish line awaited is this provider's and not an
    // earlier one's.
    const size_t from = broker_->err().size();
    Child& c = start(argv);
    EXPECT_TRUE(broker_->wait_for_err("participant published operations", std::chrono::seconds(10), from))
        << broker_->err();
    return c;
  }

  // The requester's first message of kind T (for `invocation`, when it has one) within 10 s.
  template <class T>
  std::optional<T> next(const std::string& invocation = "") {
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
      auto events = next_events(*requester_, milliseconds(100));
      // A failed read ends the search early with nothing.
      if (!events) return std::nullopt;
      for (auto& e : *events)
        if (const T* m = e.template get<T>()) {
          // The invocation filter applies only to message types that have an invocation member.
          if constexpr (requires { m->invocation; })
            if (m->invocation != invocation) continue;
          return *m;
        }
    }
    return std::nullopt;
  }

  std::optional<collab::ActionStatus> query(const std::string& invocation) {
    // Each query is answered by one status message for the same invocation.
    EXPECT_TRUE(requester_->send(collab::StatusQuery{invocation}).has_value());
    return next<collab::ActionStatus>(invocation);
  }

  void request(const std::string& invocation) {
    ASSERT_TRUE(
        requester_
            ->send(collab::ActionRequest{invocation, "1", "report:q3", "archive", R"({"why":"old"})", "{}"})
            .has_value());
  }

  std::optional<collab::CollaborationManager> requester_;
};

TEST_F(Provide, PublishesTheOperationWithItsLabel) {
  provide({});
  ASSERT_TRUE(requester_->send(collab::CatalogueRequest{}).has_value());
  auto reply = next<collab::CatalogueReply>();
  ASSERT_TRUE(reply);
  // A reply is either a list of entries or something else; only a list is accepted here.
  auto* entries = std::get_if<std::vector<collab::CatalogueEntry>>(&reply->answer);
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 1u);
  EXPECT_EQ((*entries)[0].app, "so.pelto.room");
  // The provider is in room "1", the same value request() sends.
  EXPECT_EQ((*entries)[0].provider_room, "1");
  auto descriptor = actions::descriptor_from_json_text((*entries)[0].descriptor_json);
  ASSERT_TRUE(descriptor.has_value()) << descriptor.error().display();
  // The operation id joins the resource and the action with '#'.
  EXPECT_EQ(descriptor->operation_id(), "report:q3#archive");
  EXPECT_EQ(descriptor->action_label, "Archive quarterly report");
}

TEST_F(Provide, EachRequestIsAdmittedAndEndsAsTold) {
  struct Case {
    const char* answer;
    collab::ActionStatus status;
  };
  const std::vector<Case> cases = {
      {"complete", {"inv-complete", collab::ActionState::completed, R"({"content":"abc"})", ""}},
      {"fail", {"inv-fail", collab::ActionState::failed, "", "pelto-room was told to fail this action"}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.answer);
    const std::string& invocation = c.status.invocation;
    // Each case starts its own provider, named after its answer, and removes it at the end of the
    // case with clear_children.
    Child& provider = provide({"--name", c.answer, "--answer", c.answer, "--output", R"({"content":"abc"})"});
    request(invocation);
    auto admission = next<collab::Admission>(invocation);
    ASSERT_TRUE(admission);
    // A refusal, if there is one, is its text, which the failure message prints.
    EXPECT_FALSE(admission->refused) << *admission->refused;
    // The status right after admission already holds the outcome, along with its output or
    // message.
    EXPECT_EQ(query(invocation), c.status);
    // The provider prints one line per request, so a line feed means it has logged this one.
    ASSERT_TRUE(provider.wait_for_out("\n")) << provider.err();
    EXPECT_EQ(provider.out(),
              fmt::format("request {} report:q3#archive arguments={{\"why\":\"old\"}} answer={}\n",
                          invocation, c.answer));
    // The answer was its last word: the broker knows the invocation no more.
    auto after = query(invocation);
    ASSERT_TRUE(after);
    EXPECT_EQ(after->state, collab::ActionState::unknown);
    // A provider that ends on SIGTERM exits with 0.
    EXPECT_EQ(provider.stop(), 0) << provider.err();
    clear_children();
  }
}

TEST_F(Provide, OneThatNeverFinishesKeepsRunningUntilCancelled) {
  Child& provider = provide({"--answer", "never"});
  request("inv-never");
  ASSERT_TRUE(next<collab::Admission>("inv-never"));
  // Twenty queries in a row all find it still running: "never" does not finish by itself.
  for (int i = 0; i < 20; ++i) {
    auto status = query("inv-never");
    ASSERT_TRUE(status);
    ASSERT_EQ(status->state, collab::ActionState::running) << i;
  }
  ASSERT_TRUE(requester_->send(collab::CancelRequest{"inv-never"}).has_value());
  // The provider logs the cancel it was handed before the broker reports it cancelled.
  ASSERT_TRUE(provider.wait_for_out("cancel inv-never\n")) << provider.out();
  auto cancelled = query("inv-never");
  ASSERT_TRUE(cancelled);
  EXPECT_EQ(cancelled->state, collab::ActionState::cancelled);
}

TEST_F(Provide, RefusesRequestsForAnythingElseAndLeavingFailsWhatItHeld) {
  Child& provider = provide({"--name", "files", "--answer", "never"});
  // Published under the operation it names only; the broker refuses the rest before it gets there.
  ASSERT_TRUE(requester_->send(collab::ActionRequest{"inv-other", "1", "report:q3", "delete", "{}", "{}"})
                  .has_value());
  auto other = next<collab::Admission>("inv-other");
  ASSERT_TRUE(other && other->refused);
  // The refusal names the missing resource#action pair.
  EXPECT_EQ(*other->refused, "no participant of this room publishes report:q3#delete");

  request("inv-held");
  ASSERT_TRUE(next<collab::Admission>("inv-held"));
  // Stopping the provider while it holds an admitted invocation makes the broker fail that
  // invocation.
  EXPECT_EQ(provider.stop(), 0) << provider.err();
  auto failed = next<collab::ActionStatus>("inv-held");
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->state, collab::ActionState::failed);
  // The failure message names the provider by its --name.
  EXPECT_EQ(failed->message, "the participant that performs it (files) left before it finished");
}

TEST_F(Provide, UsageErrors) {
  struct Case {
    const char* what;
    std::vector<std::string> args;
    const char* says;
  };
  // Each bad option ends with exit status 2 and a message that names the option.
  const std::vector<Case> cases = {
      {"unknown answer",
       {"--label", "L", "--answer", "maybe"},
       "--answer: one of complete, fail or never, not maybe"},
      {"output not JSON", {"--label", "L", "--output", "{oops"}, "--output: not JSON"},
      {"empty label", {"--label", ""}, "--label: empty"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = {PELTO_ROOM_BIN, "provide",    "--socket", socket_,    "--workspace",
                                     kWorkspace,     "--resource", "r",        "--action", "a"};
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto r = run_capture(argv, env_);
    ASSERT_TRUE(r.has_value());
    EXPECT_EQ(r->status, 2) << r->err;
    EXPECT_NE(r->err.find(c.says), std::string::npos) << r->err;
  }
}

}  // namespace
}  // namespace pelto::room
