/*
 * Decides when a detected instruction is taken up: each block at most once, and with a non-zero
 * settle time only after its text has been seen unchanged for that long. Blocks still waiting sit
 * in watch.pending with their text and time, and entries for blocks the document no longer shows
 * are pruned.
 */
#include "apps/agent/session/detection.h"

#include <unordered_set>

namespace pelto::agent {
namespace {

void forget_gone_blocks(InstructionWatch& watch, const BlockShows& shows) {
  std::erase_if(watch.pending, [&](const auto& entry) { return !shows(entry.first); });
}

}  // namespace

bool take_up_now(InstructionWatch& watch, const Instruction& instruction, std::span<const BlockView> blocks,
                 const Duration& settle, std::chrono::steady_clock::time_point now) {
  // Built lazily, so a call that never prunes never walks the blocks.
  std::unordered_set<std::string_view> present;  // gathered at the first question
  auto shows = [&](std::string_view id) {
    if (present.empty())
      for (const auto& b : blocks) present.insert(b.id);
    return present.contains(id);
  };
  return take_up_now(watch, instruction, shows, settle, now);
}

bool take_up_now(InstructionWatch& watch, const Instruction& instruction, const BlockShows& shows,
                 const Duration& settle, std::chrono::steady_clock::time_point now) {
  if (watch.handled.contains(instruction.block_id)) return false;
  if (!settle.is_zero()) {
    auto seen = watch.pending.find(instruction.block_id);
    bool settled = seen != watch.pending.end() && seen->second.text == instruction.text &&
                   now - seen->second.seen_at >= settle.to_chrono();
    if (!settled) {
      // Renewing the entry of a paragraph being typed is the common case; only a new entry prunes.
      if (seen == watch.pending.end()) forget_gone_blocks(watch, shows);
      // An unsettled call writes the current text and time over any earlier entry for the block.
      watch.pending.insert_or_assign(instruction.block_id, PendingInstruction{instruction.text, now});
      return false;
    }
  }
  watch.pending.erase(instruction.block_id);
  // Once handled, the block is refused by later calls whatever its text becomes.
  watch.handled.insert(instruction.block_id);
  return true;
}

}  // namespace pelto::agent
