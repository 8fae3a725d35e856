// A person types an instruction letter by letter and goes on typing in another paragraph while the
// agent carries it out: real broker, served document, agent launched through an inherited
// descriptor, and the person's writes, each its own process.
#include <algorithm>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "apps/agent/e2e/held_documents.h"
#include "interfaces/base/subprocess.h"
#include "tools/room/tests/room_fixture.h"

namespace pelto::agent {
namespace {

using room::testing::Child;
using namespace std::chrono_literals;

constexpr const char* kRoom = "7a1b2c3d-4e5f-4a6b-8c7d-9e0f1a2b3c4d";
constexpr const char* kHolder = "holder";
constexpr const char* kAgent = "Vesk";
constexpr const char* kBrief = "# Brief\n\nThe first paragraph.\n\n- Posters — print 200 copies\n- Hall — book the main room\n";
constexpr const char* kInstruction = "Vesk: turn the bullets into a table";
// Typed at 250 ms a character, slower than the settle time (200 ms), so the second character finds the
// instruction settled; the rest, over three seconds, arrives while the agent works (eight edits 100 ms
// apart) and after.
constexpr const char* kMoreText = " Thanks, Vesk!";
const std::string kFirstParagraph = "paragraph: The first paragraph.";

const std::string kDone = "document: 6 blocks\n"
                          "heading: Brief\n" +
                          kFirstParagraph + kMoreText +
                          "\n"
                          "cell: Posters\n"
                          "cell: print 200 copies\n"
                          "cell: Hall\n"
                          "cell: book the main room\n";

// The listings a holder printed, in order.
std::vector<std::string> listings(const std::string& out) {
  std::vector<std::string> all;
  for (size_t at = out.find("document: "); at != std::string::npos;) {
    size_t next = out.find("document: ", at + 1);
    all.push_back(out.substr(at, next == std::string::npos ? std::string::npos : next - at));
    at = next;
  }
  return all;
}

class PersonKeepsTyping : public room::testing::BrokerRoom {
 protected:
  void SetUp() override {
    BrokerRoom::SetUp();
    std::ofstream(dir_ / "brief.md") << kBrief;
    start_broker();
  }
  std::vector<std::string> write(std::vector<std::string> args) {
    args.insert(args.begin(), {PELTO_ROOM_BIN, "write", "--socket", socket_, "--workspace", kRoom,
                               "--per-character", "--from", kHolder});
    return args;
  }
};

TEST_F(PersonKeepsTyping, TheInstructionIsCarriedOutAndNothingTypedMeanwhileIsLost) {
  Child& holder = start({PELTO_ROOM_BIN, "serve", "--socket", socket_, "--workspace", kRoom, "--seed",
                         (dir_ / "brief.md").string(), "--name", kHolder, "--show-presence", "--show-runs"});
  ASSERT_TRUE(holder.wait_for_out("run history: 0 runs\n")) << holder.out() << holder.err();
  Child& agent = start({PELTO_ROOM_BIN, "launch", "--socket", socket_, "--agent", PELTO_AGENT_BIN, "--",
                        "--workspace", kRoom, "--no-model", "--await-document-ms", "0", "--settle-ms", "200",
                        "--pace-ms", "100"});
  ASSERT_TRUE(agent.wait_for_err("received the document")) << agent.err();

  auto typed = run_capture(write({kInstruction}), env_);
  ASSERT_TRUE(typed);
  ASSERT_EQ(typed->status, 0) << typed->err;
  ASSERT_TRUE(holder.wait_for_out("paragraph: Vesk: turn the bullets into a table\n")) << holder.out();
  // Settling happens only when a change arrives: the person's typing elsewhere is what starts the run.
  Child& typist = start(write({"--into-paragraph", "2", "--pace-ms", "250", kMoreText}));

  EXPECT_TRUE(holder.wait_for_out("run: turn the bullets into a table -> done\n", 20s)) << holder.out();
  auto typist_status = typist.wait(20s);
  ASSERT_TRUE(typist_status) << typist.err();
  EXPECT_EQ(*typist_status, 0) << typist.err();
  EXPECT_TRUE(holder.wait_for_out(kDone, 10s)) << holder.out() << agent.err();
  EXPECT_TRUE(agent.wait_for_err("asked=\"turn the bullets into a table\" steps=[table]")) << agent.err();

  // The agent's work reached the person while the typing was under way: a listing shows the table
  // beside a second paragraph not yet finished.
  const auto printed = listings(holder.out());
  EXPECT_TRUE(std::ranges::any_of(printed, [](const std::string& l) {
    return l.contains("\ncell: Posters\n") && !l.contains(kMoreText) && l.contains(kFirstParagraph + " ");
  })) << holder.out();
  // What the agent announced and where its caret was, as the person saw it.
  EXPECT_TRUE(holder.out().contains(
      "presence: Vesk at block 5 (cell: Posters), character 7; Agent task \"turn the bullets into a table\" "
      "on Open document ("))
      << holder.out();

  // Both replicas hold every character of both, and the same changes.
  auto held = testing::held_documents(socket_, kRoom, {kHolder, kAgent}, "reader");
  ASSERT_EQ(held.size(), 2u);
  auto& person = held.at(kHolder);
  auto& agents = held.at(kAgent);
  EXPECT_EQ(room::render_blocks(person.blocks()) + room::render_runs(person.runs()),
            kDone + "run history: 1 run\nrun: turn the bullets into a table -> done\n");
  EXPECT_EQ(agents.blocks(), person.blocks());
  EXPECT_EQ(agents.runs(), person.runs());
  EXPECT_EQ(agents.engine().heads(), person.engine().heads());
}

}  // namespace
}  // namespace pelto::agent
