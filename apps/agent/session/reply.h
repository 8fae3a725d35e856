#pragma once
// The agent's replies: the instruction paragraph rewritten into what the agent has to say, always
// beginning with its name and a colon.
#include <string>
#include <string_view>

#include "apps/agent/session/edit.h"

namespace pelto::agent::reply {

// The plan was refused as a whole: "{name}: I can't "{what}", so I haven't done any of it."
std::string refused_whole(std::string_view name, std::string_view what);
// A step that only carries a text: "{name}: I can't "{text}"."
std::string cannot(std::string_view name, std::string_view text);
// A step that could not be performed: "{name}: I couldn't do that - {reason}"
std::string could_not(std::string_view name, std::string_view reason);
// Waiting for a brokered operation failed on its own: "{name}: I couldn't observe that action - {error}"
std::string unobserved(std::string_view name, std::string_view error);

}  // namespace pelto::agent::reply

namespace pelto::agent {

// Replaces the whole text of the instruction paragraph with `text` (a paced edit). A paragraph that
// is gone, or an edit the executor refuses, leaves the document as it is.
Result<EditResult> write_reply(RunDesk& desk, const RunRecord& run, std::string_view text);

}  // namespace pelto::agent
