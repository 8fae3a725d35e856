/*
 * Unit tests of take_up_now on an InstructionWatch. With a settle of zero, an instruction is taken
 * on first sight. With a nonzero settle, it is taken only after the same text was seen that long
 * ago. A block's pending entry is dropped once the block is gone. Every instant is a fixed offset
 * from t0, so timing never depends on the real clock.
 */
#include "apps/agent/session/detection.h"

#include <vector>

#include <gtest/gtest.h>

namespace pelto::agent {
namespace {

using namespace std::chrono_literals;
using Instant = std::chrono::steady_clock::time_point;

const Instant t0{std::chrono::hours(1)};

// Builds the instruction the session would pass. EXPECT_TRUE flags a text that is not addressed to
// Vesk, and value_or("") lets the test go on.
Instruction addressed(std::string block, std::string text) {
  auto request = addressed_request(text, "Vesk");
  EXPECT_TRUE(request) << text;
  return {std::move(block), std::move(text), request.value_or("")};
}

TEST(TakeUpNow, SettleZeroActsOnFirstSightAndOnlyOnce) {
  InstructionWatch watch;
  std::vector<BlockView> blocks = {{"p1", "paragraph", "Vesk: make a table"}};
  EXPECT_TRUE(take_up_now(watch, addressed("p1", "Vesk: make a table"), blocks, duration_from_ms(0), t0));
  EXPECT_TRUE(watch.pending.empty());
  EXPECT_TRUE(watch.handled.contains("p1"));
  // Editing a handled paragraph never runs it again, whatever the settle time.
  EXPECT_FALSE(take_up_now(watch, addressed("p1", "Vesk: make two tables"), blocks, duration_from_ms(0), t0));
  // Ten seconds later, well past a 2000 ms settle, the handled block is still not taken again.
  EXPECT_FALSE(
      take_up_now(watch, addressed("p1", "Vesk: make two tables"), blocks, duration_from_ms(2000), t0 + 10s));
}

// Looks at one paragraph under a settle time of 2000 ms: each look at its instant, with its text.
TEST(TakeUpNow, SettlesOnlyWhenTheSameTextWasSeenTheSettleTimeAgo) {
  // One look: its offset from t0, the paragraph's text then, and whether take_up_now should take
  // it.
  struct Look {
    std::chrono::milliseconds at;
    const char* text;
    bool taken;
  };
  struct Case {
    const char* name;
    std::vector<Look> looks;
  } cases[] = {
      {"a change elsewhere 2.5 s after typing stopped takes it up",
       {{0ms, "Vesk: table", false}, {2500ms, "Vesk: table", true}}},
      {"a change at 1 s renews the record",
       {{0ms, "Vesk: table", false},
        {1000ms, "Vesk: table", false},
        {2500ms, "Vesk: table", false},
        {4500ms, "Vesk: table", true}}},
      {"just short of the settle time", {{0ms, "Vesk: table", false}, {1999ms, "Vesk: table", false}}},
      {"exactly the settle time", {{0ms, "Vesk: table", false}, {2000ms, "Vesk: table", true}}},
      {"a different text starts again",
       {{0ms, "Vesk: tab", false}, {2500ms, "Vesk: table", false}, {4500ms, "Vesk: table", true}}},
      {"taken up once",
       {{0ms, "Vesk: table", false}, {2000ms, "Vesk: table", true}, {5000ms, "Vesk: table", false}}},
  };
  // Each case starts from a fresh watch, so no pending record carries over between cases.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    InstructionWatch watch;
    for (const auto& look : c.looks) {
      // p1 is always present with the look's text. In "a change at 1 s renews the record", the
      // looks at 1000 and 2500 ms each renew the instant, so only the look at 4500 ms, 2000 ms
      // after 2500, is taken.
      std::vector<BlockView> blocks = {{"p1", "paragraph", look.text}};
      EXPECT_EQ(take_up_now(watch, addressed("p1", look.text), blocks, duration_from_ms(2000), t0 + look.at),
                look.taken)
          << look.at.count() << " ms";
    }
  }
}

// Because p1 is missing from the block list at the second look, its pending entry is forgotten.
TEST(TakeUpNow, ForgetsWhatSettlesInBlocksThatAreGone) {
  InstructionWatch watch;
  std::vector<BlockView> both = {{"p1", "paragraph", "Vesk: one"}, {"p2", "paragraph", "Vesk: two"}};
  EXPECT_FALSE(take_up_now(watch, addressed("p1", "Vesk: one"), both, duration_from_ms(2000), t0));
  std::vector<BlockView> second_only = {both[1]};
  EXPECT_FALSE(
      take_up_now(watch, addressed("p2", "Vesk: two"), second_only, duration_from_ms(2000), t0 + 1s));
  EXPECT_FALSE(watch.pending.contains("p1"));
  EXPECT_TRUE(watch.pending.contains("p2"));
  // One still in the document keeps its entry while another settles.
  EXPECT_FALSE(take_up_now(watch, addressed("p1", "Vesk: one"), both, duration_from_ms(2000), t0 + 2s));
  EXPECT_TRUE(watch.pending.contains("p2"));
  // p2 was first seen at t0+1s and kept its entry, so at t0+3s exactly 2000 ms have passed and it
  // is taken.
  EXPECT_TRUE(take_up_now(watch, addressed("p2", "Vesk: two"), both, duration_from_ms(2000), t0 + 3s));
}

}  // namespace
}  // namespace pelto::agent
