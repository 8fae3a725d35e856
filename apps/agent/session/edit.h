#pragma once
// Performing one edit of the addressed document, shown live: the agent announces the action with
// the run's context, moves its caret to the block it edits, performs the change on the replica as
// its own actor (one stamped commit whose incremental save goes to the room), moves the caret to
// the end of what it inserted, announces the action finished and keeps its pace, whether or not the
// edit changed anything. Every change the agent makes to the addressed document goes through here.
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "apps/agent/apply/act.h"
#include "apps/agent/session/run.h"
#include "apps/word_processor/action.h"

namespace pelto::agent {

// A place in a block's text, in characters.
struct CaretPlace {
  std::string block;
  uint64_t offset = 0;
};

// How an edit changes the replica. A refusal (any door error but a fault) leaves it untouched.
using EditChange = std::function<std::expected<ActOutcome, actions::DoorError>(Replica&)>;

struct Edit {
  std::string what;   // for the log: "insert paragraph", "set style heading1"
  CaretPlace target;  // no block: the caret stays where it is
  EditChange change;
  // Where the caret goes once the edit is made, when it inserted text; read from the changed document.
  std::function<std::optional<CaretPlace>(Replica&)> inserted_end;
};

struct EditResult {
  enum class Kind { changed, no_change, refused };
  Kind kind = Kind::changed;
  std::string code;     // "no_change" when nothing changed
  std::string message;  // the refusal, or "The operation made no change"
  actions::Outcome outcome;
};

// A failure of the document model or the engine (or no document held: "no document yet") is an
// error; a refusal or an edit that changes nothing is a result.
Result<EditResult> perform_edit(RunDesk& desk, const Edit& edit);

// One word-processor edit, through the word processor's executor. The recipes' edits come here one
// at a time.
Result<EditResult> perform_word_processor_edit(RunDesk& desk,
                                               const word_processor::WordProcessorAction& action,
                                               std::string_view what);

}  // namespace pelto::agent
