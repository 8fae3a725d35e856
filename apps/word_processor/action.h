/*
 * Declares the value types an edit is built from, and the functions that name, encode and decode
 * them. Each record has a static each_field template that calls one visitor with every JSON name
 * and a reference to the matching member. Self is deduced const or non-const, so one listing
 * serves both writing and reading. The record macro gives each variant a kTag equal to its struct
 * name and defaulted memberwise equality. The executor visits WordProcessorAction with one
 * overload per alternative, so each alternative needs a handler there.
 */
#pragma once
// WordProcessorAction: the closed edit vocabulary of the word processor. Each of the 28 variants is a
// record of plain values (block ids, character offsets, texts, numbers) naming exactly which part of
// the document it touches; nothing in it refers back to a document, so it may be copied, stored and
// sent freely.
//
// Offsets and lengths count characters (Unicode scalar values) of a block's text, never bytes.
//
// JSON form (the payload of an encoded action of type "word-processor.action"): externally tagged.
// A variant with fields is an object with the single key of its name, holding an object of its
// fields; a variant without fields (`Body`, `Header`, `Footer`, `Delete`) is its name as a string.
// Optional fields are written as null; when read, absent and null both mean none. Fields not listed
// are ignored. Numbers must be integers where the field is an integer (in the field's range) and may
// be any number where it is a float. `bytes` is an array of byte values 0 to 255.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "interfaces/base/error.h"
#include "interfaces/docmodel/marks.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::word_processor {

// Body, Header, Footer (in that order); the document model's own region names.
using Region = model::Region;
using MarkValue = model::MarkValue;
using MarkSpan = model::MarkSpan;

// A scalar for a block attribute or style property, holding a bool, a 64-bit integer, a double or
// a string. The factories pick the alternative explicitly, so AttrValue::Int(3) and
// AttrValue::Float(3.0) stay distinct. The defaulted == compares the held alternative first, so
// those two compare unequal.
struct AttrValue {
  std::variant<bool, int64_t, double, std::string> v;

  static AttrValue Bool(bool b) { return {b}; }
  static AttrValue Int(int64_t i) { return {i}; }
  static AttrValue Float(double f) { return {f}; }
  static AttrValue Str(std::string s) { return {std::move(s)}; }
  friend bool operator==(const AttrValue&, const AttrValue&) = default;
};

// A character range from start to end inside one block, named by block id. SetMark groups these by
// block before applying them, so spans of one block may appear anywhere in its list.
struct Span {
  std::string block;
  uint64_t start = 0;
  uint64_t end = 0;
  // The comma operator calls f left to right, so the fields are always visited block, start, end;
  // that is the order they are written in.
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("block", s.block), f("start", s.start), f("end", s.end);
  }
  friend bool operator==(const Span&, const Span&) = default;
};

// One block of a pasted fragment. PasteFragment always uses text and marks. It applies kind,
// level, ordered and align only to clips after the first, or to the first as well when
// adopt_first_style is set.
struct ClipBlock {
  std::string kind;
  std::string text;
  std::vector<MarkSpan> marks;  // offsets into this clip's text
  // Like ordered and align, written only when present, so none leaves the destination block's
  // current value.
  std::optional<int64_t> level;
  std::optional<bool> ordered;
  std::optional<std::string> align;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("kind", s.kind), f("text", s.text), f("marks", s.marks), f("level", s.level), f("ordered", s.ordered),
        f("align", s.align);
  }
  friend bool operator==(const ClipBlock&, const ClipBlock&) = default;
};

// One line of a generated table of contents. The executor stores heading as the line's toc_heading
// attribute and level as toc_level. It indents the line two spaces per level above 1, trims text,
// and appends page after a dotted leader when page is present.
struct TocTarget {
  std::string heading;
  int64_t level = 1;
  std::string text;
  std::optional<uint64_t> page;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("heading", s.heading), f("level", s.level), f("text", s.text), f("page", s.page);
  }
  friend bool operator==(const TocTarget&, const TocTarget&) = default;
};

// Adds kTag, the stringized struct name (SpliceText gets "SpliceText"), and defaulted memberwise
// equality. It is undefined after the last record, so includers never see it.
#define PELTO_WP_RECORD(Name)                     \
  static constexpr std::string_view kTag = #Name; \
  friend bool operator==(const Name&, const Name&) = default

namespace table_edit {
// at is the row index the new row takes; existing rows at or after it are renumbered one higher.
struct InsertRow {
  PELTO_WP_RECORD(InsertRow);
  uint64_t at = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("at", s.at);
  }
};
// at is the column index the new column takes; existing columns at or after it shift right by one.
struct InsertColumn {
  PELTO_WP_RECORD(InsertColumn);
  uint64_t at = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("at", s.at);
  }
};
// Cells of row are removed and rows after it are renumbered one lower.
struct DeleteRow {
  PELTO_WP_RECORD(DeleteRow);
  uint64_t row = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("row", s.row);
  }
};
struct DeleteColumn {
  PELTO_WP_RECORD(DeleteColumn);
  uint64_t column = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("column", s.column);
  }
};
// Removes every cell found for the table.
struct Delete {
  PELTO_WP_RECORD(Delete);
};
}  // namespace table_edit

// The single change EditTable makes to one table, chosen among five alternatives; the JSON tag of
// each is its kTag.
struct TableEdit {
  std::variant<table_edit::InsertRow, table_edit::InsertColumn, table_edit::DeleteRow,
               table_edit::DeleteColumn, table_edit::Delete>
      v;
  friend bool operator==(const TableEdit&, const TableEdit&) = default;
};

// The variants, in declaration order. Field names are the JSON names.
namespace act {

// Deletes del characters at offset at in one block of region, then inserts ins there. With del 0
// it is a pure insert; with ins empty it is a pure delete.
struct SpliceText {
  PELTO_WP_RECORD(SpliceText);
  Region region = Region::Body;
  std::string block;
  uint64_t at = 0, del = 0;
  std::string ins;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("block", s.block), f("at", s.at), f("del", s.del), f("ins", s.ins);
  }
};

// A selection that may cross blocks. The text from start in start_block to end in end_block
// becomes ins. The blocks after start_block up to and including end_block are removed, and
// end_block's text after end joins onto start_block.
struct ReplaceSelection {
  PELTO_WP_RECORD(ReplaceSelection);
  Region region = Region::Body;
  std::string start_block;
  uint64_t start = 0;
  std::string end_block;
  uint64_t end = 0;
  std::string ins;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("start_block", s.start_block), f("start", s.start), f("end_block", s.end_block),
        f("end", s.end), f("ins", s.ins);
  }
};

// Sets or clears the mark name over every span. also_clear is handed to the same per-block restyle
// call with the spans. All spans of one block are applied in one pass.
struct SetMark {
  PELTO_WP_RECORD(SetMark);
  Region region = Region::Body;
  std::vector<Span> spans;
  std::string name;
  std::optional<MarkValue> value;  // none clears the mark
  std::vector<std::string> also_clear;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("spans", s.spans), f("name", s.name), f("value", s.value),
        f("also_clear", s.also_clear);
  }
};

// Sets kind on each listed block. level and ordered are written only when present, so absent
// leaves the block's current values.
struct SetParagraphStyle {
  PELTO_WP_RECORD(SetParagraphStyle);
  Region region = Region::Body;
  std::vector<std::string> blocks;
  std::string kind;
  std::optional<int64_t> level;
  std::optional<bool> ordered;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("blocks", s.blocks), f("kind", s.kind), f("level", s.level),
        f("ordered", s.ordered);
  }
};

// Like SetParagraphStyle, except that kind is optional too. style is always written to each
// block's style attribute, after kind, level and ordered.
struct ApplyNamedStyle {
  PELTO_WP_RECORD(ApplyNamedStyle);
  Region region = Region::Body;
  std::vector<std::string> blocks;
  std::string style;
  std::optional<std::string> kind;
  std::optional<int64_t> level;
  std::optional<bool> ordered;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("blocks", s.blocks), f("style", s.style), f("kind", s.kind), f("level", s.level),
        f("ordered", s.ordered);
  }
};

// Writes attribute key with the same value on every listed block, in list order.
struct SetBlockAttr {
  PELTO_WP_RECORD(SetBlockAttr);
  Region region = Region::Body;
  std::vector<std::string> blocks;
  std::string key;
  AttrValue value;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("blocks", s.blocks), f("key", s.key), f("value", s.value);
  }
};

// Four page margins, stored in document metadata as decimal text; all four are written every time.
struct SetPageMargins {
  PELTO_WP_RECORD(SetPageMargins);
  double top = 0, right = 0, bottom = 0, left = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("top", s.top), f("right", s.right), f("bottom", s.bottom), f("left", s.left);
  }
};

struct SetStyleProperty {
  PELTO_WP_RECORD(SetStyleProperty);
  std::string style, key;
  AttrValue value;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("style", s.style), f("key", s.key), f("value", s.value);
  }
};

// Removes a named style. Each body block in fallback_blocks has its style attribute set to an
// empty string first.
struct DeleteStyle {
  PELTO_WP_RECORD(DeleteStyle);
  std::string style;
  std::vector<std::string> fallback_blocks;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("style", s.style), f("fallback_blocks", s.fallback_blocks);
  }
};

// Crop insets of an image block, one per side, each stored as an integer body attribute.
struct SetImageCrop {
  PELTO_WP_RECORD(SetImageCrop);
  std::string block;
  int64_t left = 0, top = 0, right = 0, bottom = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("block", s.block), f("left", s.left), f("top", s.top), f("right", s.right), f("bottom", s.bottom);
  }
};

// Both dimensions are always written, width first.
struct SetImageSize {
  PELTO_WP_RECORD(SetImageSize);
  std::string block;
  int64_t width = 0, height = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("block", s.block), f("width", s.width), f("height", s.height);
  }
};

// anchor and wrap are stored as given; x, y and page go to the offset_x, offset_y and page
// attributes of the body block.
struct SetImagePlacement {
  PELTO_WP_RECORD(SetImagePlacement);
  std::string block, anchor, wrap;
  int64_t x = 0, y = 0, page = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("block", s.block), f("anchor", s.anchor), f("wrap", s.wrap), f("x", s.x), f("y", s.y),
        f("page", s.page);
  }
};

// Creates rows × cols cell blocks under a freshly minted table id. The cells are chained in
// row-major order, starting after the block named by after. A zero in either count inserts
// nothing.
struct InsertTable {
  PELTO_WP_RECORD(InsertTable);
  std::string after;
  uint64_t rows = 0, cols = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("after", s.after), f("rows", s.rows), f("cols", s.cols);
  }
};

// table is the id carried in the cells' table attribute; edits index rows and columns by the
// cells' row and col attributes.
struct EditTable {
  PELTO_WP_RECORD(EditTable);
  std::string table;
  TableEdit edit;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("table", s.table), f("edit", s.edit);
  }
};

// Puts an image block into body block at character at. The text after at moves into a new
// paragraph after the image. width and height are set only when present.
struct InsertImage {
  PELTO_WP_RECORD(InsertImage);
  std::string block;
  uint64_t at = 0;
  std::vector<uint8_t> bytes;
  std::optional<int64_t> width, height;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("block", s.block), f("at", s.at), f("bytes", s.bytes), f("width", s.width), f("height", s.height);
  }
};

// Splits block at at; the new paragraph holding the text after at is marked page_break_before.
struct InsertPageBreak {
  PELTO_WP_RECORD(InsertPageBreak);
  Region region = Region::Body;
  std::string block;
  uint64_t at = 0;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("block", s.block), f("at", s.at);
  }
};

// The new block created by the split takes kind, and the split block keeps its own. ordered, when
// present, is set on the new block before its text arrives.
struct SplitBlock {
  PELTO_WP_RECORD(SplitBlock);
  Region region = Region::Body;
  std::string block;
  uint64_t at = 0;
  std::string kind;
  std::optional<bool> ordered;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("block", s.block), f("at", s.at), f("kind", s.kind), f("ordered", s.ordered);
  }
};

struct InsertField {
  PELTO_WP_RECORD(InsertField);
  Region region = Region::Body;
  std::string block;
  uint64_t at = 0;
  std::string field;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("block", s.block), f("at", s.at), f("field", s.field);
  }
};

// Every existing contents line is removed, then one paragraph per entry is inserted, in entry
// order.
struct GenerateToc {
  PELTO_WP_RECORD(GenerateToc);
  std::vector<TocTarget> entries;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("entries", s.entries);
  }
};

// Clears the range as ReplaceSelection does, then pastes the clips. The first clip continues the
// block at the cursor and middle clips get fresh paragraphs. The last clip starts the block that
// holds the text which followed the range.
struct PasteFragment {
  PELTO_WP_RECORD(PasteFragment);
  Region region = Region::Body;
  std::string start_block;
  uint64_t start = 0;
  std::string end_block;
  uint64_t end = 0;
  std::vector<ClipBlock> blocks;
  bool adopt_first_style = false;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("region", s.region), f("start_block", s.start_block), f("start", s.start), f("end_block", s.end_block),
        f("end", s.end), f("blocks", s.blocks), f("adopt_first_style", s.adopt_first_style);
  }
};

// A new paragraph after the block after, holding text when it is non-empty.
struct InsertParagraph {
  PELTO_WP_RECORD(InsertParagraph);
  std::string after, text;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("after", s.after), f("text", s.text);
  }
};

// An id named more than once is removed once.
struct RemoveBlocks {
  PELTO_WP_RECORD(RemoveBlocks);
  std::vector<std::string> blocks;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("blocks", s.blocks);
  }
};

// Tombstones every body block, then imports markdown as the new body.
struct ReplaceBody {
  PELTO_WP_RECORD(ReplaceBody);
  std::string markdown;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("markdown", s.markdown);
  }
};

struct AcceptChanges {
  PELTO_WP_RECORD(AcceptChanges);
  std::optional<std::string> id;  // none: every change
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("id", s.id);
  }
};

struct RejectChanges {
  PELTO_WP_RECORD(RejectChanges);
  std::optional<std::string> id;  // none: every change
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("id", s.id);
  }
};

// Removes the comment's replies and its anchor mark, then the comment itself.
struct ResolveComment {
  PELTO_WP_RECORD(ResolveComment);
  std::string id;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("id", s.id);
  }
};

// Anchors a new comment over start to end of a body block. author and date go to the comment
// record, and text becomes its first paragraph.
struct AddComment {
  PELTO_WP_RECORD(AddComment);
  std::string block;
  uint64_t start = 0, end = 0;
  std::string author, date, text;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("block", s.block), f("start", s.start), f("end", s.end), f("author", s.author), f("date", s.date),
        f("text", s.text);
  }
};

// comment is the id of the comment replied to.
struct ReplyToComment {
  PELTO_WP_RECORD(ReplyToComment);
  std::string comment, author, date, text;
  template <class Self, class F>
  static void each_field(Self& s, F&& f) {
    f("comment", s.comment), f("author", s.author), f("date", s.date), f("text", s.text);
  }
};

}  // namespace act

#undef PELTO_WP_RECORD

using WordProcessorAction =
    std::variant<act::SpliceText, act::ReplaceSelection, act::SetMark, act::SetParagraphStyle,
                 act::ApplyNamedStyle, act::SetBlockAttr, act::SetPageMargins, act::SetStyleProperty,
                 act::DeleteStyle, act::SetImageCrop, act::SetImageSize, act::SetImagePlacement,
                 act::InsertTable, act::EditTable, act::InsertImage, act::InsertPageBreak, act::SplitBlock,
                 act::InsertField, act::GenerateToc, act::PasteFragment, act::InsertParagraph,
                 act::RemoveBlocks, act::ReplaceBody, act::AcceptChanges, act::RejectChanges,
                 act::ResolveComment, act::AddComment, act::ReplyToComment>;

// The variant's name ("SpliceText", …).
std::string_view variant_name(const WordProcessorAction& action);
// Every variant name in declaration order.
std::vector<std::string_view> variant_names();

// Gives ordered_json, so object keys keep the order in which they were written.
nlohmann::ordered_json to_json(const WordProcessorAction& action);
// Gives an error result, not an action, for a payload that does not match the form above.
Result<WordProcessorAction> action_from_json(const nlohmann::json& j);
// Parses the payload text, then reads it.
Result<WordProcessorAction> action_from_json_text(std::string_view text);

nlohmann::ordered_json to_json(const AttrValue& value);
Result<AttrValue> attr_value_from_json(const nlohmann::json& j);

}  // namespace pelto::word_processor
