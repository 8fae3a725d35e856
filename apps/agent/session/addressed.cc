/*
 * Keeps the ids of body blocks whose text the current Address reads as an instruction. Every block
 * is rescanned only on a whole re-read or a change of name; otherwise just the changed ids are
 * revisited, and the instruction of the earliest kept id is returned.
 */
#include "apps/agent/session/addressed.h"

namespace pelto::agent {
namespace {

constexpr auto kBody = model::Region::Body;

BlockView view_of(const model::Block& b) { return {b.id, b.kind, b.text}; }

}  // namespace

std::optional<Instruction> AddressedParagraphs::first(const model::LiveSnapshot& view,
                                                      const BodyChanges& changes, std::string_view name) {
  const auto& blocks = view.snapshot().body().blocks;
  bool whole = changes.whole;
  // A first call or a new name builds a new Address, and ids matched under the old name no longer
  // count, so every block is rescanned.
  if (!address_ || name != name_) {
    name_ = std::string(name);
    address_.emplace(name);
    whole = true;
  }
  auto addressed = [&](const model::Block& b) { return address_->instruction(view_of(b)).has_value(); };
  if (whole) {
    ids_.clear();
    for (const auto& b : blocks)
      if (addressed(b)) ids_.insert(b.id);
  } else {
    for (const auto& id : changes.blocks) {
      auto at = view.position(kBody, id);
      if (at && addressed(blocks[*at]))
        ids_.insert(id);
      else
        ids_.erase(id);
    }
    // Blocks that went away take their place in the index with them.
    if (changes.order) std::erase_if(ids_, [&](const std::string& id) { return !view.position(kBody, id); });
  }
  // ids_ has no order, so the earliest is found by comparing positions; an id the view no longer
  // places is passed over.
  std::optional<size_t> earliest;
  for (const auto& id : ids_) {
    auto at = view.position(kBody, id);
    if (at && (!earliest || *at < *earliest)) earliest = at;
  }
  if (!earliest) return std::nullopt;
  return address_->instruction(view_of(blocks[*earliest]));
}

}  // namespace pelto::agent
