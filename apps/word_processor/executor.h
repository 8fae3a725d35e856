#pragma once
// The executor: performs one WordProcessorAction on a word-processor document through the document
// model. It writes into the document's pending change; the caller (the replica's apply step) sets
// the actor, and commits and stamps afterwards.
//
// The action is checked whole against a fresh snapshot before the first write, and a write that
// fails anyway (or an exception) drops every write of the call: it is either carried out in full or
// changes nothing, and writes pending before the call stay. The executor keeps nothing between calls.
#include <string_view>

#include "apps/word_processor/action.h"
#include "interfaces/base/error.h"
#include "interfaces/crdt/document.h"
#include "interfaces/docmodel/blobstore.h"
#include "interfaces/docmodel/read.h"

namespace pelto::word_processor {

inline constexpr std::string_view kDocumentUnavailable =
    "Penmora document is unavailable or has not been initialized";
inline constexpr std::string_view kActionRefused =
    "action targets are stale or its arguments are outside Penmora's safe limits";

// Success, or a refusal (is_refused()) whose whole message is kDocumentUnavailable or
// kActionRefused (the rule that failed is logged, not shown). Call it qualified
// (word_processor::apply): the action is a std::variant, so an unqualified call also finds
// std::apply. After a passed check a write the document model turns down (which the check is meant
// to rule out) is reported as a failure too, never as success.
// An exception is passed on after the call's writes are dropped. An inserted image's bytes go into the
// document and into `store`.
Result<void> apply(crdt::Document& doc, const WordProcessorAction& action, const blobstore::Store& store);
// The same, checked against `current`: the document as it stands, pending writes included, read by
// the caller (a live view kept in step with it), so the check costs no second read of the whole
// document.
Result<void> apply(crdt::Document& doc, const WordProcessorAction& action, const blobstore::Store& store,
                   const model::Snapshot& current);

}  // namespace pelto::word_processor
