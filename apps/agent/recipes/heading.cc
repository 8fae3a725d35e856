/*
 * Turns a body's plain paragraphs into one title and a set of section headings. plan_headings
 * keeps the blocks that hold text, skipping any block whose id equals the instruction argument. It
 * makes the first kept block the title and marks as section labels the short, unpunctuated
 * paragraphs followed by a longer paragraph that is not itself a label. HeadingRecipe::next builds
 * this plan once, on its first call. Each call then returns one style edit, for the next planned
 * block that still exists and is not already a heading of the planned level. When the plan runs
 * out it reports done with the count of section entries it passed.
 */
#include "apps/agent/recipes/heading.h"

#include "interfaces/base/utf8.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::agent::recipes {

namespace {

namespace block_kind = model::block_kind;

// A label may have at most 60 characters, as utf8::length counts them, and at most 8 words after
// trimming.
constexpr size_t kLabelMaxChars = 60;
constexpr size_t kLabelMaxWords = 8;

// Counts runs of non-space characters, with spaces as utf8::is_space decides: "  two  words "
// gives 2.
size_t words(std::string_view text) {
  size_t count = 0;
  bool in_word = false;
  for (char32_t c : utf8::decode(text)) {
    bool space = utf8::is_space(c);
    if (!space && !in_word) ++count;
    in_word = !space;
  }
  return count;
}

// Short enough and unpunctuated enough to be a label, whatever follows it.
bool label_shaped(const model::Block& block) {
  if (block.kind != block_kind::paragraph) return false;
  std::string_view text = utf8::trim(block.text);
  if (utf8::length(text) > kLabelMaxChars || words(text) > kLabelMaxWords) return false;
  const char last = text.back();  // the text is not empty: blocks without text are left out
  return last != '.' && last != '?' && last != '!' && last != ',';
}

// Cells and images never enter the draft whatever text they carry, and neither do blocks that are
// blank after trimming.
bool holds_text(const model::Block& block) {
  return block.kind != block_kind::cell && block.kind != block_kind::image && !utf8::trim(block.text).empty();
}

}  // namespace

std::vector<HeadingPlan> plan_headings(const model::RegionSnapshot& body, std::string_view instruction) {
  std::vector<const model::Block*> draft;
  for (const model::Block& block : body.blocks)
    if (block.id != instruction && holds_text(block)) draft.push_back(&block);
  if (draft.empty()) return {};
  // Whether a block is a label depends on whether the next one is: decided from the end.
  std::vector<bool> label(draft.size(), false);
  // i runs from size-2 down to 1: the last draft block has nothing after it and is never a label,
  // and index 0 is always the title. With four draft blocks, i takes 2 then 1.
  for (size_t i = draft.size() - 1; i-- > 1;) {
    const model::Block& next = *draft[i + 1];
    // Because label[i+1] is already decided, two label-shaped lines in a row cannot both be
    // labels. With "Intro", "Scope" and a long paragraph, "Scope" becomes a label and "Intro" does
    // not, since the block after it is a label.
    label[i] = label_shaped(*draft[i]) && next.kind == block_kind::paragraph && !label[i + 1] &&
               utf8::length(utf8::trim(next.text)) > utf8::length(utf8::trim(draft[i]->text));
  }
  // The first draft block becomes the title whatever its length or punctuation; only later blocks
  // are checked for the label shape.
  std::vector<HeadingPlan> plan{{draft.front()->id, kTitleLevel}};
  for (size_t i = 1; i < draft.size(); ++i)
    if (label[i]) plan.push_back({draft[i]->id, kSectionLevel});
  return plan;
}

RecipeNext HeadingRecipe::next(const model::Snapshot& document, const RecipeContext& context) {
  if (!planned_) {
    plan_ = plan_headings(document.body(), context.instruction);
    planned_ = true;
  }
  // next_ advances before any check, so an entry that is skipped is never visited again.
  while (next_ < plan_.size()) {
    const HeadingPlan& heading = plan_[next_++];
    const model::Block* block = document.body().find(heading.block);
    // The plan holds ids from the first call; a block gone from the current snapshot is skipped.
    if (!block) continue;  // removed meanwhile
    // sections_ counts every section entry whose block still exists, including those already
    // styled and needing no edit.
    if (heading.level == kSectionLevel) ++sections_;
    // A block that is already a heading at exactly the planned level needs no edit; any other
    // heading level is restyled.
    if (block->kind == block_kind::heading && block->attr_int(model::attr::level) == heading.level) continue;
    return RecipeEdit{word_processor::act::SetParagraphStyle{.region = model::Region::Body,
                                                             .blocks = {heading.block},
                                                             .kind = std::string(block_kind::heading),
                                                             .level = heading.level,
                                                             .ordered = std::nullopt},
                      "set style heading", heading.block};
  }
  // Done with no reply text; the second field carries the number of sections counted.
  return RecipeDone{std::nullopt, sections_};
}

}  // namespace pelto::agent::recipes
