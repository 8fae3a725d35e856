#pragma once
// The safe limits of word-processor actions: the rules every action must pass against a fresh
// snapshot of the document before the executor writes anything. The check only reads; it answers
// success or a refusal naming the rule that failed (for logs and tests; people are shown the
// executor's fixed refusal).
#include <cstddef>
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>

#include "apps/word_processor/action.h"
#include "interfaces/base/error.h"
#include "interfaces/crdt/document.h"
#include "interfaces/docmodel/read.h"

namespace pelto::word_processor {

inline constexpr size_t kTextLimit = 1'000'000;  // characters of any text written
inline constexpr size_t kIdentifierMaxBytes = 128;
inline constexpr size_t kMaxSpans = 10'000;
inline constexpr size_t kMaxClipBlocks = 10'000;
inline constexpr size_t kMaxTocEntries = 10'000;
inline constexpr uint64_t kMaxTableSide = 100;
inline constexpr size_t kMaxImageBytes = 67'108'864;
inline constexpr size_t kMaxAuthorChars = 256;
inline constexpr size_t kMaxDateChars = 128;
inline constexpr size_t kMaxLinkChars = 2048;
inline constexpr int64_t kCropTotal = 9500;

// Well-formed UTF-8 of at most kTextLimit characters.
bool within_text_limit(std::string_view text);
// 1 to 128 bytes, each an ASCII letter, digit, "-" or "_".
bool is_identifier(std::string_view name);
// "#" and a bookmark name, an https URL with a host and no user or password, or a mailto URL with
// an at sign in its path; not empty, no surrounding white space, at most 2048 characters.
bool is_hyperlink_target(std::string_view target);
// The author, trimmed, is 1 to 256 characters; the date at most 128.
bool passes_author_rule(std::string_view author, std::string_view date);

// The rules an action can fail, one per condition of the checks.
enum class Rule {
  BlockNotInRegion,      // a named block is not a block of the region (or of the body)
  OffsetPastBlock,       // an insertion offset is past the end of its block
  SplicePastBlock,       // `at` or `at` + `del` is past the end of the block
  TextLimit,             // a text is over the text limit or not UTF-8
  RangeBlocksMissing,    // a range's start or end block is not in the region
  RangeBackward,         // a range starts after it ends
  RangeOffsetPastBlock,  // a range's offset is past its block
  MarkName,              // a mark name is not an identifier
  ClearedMarkName,       // an `also_clear` entry is not an identifier
  SpanCount,             // not 1 to 10,000 spans
  SpanRange,             // a span is empty or past its block
  LinkTarget,            // a "link" value is neither none nor a safe hyperlink target
  Kind,                  // a block kind is not an identifier
  Level,                 // a level is outside 0 to 9
  StyleLength,           // a named style is not 1 to 128 bytes
  AttrKey,               // SetBlockAttr of a key it may not set
  AttrValue,             // an attribute value outside what its key allows
  ValueKind,             // an attribute or style value of the wrong kind (an Int where a Float is asked)
  Margin,                // a page margin is not finite or outside 4 to 10,000
  StyleName,             // a style is not an identifier
  StyleDeleted,          // the style is tombstoned
  StyleKey,              // SetStyleProperty of a property it may not set
  StyleValue,            // a style value outside what its property allows
  BuiltinStyle,          // a built-in style cannot be deleted
  NoSuchStyle,           // the style is not among the document's styles
  FallbackBlock,         // a fallback block is not a body block using the style
  NotImage,              // the block is not an image block
  CropInset,             // a crop inset is outside 0 to 9,500
  CropTotal,             // opposite insets add up past 9,500
  ImageSize,             // a width or height is outside 16 to 100,000
  Anchor,                // an unknown anchor
  Wrap,                  // an unknown wrap
  Position,              // `x` or `y` is outside -100,000 to 100,000
  Page,                  // `page` is outside 0 to 10,000
  TableSize,             // rows or columns outside 1 to 100
  TableId,               // the table id is empty
  NotFullGrid,           // the table's cells do not form a full grid
  RowInsert,             // a row insert past the end or on a table of 100 rows
  ColumnInsert,          // a column insert past the end or on a table of 100 columns
  NoSuchRow,
  NoSuchColumn,
  ImageBytes,       // not 1 to 67,108,864 bytes of image
  ImageDimensions,  // a given width or height is outside 1 to 100,000
  SplitKind,        // a split kind other than "paragraph" or "list_item"
  Field,            // a field other than "page-number"
  TocCount,         // not 1 to 10,000 entries
  TocDuplicate,     // two entries name the same heading
  TocLevel,         // an entry level outside 1 to 9
  TocPage,          // an entry page past 100,000
  TocHeading,       // an entry does not name a heading block
  ClipCount,        // not 1 to 10,000 clip blocks
  ClipMarkRange,    // a clip mark is empty or past its clip text
  NoSuchChange,
  NoSuchComment,
  CommentRange,  // a comment range is empty or past its block
  AuthorRule,    // the author or date breaks the author rule
};

// The rule in words, for logs.
std::string_view rule_text(Rule rule);

struct Refusal {
  Rule rule;
  std::string detail;  // what the rule was applied to, when that helps a reader of the log

  std::string display() const;
};

// Accepted (success) or refused (the rule that failed).
std::expected<void, Refusal> check_safe_limits(const model::Snapshot& snapshot, const crdt::Document& doc,
                                               const model::Model& model, const WordProcessorAction& action);

}  // namespace pelto::word_processor
