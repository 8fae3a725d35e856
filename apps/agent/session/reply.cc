/*
 * Builds the agent's replies from the format templates in texts, the agent's name first and the
 * detail second, and writes a reply over the instruction paragraph as one splice. The templates
 * are runtime format strings, so a mismatch with their arguments shows up only at run time.
 */
#include "apps/agent/session/reply.h"

#include <fmt/format.h>

#include "apps/agent/session/texts.h"
#include "interfaces/base/utf8.h"

namespace pelto::agent {
namespace reply {

std::string refused_whole(std::string_view name, std::string_view what) {
  return fmt::format(fmt::runtime(texts::kReplyRefusedWhole), name, what);
}
std::string cannot(std::string_view name, std::string_view text) {
  return fmt::format(fmt::runtime(texts::kReplyCannot), name, text);
}
std::string could_not(std::string_view name, std::string_view reason) {
  return fmt::format(fmt::runtime(texts::kReplyCouldNot), name, reason);
}
std::string unobserved(std::string_view name, std::string_view error) {
  return fmt::format(fmt::runtime(texts::kReplyUnobserved), name, error);
}

}  // namespace reply

Result<EditResult> write_reply(RunDesk& desk, const RunRecord& run, std::string_view text) {
  // Stays zero when there is no document or the block is not found, so the splice only inserts the
  // text.
  uint64_t length = 0;
  if (desk.session.document) {
    auto opened = open_model(*desk.session.document);
    if (!opened) return fail(std::move(opened.error()).context("find the instruction paragraph"));
    // The splice starts at 0 and deletes the paragraph's whole length as utf8::length counts it,
    // so the reply takes the place of all the old text.
    if (const auto* block = (*opened)->snapshot().body().find(run.block_id))
      length = utf8::length(block->text);
  }
  namespace wp = word_processor;
  wp::act::SpliceText splice;
  splice.block = run.block_id;
  splice.at = 0;
  splice.del = length;
  splice.ins = std::string(text);
  return perform_word_processor_edit(desk, wp::WordProcessorAction{std::move(splice)}, texts::kReplyEdit);
}

}  // namespace pelto::agent
