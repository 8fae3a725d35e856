// The agent in a room where two holders serve documents seeded apart from the same markdown. Each is
// a document of its own, so nobody's copy ever takes both (every block twice): the agent keeps the
// first it received unless only the other one addresses it, and a holder restarted from its seed is
// yet another document, which changes nothing the agent holds.
#include <algorithm>
#include <fstream>
#include <map>

#include <gtest/gtest.h>

#include "interfaces/base/apps.h"
#include "interfaces/base/subprocess.h"
#include "interfaces/collab/route.h"
#include "interfaces/docmodel/schema.h"
#include "tools/broker/tests/broker_process.h"
#include "apps/agent/e2e/held_documents.h"
#include "tools/room/served.h"
#include "tools/room/tests/room_fixture.h"

namespace pelto::agent {
namespace {

using room::RoomDocument;
using room::testing::Child;
using namespace std::chrono_literals;

constexpr const char* kRoom = "5d2e8f1a-6b3c-4d7e-9f0a-1b2c3d4e5f60";
constexpr const char* kSeed = "# Brief\n\nThe first paragraph.\n";
const std::string kSeedListing = "document: 2 blocks\nheading: Brief\nparagraph: The first paragraph.\n";
constexpr const char* kInstruction = "Vesk: make the title bold";
const std::string kAddressedListing =
    "document: 3 blocks\nheading: Brief\nparagraph: The first paragraph.\n"
    "paragraph: " +
    std::string(kInstruction) + "\n";
const char* const kAgent = "Vesk";
const char* const kFirst = "holder-a";
const char* const kSecond = "holder-b";
constexpr std::string_view kTakenAsPeerState =
    "a second application's document joined the room app=so.pelto.word-processor";
constexpr std::string_view kTookAddressed = "took a different document: this is the one addressed to Vesk";

size_t occurrences(const std::string& text, std::string_view part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

class TwoHolders : public room::testing::BrokerRoom {
 protected:
  void SetUp() override {
    BrokerRoom::SetUp();
    std::ranges::replace(env_, std::string("SPDLOG_LEVEL=info"), std::string("SPDLOG_LEVEL=debug"));
    env_.push_back("PELTO_SVC_COLLAB_FD=");
    seed_ = (dir_ / "same.md").string();
    std::ofstream(seed_) << kSeed;
    start_broker();
  }

  // A holder of a new document seeded from the markdown, once it has listed it.
  Child& start_holder(const std::string& name) {
    Child& h = start({PELTO_ROOM_BIN, "serve", "--socket", socket_, "--workspace", kRoom, "--seed", seed_,
                      "--name", name});
    EXPECT_TRUE(h.wait_for_out(kSeedListing)) << h.out() << h.err();
    return h;
  }

  // Stopped, and started again from the seed under the same name: a document created anew.
  Child& restart_holder(Child& holder, const std::string& name) {
    holder.stop();
    return start_holder(name);
  }

  // A person types `text` into the document of the holder named `name`.
  void write_into(Child& holder, const std::string& name, const std::string& text) {
    auto wrote = run_capture(
        {PELTO_ROOM_BIN, "write", "--socket", socket_, "--workspace", kRoom, "--from", name, text}, env_);
    ASSERT_TRUE(wrote);
    ASSERT_EQ(wrote->status, 0) << wrote->err;
    EXPECT_TRUE(holder.wait_for_out("paragraph: " + text + "\n")) << holder.out() << holder.err();
  }

  // Which document the agent holds is the subject, not what is asked in it: instructions wait.
  Child& start_agent() {
    Child& a = start({PELTO_AGENT_BIN, "--workspace", kRoom, "--endpoint", socket_, "--no-model",
                      "--await-document-ms", "0", "--settle-ms", "3600000"});
    EXPECT_TRUE(a.wait_for_err("received the document bytes=")) << a.err();
    return a;
  }

  // What each named participant holds, as it answers a request for the document. Asked twice: the
  // holders' answers to the first request also reach the agent, ahead of the second request, so the
  // agent's second answer shows what it made of every holder's current document.
  std::map<std::string, RoomDocument> held_by(const std::vector<std::string>& names) {
    ask(names);
    return ask(names);
  }

  std::map<std::string, RoomDocument> ask(const std::vector<std::string>& names) {
    return testing::held_documents(socket_, kRoom, names, "reader-" + std::to_string(++readers_));
  }

  static std::string listing(RoomDocument& doc) { return room::render_blocks(doc.blocks()); }
  static bool same(RoomDocument& one, RoomDocument& other) {
    return model::same_document(one.engine(), other.engine()).has_value();
  }

  std::string seed_;
  int readers_ = 0;
};

TEST_F(TwoHolders, WhenNeitherAddressesTheAgentTheFirstDocumentStaysAndNothingDoubles) {
  Child& first = start_holder(kFirst);
  Child& agent = start_agent();
  Child& second = start_holder(kSecond);
  ASSERT_TRUE(agent.wait_for_err(kTakenAsPeerState)) << agent.err();

  auto before = held_by({kAgent, kFirst, kSecond});
  ASSERT_EQ(before.size(), 3u);
  for (auto& [name, doc] : before) EXPECT_EQ(listing(doc), kSeedListing) << name;
  EXPECT_TRUE(same(before.at(kAgent), before.at(kFirst)));
  EXPECT_FALSE(same(before.at(kAgent), before.at(kSecond)));

  // The first holder comes back from its seed: a third document, which the agent does not merge.
  Child& again = restart_holder(first, kFirst);
  auto after = held_by({kAgent, kFirst, kSecond});
  ASSERT_EQ(after.size(), 3u);
  for (auto& [name, doc] : after) EXPECT_EQ(listing(doc), kSeedListing) << name;
  EXPECT_TRUE(same(after.at(kAgent), before.at(kFirst))) << "the agent still holds the first document";
  EXPECT_FALSE(same(after.at(kAgent), after.at(kFirst)));
  EXPECT_TRUE(agent.wait_for_err("would not merge into the replica held for it")) << agent.err();

  EXPECT_FALSE(again.wait(0ms)) << again.err();
  EXPECT_FALSE(second.wait(0ms)) << second.err();
  EXPECT_FALSE(agent.wait(0ms)) << agent.err();
  // Stopped, so everything it logged has been read.
  agent.stop();
  EXPECT_EQ(agent.err().find("took a different document"), std::string::npos) << agent.err();
}

TEST_F(TwoHolders, TheDocumentAddressedToTheAgentIsTheOneItKeeps) {
  // The agent takes the plain document first; the other holder's document then gets the instruction.
  Child& plain = start_holder(kSecond);
  Child& agent = start_agent();
  Child& addressed = start_holder(kFirst);
  ASSERT_TRUE(agent.wait_for_err(kTakenAsPeerState)) << agent.err();
  write_into(addressed, kFirst, kInstruction);
  ASSERT_TRUE(addressed.wait_for_out(kAddressedListing)) << addressed.out() << addressed.err();

  auto chosen = held_by({kAgent, kFirst, kSecond});
  ASSERT_EQ(chosen.size(), 3u);
  EXPECT_EQ(listing(chosen.at(kAgent)), kAddressedListing);
  EXPECT_TRUE(same(chosen.at(kAgent), chosen.at(kFirst)));
  EXPECT_EQ(listing(chosen.at(kSecond)), kSeedListing) << "the plain document took nothing";
  EXPECT_TRUE(agent.wait_for_err(kTookAddressed)) << agent.err();
  EXPECT_TRUE(agent.wait_for_err("the document changed blocks=3")) << agent.err();
  EXPECT_TRUE(agent.wait_for_err("asked=\"make the title bold\"")) << agent.err();

  // The addressed holder comes back from its seed, without the instruction: the agent keeps the
  // addressed document it has, and takes none of the new one's blocks.
  Child& again = restart_holder(addressed, kFirst);
  auto after = held_by({kAgent, kFirst, kSecond});
  ASSERT_EQ(after.size(), 3u);
  EXPECT_EQ(listing(after.at(kAgent)), kAddressedListing);
  EXPECT_TRUE(same(after.at(kAgent), chosen.at(kFirst)));
  EXPECT_EQ(listing(after.at(kFirst)), kSeedListing);
  EXPECT_EQ(listing(after.at(kSecond)), kSeedListing);

  // Addressed too, the other document does not displace the addressed one the agent holds.
  write_into(plain, kSecond, "Vesk: add a table");
  auto both = held_by({kAgent, kSecond});
  ASSERT_EQ(both.size(), 2u);
  EXPECT_EQ(listing(both.at(kAgent)), kAddressedListing);
  EXPECT_TRUE(same(both.at(kAgent), chosen.at(kFirst)));

  EXPECT_FALSE(again.wait(0ms)) << again.err();
  EXPECT_FALSE(plain.wait(0ms)) << plain.err();
  EXPECT_FALSE(agent.wait(0ms)) << agent.err();
  // Stopped, so everything it logged has been read.
  agent.stop();
  EXPECT_EQ(occurrences(agent.err(), kTookAddressed), 1u) << agent.err();
}

}  // namespace
}  // namespace pelto::agent
