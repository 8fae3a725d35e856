#pragma once
// Settling the instruction: a paragraph addressed to the agent is taken up once it has stopped
// changing for the settle time, and never again for the life of the process, even when edited.
//
// The agent does not wake up when the settle time has passed: it settles only when a change
// arrives (to the held document or another replica), so an instruction is taken up at the first
// change that finds it settled.
#include <chrono>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>

#include "apps/agent/cli/settings.h"
#include "apps/agent/session/addressed.h"
#include "apps/agent/session/instruction.h"

namespace pelto::agent {

struct PendingInstruction {
  std::string text;  // the paragraph as last seen
  std::chrono::steady_clock::time_point seen_at;
};

// What the session remembers of instructions: the blocks already taken up (an id is added once and
// never removed) and those still settling.
struct InstructionWatch {
  std::set<std::string, std::less<>> handled;
  // Only entries of blocks still in the document are kept: a block that went away is never looked
  // up again, and the document bounds what is held here.
  std::map<std::string, PendingInstruction, std::less<>> pending;
  // The held document's paragraphs addressed to the agent.
  AddressedParagraphs addressed;
};

// Whether the first addressed paragraph is to be taken up now; when it is, it is marked handled.
// A handled one is never taken up again. With a settle time above zero, the paragraph must have been
// seen with the same text at least that long ago; otherwise (text, now) is recorded, renewing the
// instant on every look, even when the text did not change. `blocks` is the document the instruction
// was found in.
bool take_up_now(InstructionWatch& watch, const Instruction& instruction, std::span<const BlockView> blocks,
                 const Duration& settle, std::chrono::steady_clock::time_point now);
// The same, asking `shows` whether a block is still in the document instead of walking its blocks.
using BlockShows = std::function<bool(std::string_view id)>;
bool take_up_now(InstructionWatch& watch, const Instruction& instruction, const BlockShows& shows,
                 const Duration& settle, std::chrono::steady_clock::time_point now);

}  // namespace pelto::agent
