/*
 * Checks one word-processor action against a document snapshot before anything is written.
 * std::visit hands the action variant to the Checker overload for its kind, which tests that named
 * blocks exist in their region, that offsets and ranges lie within block text, and that keys,
 * strings and numbers stay within fixed limits. WP_NEED stops at the first failing test, so the
 * returned Refusal carries that test's Rule and an optional detail such as a key or block id.
 * rule_text and Refusal::display turn a refusal into a sentence, and the public string helpers are
 * reused by the checks themselves.
 */
#include "apps/word_processor/limits.h"

#include <algorithm>
#include <cmath>
#include <set>
#include <string>
#include <unordered_set>
#include <utility>

#include <uriparser/Uri.h>

#include "apps/word_processor/tables.h"
#include "apps/word_processor/text.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::word_processor {
namespace {

using model::Block;
using model::Snapshot;
namespace attr = model::attr;
namespace style_prop = model::style_prop;

// Returns an empty view when either end pointer is null, as for an absent component, so a missing
// scheme, host or user info compares as empty instead of being dereferenced.
std::string_view range_text(const UriTextRangeA& r) {
  if (!r.first || !r.afterLast) return {};
  return {r.first, static_cast<size_t>(r.afterLast - r.first)};
}

// ASCII case-insensitive equality: differing lengths fail at once, and the cast to unsigned char
// keeps std::tolower defined for bytes above 127.
bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

bool is_safe_url(std::string_view target) {
  UriUriA uri;
  const char* error_pos = nullptr;
  if (uriParseSingleUriExA(&uri, target.data(), target.data() + target.size(), &error_pos) != URI_SUCCESS)
    return false;
  std::string_view scheme = range_text(uri.scheme);
  bool ok = false;
  if (iequals(scheme, "https")) {
    ok = !range_text(uri.hostText).empty() && range_text(uri.userInfo).empty();
  } else if (iequals(scheme, "mailto")) {
    // The loop ends at the first segment that contains '@', because ok then stops it.
    for (const UriPathSegmentA* seg = uri.pathHead; seg && !ok; seg = seg->next)
      ok = range_text(seg->text).find('@') != std::string_view::npos;
  }
  // Runs only after every view taken from uri has been read, on both the https and the mailto
  // paths.
  uriFreeUriMembersA(&uri);
  return ok;
}

// The strict comparison makes a bookmark name one byte shorter than the longest name is_identifier
// accepts.
bool is_bookmark_name(std::string_view name) {
  // A bookmark name is an identifier of fewer than 128 bytes.
  return name.size() < kIdentifierMaxBytes && is_identifier(name);
}

template <class T>
bool in_range(T v, T lo, T hi) {
  // Both ends are inclusive, so in_range(9, 0, 9) holds.
  return v >= lo && v <= hi;
}
// Bounds are inclusive; NaN and infinities are refused whatever the bounds.
bool finite_in(double v, double lo, double hi) { return std::isfinite(v) && v >= lo && v <= hi; }

// Case-sensitive match against the four alignment values; any other spelling is refused.
bool is_align(std::string_view s) {
  return s == model::align::left || s == model::align::center || s == model::align::right ||
         s == model::align::justify;
}

// A '#' and then exactly six hex digits in either case: "#1a2B3c" passes, and "#abc" fails on
// length.
bool is_hex_color(std::string_view s) {
  return s.size() == 7 && s[0] == '#' && std::all_of(s.begin() + 1, s.end(), [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

using Checked = std::expected<void, Refusal>;

// refuse builds the error, and need turns a condition into success or that error; both carry the
// detail through to Refusal::display.
Checked refuse(Rule rule, std::string detail = {}) {
  return std::unexpected(Refusal{rule, std::move(detail)});
}
Checked need(bool ok, Rule rule, std::string detail = {}) {
  if (!ok) return refuse(rule, std::move(detail));
  return {};
}

// A value of an attribute or style pair: of the kind its key asks for, and within what it allows.
template <class T, class Within>
Checked pair_value(const AttrValue& value, std::string_view key, Rule outside, Within within) {
  // A value of the wrong alternative is refused as ValueKind before the range test runs, with no
  // conversion, so an int64_t given for a double key never reaches the limit.
  const T* v = std::get_if<T>(&value.v);
  if (!v) return refuse(Rule::ValueKind, std::string(key));
  return need(within(*v), outside, std::string(key));
}

// The attribute pairs SetBlockAttr may write.
Checked block_attr_pair(std::string_view key, const AttrValue& value) {
  // Each known key fixes one value kind and one limit; a key not listed here falls through to
  // AttrKey.
  const auto any = [](const auto&) { return true; };
  const Rule out = Rule::AttrValue;
  if (key == attr::align) return pair_value<std::string>(value, key, out, is_align);
  if (key == attr::page_break_before || key == attr::flip_h || key == attr::flip_v)
    return pair_value<bool>(value, key, out, any);
  if (key == attr::indent || key == attr::line_spacing)
    return pair_value<double>(value, key, out, [](double f) { return finite_in(f, 0.0, 10000.0); });
  if (key == attr::first_line_indent)
    return pair_value<double>(value, key, out, [](double f) { return finite_in(f, -10000.0, 10000.0); });
  if (key == attr::tab_stops || key == attr::style)
    return pair_value<std::string>(
        value, key, out, [](const std::string& s) { return s.size() <= 4096 && utf8::is_valid(s); });
  if (key == attr::width || key == attr::height)
    return pair_value<int64_t>(value, key, out, [](int64_t i) { return in_range<int64_t>(i, 1, 100'000); });
  return refuse(Rule::AttrKey, std::string(key));
}

// The style properties SetStyleProperty may write.
Checked style_pair(std::string_view key, const AttrValue& value) {
  const auto any = [](const auto&) { return true; };
  const Rule out = Rule::StyleValue;
  if (key == style_prop::name)
    return pair_value<std::string>(value, key, out, [](const std::string& s) {
      // The name is limited by character count; validity is tested first, so at_most_chars only
      // sees valid UTF-8.
      return utf8::is_valid(s) && text::at_most_chars(s, 256);
    });
  if (key == style_prop::font)
    return pair_value<std::string>(value, key, out, [](const std::string& s) {
      // The font must equal one of the three model font names exactly.
      return s == model::font::sans || s == model::font::serif || s == model::font::mono;
    });
  if (key == style_prop::size)
    return pair_value<double>(value, key, out, [](double f) { return finite_in(f, 6.0, 200.0); });
  if (key == style_prop::bold || key == style_prop::italic) return pair_value<bool>(value, key, out, any);
  // Colour must be written as #RRGGBB; shorter or named forms are refused.
  if (key == style_prop::color) return pair_value<std::string>(value, key, out, is_hex_color);
  if (key == style_prop::align) return pair_value<std::string>(value, key, out, is_align);
  if (key == style_prop::space_before || key == style_prop::space_after || key == style_prop::indent)
    return pair_value<double>(value, key, out, [](double f) { return finite_in(f, 0.0, 10000.0); });
  return refuse(Rule::StyleKey, std::string(key));
}

// The first refusal of a sequence of checks.
#define WP_NEED(expr)                                                \
  do {                                                               \
    if (Checked wp_checked = (expr); !wp_checked) return wp_checked; \
  } while (0)

// Has one call operator per action kind, so std::visit in check_safe_limits compiles only if every
// alternative is covered. It holds references only and must not outlive the snapshot, document and
// model it was built from.
struct Checker {
  const Snapshot& snap;
  const crdt::Document& doc;
  const model::Model& model;

  // Block lookups by id return null when the id is absent from that region.
  const Block* block_in(Region region, std::string_view id) const { return snap.region(region).find(id); }
  const Block* body_block(std::string_view id) const { return snap.body().find(id); }
  // Offsets are compared with utf8::length of the block text, not with its byte size.
  static size_t length(const Block& b) { return utf8::length(b.text); }

  static Checked text_ok(std::string_view s, std::string_view what) {
    return need(within_text_limit(s), Rule::TextLimit, std::string(what));
  }
  static Checked not_in(Region region, std::string_view id) {
    return refuse(Rule::BlockNotInRegion, fmt::format("block {} in the {}", id, model::region_key(region)));
  }
  Checked block_of(Region region, std::string_view id) const {
    if (!block_in(region, id)) return not_in(region, id);
    return {};
  }
  // An offset equal to the length is allowed: it places a point at the very end of the block.
  Checked offset_in(Region region, std::string_view id, uint64_t at) const {
    const Block* b = block_in(region, id);
    if (!b) return not_in(region, id);
    return need(at <= length(*b), Rule::OffsetPastBlock);
  }
  // Both blocks must exist and the start block must not come after the end block; each offset must
  // lie within its own block. Within one block a backward range fails, for example start 5 and end
  // 3, while start equal to end is an empty range and passes.
  Checked range_in(Region region, std::string_view start_block, uint64_t start, std::string_view end_block,
                   uint64_t end) const {
    const auto& r = snap.region(region);
    auto si = r.index_of(start_block), ei = r.index_of(end_block);
    if (!si || !ei) return refuse(Rule::RangeBlocksMissing);
    if (*si > *ei) return refuse(Rule::RangeBackward);
    // Offsets are checked before the same-block order, so an offset past its block is reported
    // first.
    if (start > length(r.blocks[*si]) || end > length(r.blocks[*ei]))
      return refuse(Rule::RangeOffsetPastBlock);
    return need(*si != *ei || start <= end, Rule::RangeBackward);
  }
  Checked blocks_of(Region region, const std::vector<std::string>& ids) const {
    for (const auto& id : ids) WP_NEED(block_of(region, id));
    return {};
  }
  // An absent level passes; a present one must be 0 to 9.
  static Checked level_ok(const std::optional<int64_t>& level) {
    return need(!level || in_range<int64_t>(*level, 0, 9), Rule::Level);
  }
  // Image actions look only in the body region, and the block's kind must be image.
  Checked image_block(std::string_view id) const {
    const Block* b = body_block(id);
    return need(b && b->kind == model::block_kind::image, Rule::NotImage);
  }
  // An absent value passes. A link mark needs a string that is a valid hyperlink target; other
  // marks need only the text limit on a string value, and non-string values are not checked.
  static Checked mark_value(std::string_view name, const std::optional<MarkValue>& value) {
    if (!value) return {};
    const auto* s = std::get_if<std::string>(&value->v);
    if (name == model::mark::link) return need(s && is_hyperlink_target(*s), Rule::LinkTarget);
    if (s) return text_ok(*s, "mark value");
    return {};
  }

  Checked operator()(const act::SpliceText& a) const {
    const Block* b = block_in(a.region, a.block);
    if (!b) return not_in(a.region, a.block);
    size_t len = length(*b);
    // a.at is checked first, so len - a.at cannot wrap. With length 10, at 8 and del 3, del
    // exceeds the remaining 2 and the splice is refused.
    WP_NEED(need(a.at <= len && a.del <= len - a.at, Rule::SplicePastBlock));
    return text_ok(a.ins, "inserted text");
  }
  Checked operator()(const act::ReplaceSelection& a) const {
    WP_NEED(range_in(a.region, a.start_block, a.start, a.end_block, a.end));
    return text_ok(a.ins, "inserted text");
  }
  Checked operator()(const act::SetMark& a) const {
    WP_NEED(need(is_identifier(a.name), Rule::MarkName));
    for (const auto& n : a.also_clear) WP_NEED(need(is_identifier(n), Rule::ClearedMarkName));
    // Every span is looked up, so the count is bounded before the loop.
    WP_NEED(need(in_range<size_t>(a.spans.size(), 1, kMaxSpans), Rule::SpanCount));
    for (const auto& s : a.spans) {
      const Block* b = block_in(a.region, s.block);
      if (!b) return not_in(a.region, s.block);
      // Each span must be nonempty and end within its block.
      WP_NEED(need(s.start < s.end && s.end <= length(*b), Rule::SpanRange));
    }
    return mark_value(a.name, a.value);
  }
  Checked operator()(const act::SetParagraphStyle& a) const {
    WP_NEED(blocks_of(a.region, a.blocks));
    WP_NEED(need(is_identifier(a.kind), Rule::Kind));
    return level_ok(a.level);
  }
  Checked operator()(const act::ApplyNamedStyle& a) const {
    WP_NEED(blocks_of(a.region, a.blocks));
    // Here the style is limited only by its byte length, not by the identifier characters
    // SetStyleProperty requires.
    WP_NEED(need(in_range<size_t>(a.style.size(), 1, kIdentifierMaxBytes), Rule::StyleLength));
    WP_NEED(need(!a.kind || is_identifier(*a.kind), Rule::Kind));
    return level_ok(a.level);
  }
  Checked operator()(const act::SetBlockAttr& a) const {
    WP_NEED(blocks_of(a.region, a.blocks));
    return block_attr_pair(a.key, a.value);
  }
  Checked operator()(const act::SetPageMargins& a) const {
    for (double m : {a.top, a.right, a.bottom, a.left})
      WP_NEED(need(finite_in(m, 4.0, 10000.0), Rule::Margin));
    return {};
  }
  Checked operator()(const act::SetStyleProperty& a) const {
    WP_NEED(need(is_identifier(a.style), Rule::StyleName));
    // A deleted style is refused before its key and value are looked at.
    WP_NEED(need(!model::style_is_tombstoned(doc, model, a.style), Rule::StyleDeleted));
    return style_pair(a.key, a.value);
  }
  Checked operator()(const act::DeleteStyle& a) const {
    WP_NEED(need(is_identifier(a.style), Rule::StyleName));
    WP_NEED(need(!model::is_builtin_style(a.style), Rule::BuiltinStyle));
    // The existence test is a linear search through the list style_ids returns.
    auto ids = model::style_ids(doc, model);
    WP_NEED(need(std::find(ids.begin(), ids.end(), a.style) != ids.end(), Rule::NoSuchStyle));
    for (const auto& id : a.fallback_blocks) {
      const Block* b = body_block(id);
      // Every fallback block must be a body block whose style attribute is exactly the style being
      // deleted; the refusal names the first block that fails.
      WP_NEED(need(b && b->attr_str(attr::style) == a.style, Rule::FallbackBlock, id));
    }
    return {};
  }
  Checked operator()(const act::SetImageCrop& a) const {
    WP_NEED(image_block(a.block));
    for (int64_t v : {a.left, a.top, a.right, a.bottom})
      WP_NEED(need(in_range<int64_t>(v, 0, kCropTotal), Rule::CropInset));
    return need(a.left + a.right <= kCropTotal && a.top + a.bottom <= kCropTotal, Rule::CropTotal);
  }
  Checked operator()(const act::SetImageSize& a) const {
    WP_NEED(image_block(a.block));
    // Width and height must each be 16 to 100000; the lower bound is higher than the 1 allowed by
    // SetBlockAttr.
    return need(in_range<int64_t>(a.width, 16, 100'000) && in_range<int64_t>(a.height, 16, 100'000),
                Rule::ImageSize);
  }
  Checked operator()(const act::SetImagePlacement& a) const {
    WP_NEED(image_block(a.block));
    // Anchor must be one of three values and wrap one of four, and both are compared exactly.
    WP_NEED(need(a.anchor == model::anchor::in_line || a.anchor == model::anchor::paragraph ||
                     a.anchor == model::anchor::page,
                 Rule::Anchor));
    WP_NEED(need(a.wrap == model::wrap::none || a.wrap == model::wrap::left || a.wrap == model::wrap::right ||
                     a.wrap == model::wrap::both,
                 Rule::Wrap));
    WP_NEED(need(in_range<int64_t>(a.x, -100'000, 100'000) && in_range<int64_t>(a.y, -100'000, 100'000),
                 Rule::Position));
    // Page must be 0 to 10000.
    return need(in_range<int64_t>(a.page, 0, 10'000), Rule::Page);
  }
  Checked operator()(const act::InsertTable& a) const {
    // A new table follows an existing body block; its rows and columns must each be 1 to
    // kMaxTableSide.
    WP_NEED(block_of(Region::Body, a.after));
    return need(in_range<uint64_t>(a.rows, 1, kMaxTableSide) && in_range<uint64_t>(a.cols, 1, kMaxTableSide),
                Rule::TableSize);
  }
  Checked operator()(const act::EditTable& a) const {
    WP_NEED(need(!a.table.empty(), Rule::TableId));
    // The edit is checked against the table's current size, which table_grid provides only when
    // the cells form a full grid; grid is dereferenced only after that test passes.
    auto grid = table_grid(snap, a.table);
    WP_NEED(need(grid.has_value(), Rule::NotFullGrid, a.table));
    uint64_t rows = grid->rows, cols = grid->cols;
    return std::visit(
        [&](const auto& e) -> Checked {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, table_edit::InsertRow>)
            return need(e.at <= rows && rows < kMaxTableSide, Rule::RowInsert);
          else if constexpr (std::is_same_v<E, table_edit::InsertColumn>)
            return need(e.at <= cols && cols < kMaxTableSide, Rule::ColumnInsert);
          else if constexpr (std::is_same_v<E, table_edit::DeleteRow>)
            return need(e.row < rows, Rule::NoSuchRow);
          else if constexpr (std::is_same_v<E, table_edit::DeleteColumn>)
            return need(e.column < cols, Rule::NoSuchColumn);
          else
            return {};
        },
        a.edit.v);
  }
  Checked operator()(const act::InsertImage& a) const {
    // The insertion point must lie in a body block. The bytes must be nonempty and within
    // kMaxImageBytes, and each optional dimension, when given, must be 1 to 100000.
    WP_NEED(offset_in(Region::Body, a.block, a.at));
    WP_NEED(need(in_range<size_t>(a.bytes.size(), 1, kMaxImageBytes), Rule::ImageBytes));
    return need((!a.width || in_range<int64_t>(*a.width, 1, 100'000)) &&
                    (!a.height || in_range<int64_t>(*a.height, 1, 100'000)),
                Rule::ImageDimensions);
  }
  Checked operator()(const act::InsertPageBreak& a) const { return offset_in(a.region, a.block, a.at); }
  Checked operator()(const act::SplitBlock& a) const {
    WP_NEED(offset_in(a.region, a.block, a.at));
    // The split kind must be paragraph or list_item.
    return need(a.kind == model::block_kind::paragraph || a.kind == model::block_kind::list_item,
                Rule::SplitKind);
  }
  Checked operator()(const act::InsertField& a) const {
    WP_NEED(offset_in(a.region, a.block, a.at));
    // The only field accepted is the page number.
    return need(a.field == model::mark::page_number, Rule::Field);
  }
  Checked operator()(const act::GenerateToc& a) const {
    WP_NEED(need(in_range<size_t>(a.entries.size(), 1, kMaxTocEntries), Rule::TocCount));
    // Looked up once: a contents of many entries is checked in time linear in the body.
    std::unordered_set<std::string_view> headings;
    // The views point into the snapshot's block ids and stay valid while the snapshot does.
    for (const auto& b : snap.body().blocks)
      if (b.kind == model::block_kind::heading) headings.insert(b.id);
    std::unordered_set<std::string_view> seen;
    for (const auto& e : a.entries) {
      // The duplicate test comes first for each entry, so a repeated heading is reported by name
      // before its other fields are checked.
      WP_NEED(need(seen.insert(e.heading).second, Rule::TocDuplicate, e.heading));
      WP_NEED(need(in_range<int64_t>(e.level, 1, 9), Rule::TocLevel));
      WP_NEED(text_ok(e.text, "entry text"));
      WP_NEED(need(!e.page || *e.page <= 100'000, Rule::TocPage));
      WP_NEED(need(headings.contains(e.heading), Rule::TocHeading, e.heading));
    }
    return {};
  }
  Checked operator()(const act::PasteFragment& a) const {
    // The range being replaced is checked before the clip blocks are checked.
    WP_NEED(range_in(a.region, a.start_block, a.start, a.end_block, a.end));
    WP_NEED(need(in_range<size_t>(a.blocks.size(), 1, kMaxClipBlocks), Rule::ClipCount));
    for (const auto& c : a.blocks) {
      WP_NEED(text_ok(c.text, "clip text"));
      WP_NEED(need(is_identifier(c.kind), Rule::Kind));
      WP_NEED(level_ok(c.level));
      // A clip mark's offsets are measured against the clip's own text, not against the block it
      // is pasted into.
      size_t len = utf8::length(c.text);
      for (const auto& m : c.marks) {
        WP_NEED(need(is_identifier(m.name), Rule::MarkName));
        WP_NEED(need(m.start < m.end && m.end <= len, Rule::ClipMarkRange));
        // Only the text limit: a pasted mark keeps the value it had where it was copied from.
        if (const auto* s = std::get_if<std::string>(&m.value.v)) WP_NEED(text_ok(*s, "clip mark value"));
      }
    }
    return {};
  }
  Checked operator()(const act::InsertParagraph& a) const {
    WP_NEED(block_of(Region::Body, a.after));
    return text_ok(a.text, "paragraph text");
  }
  Checked operator()(const act::RemoveBlocks& a) const { return blocks_of(Region::Body, a.blocks); }
  // Replacing the body checks nothing but the text limit on the markdown.
  Checked operator()(const act::ReplaceBody& a) const { return text_ok(a.markdown, "markdown"); }
  Checked operator()(const act::AcceptChanges& a) const {
    // An absent id is never looked up and passes; a present id must name a tracked change in the
    // snapshot.
    return need(!a.id || snap.change(*a.id), Rule::NoSuchChange);
  }
  Checked operator()(const act::RejectChanges& a) const {
    return need(!a.id || snap.change(*a.id), Rule::NoSuchChange);
  }
  Checked operator()(const act::ResolveComment& a) const {
    // An empty id is refused without a lookup.
    return need(!a.id.empty() && snap.comment(a.id), Rule::NoSuchComment);
  }
  Checked operator()(const act::AddComment& a) const {
    // The comment's block is looked up in the body only, and its range must be nonempty and end
    // within that block.
    const Block* b = body_block(a.block);
    if (!b) return not_in(Region::Body, a.block);
    WP_NEED(need(a.start < a.end && a.end <= length(*b), Rule::CommentRange));
    WP_NEED(need(passes_author_rule(a.author, a.date), Rule::AuthorRule));
    return text_ok(a.text, "comment text");
  }
  Checked operator()(const act::ReplyToComment& a) const {
    // The comment being replied to must exist in the snapshot; the author rule and reply text are
    // checked after that.
    WP_NEED(need(snap.comment(a.comment) != nullptr, Rule::NoSuchComment));
    WP_NEED(need(passes_author_rule(a.author, a.date), Rule::AuthorRule));
    return text_ok(a.text, "reply text");
  }
};

#undef WP_NEED

}  // namespace

// Limits the number of characters and requires valid UTF-8; the character count is tested first.
bool within_text_limit(std::string_view s) { return text::at_most_chars(s, kTextLimit) && utf8::is_valid(s); }

// Accepts 1 to kIdentifierMaxBytes bytes of ASCII letters, digits, '-' and '_': "heading-1"
// passes, and "a b" or any non-ASCII byte fails.
bool is_identifier(std::string_view name) {
  if (name.empty() || name.size() > kIdentifierMaxBytes) return false;
  return std::all_of(name.begin(), name.end(), [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_';
  });
}

bool is_hyperlink_target(std::string_view target) {
  if (target.empty() || !utf8::is_valid(target) || !text::at_most_chars(target, kMaxLinkChars)) return false;
  if (utf8::trim(target).size() != target.size()) return false;
  if (target.front() == '#') return is_bookmark_name(target.substr(1));
  return is_safe_url(target);
}

// The author must be nonempty once trimmed and within its limit after trimming, while validity is
// checked on the untrimmed text. The date may be empty.
bool passes_author_rule(std::string_view author, std::string_view date) {
  std::string_view trimmed = utf8::trim(author);
  return !trimmed.empty() && text::at_most_chars(trimmed, kMaxAuthorChars) && utf8::is_valid(author) &&
         text::at_most_chars(date, kMaxDateChars) && utf8::is_valid(date);
}

// Each Rule has one fixed sentence; the return after the switch covers values that match no listed
// enumerator.
std::string_view rule_text(Rule rule) {
  switch (rule) {
    case Rule::BlockNotInRegion: return "a named block is not in its region";
    case Rule::OffsetPastBlock: return "offset is past the end of the block";
    case Rule::SplicePastBlock: return "splice is past the end of the block";
    case Rule::TextLimit: return "text is over the text limit or not UTF-8";
    case Rule::RangeBlocksMissing: return "range blocks are not in the region";
    case Rule::RangeBackward: return "range starts after it ends";
    case Rule::RangeOffsetPastBlock: return "range offset is past its block";
    case Rule::MarkName: return "mark name is not an identifier";
    case Rule::ClearedMarkName: return "cleared mark is not an identifier";
    case Rule::SpanCount: return "span count is outside 1 to 10000";
    case Rule::SpanRange: return "span is empty or past its block";
    case Rule::LinkTarget: return "link target is not a safe hyperlink";
    case Rule::Kind: return "kind is not an identifier";
    case Rule::Level: return "level is outside 0 to 9";
    case Rule::StyleLength: return "style is not 1 to 128 bytes";
    case Rule::AttrKey: return "attribute key is not one that may be set";
    case Rule::AttrValue: return "attribute value is outside what its key allows";
    case Rule::ValueKind: return "value is of the wrong kind for its key";
    case Rule::Margin: return "margin is outside 4 to 10000";
    case Rule::StyleName: return "style is not an identifier";
    case Rule::StyleDeleted: return "style is deleted";
    case Rule::StyleKey: return "style property is not one that may be set";
    case Rule::StyleValue: return "style value is outside what its property allows";
    case Rule::BuiltinStyle: return "built-in styles cannot be deleted";
    case Rule::NoSuchStyle: return "no such style";
    case Rule::FallbackBlock: return "fallback block does not use the style";
    case Rule::NotImage: return "not an image block";
    case Rule::CropInset: return "inset is outside 0 to 9500";
    case Rule::CropTotal: return "insets add up past 9500";
    case Rule::ImageSize: return "size is outside 16 to 100000";
    case Rule::Anchor: return "unknown anchor";
    case Rule::Wrap: return "unknown wrap";
    case Rule::Position: return "position is outside -100000 to 100000";
    case Rule::Page: return "page is outside 0 to 10000";
    case Rule::TableSize: return "table size is outside 1 to 100";
    case Rule::TableId: return "table id is empty";
    case Rule::NotFullGrid: return "the table's cells do not form a full grid";
    case Rule::RowInsert: return "row insert is out of range";
    case Rule::ColumnInsert: return "column insert is out of range";
    case Rule::NoSuchRow: return "no such row";
    case Rule::NoSuchColumn: return "no such column";
    case Rule::ImageBytes: return "image size is outside 1 to 67108864 bytes";
    case Rule::ImageDimensions: return "image dimensions are outside 1 to 100000";
    case Rule::SplitKind: return "split kind is not paragraph or list_item";
    case Rule::Field: return "unknown field";
    case Rule::TocCount: return "entry count is outside 1 to 10000";
    case Rule::TocDuplicate: return "two entries name the same heading";
    case Rule::TocLevel: return "entry level is outside 1 to 9";
    case Rule::TocPage: return "entry page is past 100000";
    case Rule::TocHeading: return "entry does not name a heading";
    case Rule::ClipCount: return "clip count is outside 1 to 10000";
    case Rule::ClipMarkRange: return "clip mark is empty or past its text";
    case Rule::NoSuchChange: return "no such tracked change";
    case Rule::NoSuchComment: return "no such comment";
    case Rule::CommentRange: return "comment range is empty or past its block";
    case Rule::AuthorRule: return "author or date breaks the author rule";
  }
  return "unknown rule";
}

// With no detail this is the rule sentence alone; Rule::AttrKey with detail "foo" gives "attribute
// key is not one that may be set (foo)".
std::string Refusal::display() const {
  if (detail.empty()) return std::string(rule_text(rule));
  return fmt::format("{} ({})", rule_text(rule), detail);
}

// A new Checker is built for each call, and the result is the first refusal its overload reaches,
// or success.
std::expected<void, Refusal> check_safe_limits(const model::Snapshot& snapshot, const crdt::Document& doc,
                                               const model::Model& model, const WordProcessorAction& action) {
  return std::visit(Checker{snapshot, doc, model}, action);
}

}  // namespace pelto::word_processor
