#pragma once
// The paragraphs of the held document addressed to the agent, kept in step with what the document's
// view re-read: a tick that changed one block looks at that block, not at every block it holds.
#include <optional>
#include <string>
#include <string_view>
#include <unordered_set>

#include "apps/agent/apply/replica.h"
#include "apps/agent/session/instruction.h"

namespace pelto::agent {

class AddressedParagraphs {
 public:
  // The first addressed paragraph of the view's body, handled or not, as find_instruction finds it
  // in the same blocks. `changes` is what the view re-read since the previous call, which was on
  // this same view (a new view re-reads everything).
  std::optional<Instruction> first(const model::LiveSnapshot& view, const BodyChanges& changes,
                                   std::string_view name);

 private:
  std::string name_;
  std::optional<Address> address_;
  std::unordered_set<std::string> ids_;  // addressed paragraphs as of the previous call
};

}  // namespace pelto::agent
