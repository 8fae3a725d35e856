/*
 * Performs one WordProcessorAction on a CRDT document as a single all-or-nothing step. apply opens
 * the document model and uses the caller's snapshot, or reads one, to run check_safe_limits, which
 * may refuse the action before anything is written. It then takes a savepoint, builds a DocMut
 * over an id generator seeded from the document, and visits the action with Editor, which has one
 * operator() per variant. Editor writes through DocMut and reads the pre-edit snapshot where an
 * edit must see tables or contents lines as they were. A failed or throwing edit rolls back to the
 * savepoint; staged writes are flushed only after the edit succeeds.
 */
#include "apps/word_processor/executor.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <utility>

#include "apps/word_processor/limits.h"
#include "apps/word_processor/tables.h"
#include "apps/word_processor/text.h"
#include "interfaces/base/log.h"
#include "interfaces/base/utf8.h"
#include "interfaces/docmodel/ids.h"
#include "interfaces/docmodel/markdown.h"
#include "interfaces/docmodel/mutate.h"
#include "interfaces/docmodel/read.h"

namespace pelto::word_processor {
namespace {

using model::DocMut;
namespace attr = model::attr;
namespace block_kind = model::block_kind;

// Each alternative reaches its own Scalar constructor, so a bool stays a bool and an int64_t stays
// an integer.
crdt::Scalar to_scalar(const AttrValue& v) {
  return std::visit([](const auto& x) { return crdt::Scalar(x); }, v.v);
}

// Where text goes next: a block and a character offset in it.
struct Point {
  std::string block;
  // Counted in characters, like the offsets in actions.
  size_t offset = 0;
};

// The edits of one call, over one mutation handle.
class Editor {
 public:
  // `before`: the document as the call found it, which the check read.
  Editor(DocMut& mut, const blobstore::Store& store, const model::Snapshot& before)
      : mut_(mut), store_(store), before_(before) {}

  // ---- region-aware setters ----

  Result<void> set_attr(Region region, std::string_view block, std::string_view key, crdt::Scalar value) {
    // Body attributes are staged when the id generator stages writes, and land when checked_apply
    // flushes them. Other regions, or a non-staging generator, write directly.
    if (region == Region::Body && mut_.ids().stages_writes())
      return mut_.stage_attr(block, key, std::move(value));
    return mut_.set_attr_in(region, block, key, std::move(value));
  }
  Result<void> set_mark(Region region, std::string_view block, size_t start, size_t end,
                        std::string_view name, crdt::Scalar value) {
    // Unlike attributes, marks are staged in every region.
    if (mut_.ids().stages_writes()) return mut_.stage_mark(region, block, start, end, name, std::move(value));
    return mut_.set_mark_in(region, block, start, end, name, std::move(value));
  }
  Result<void> remove_mark(Region region, std::string_view block, size_t start, size_t end,
                           std::string_view name) {
    // Removal is written directly, even when writes are staged.
    return mut_.remove_mark_in(region, block, start, end, name);
  }
  Result<void> set_kind(Region region, std::string_view block, std::string_view kind) {
    return mut_.set_kind_in(region, block, kind);
  }

  std::string region_text(Region region, std::string_view block) {
    // A missing block reads as empty text, so callers see it as having no characters.
    return model::block_text_in(mut_.doc(), mut_.model(), region, block).value_or("");
  }
  std::vector<std::string> order(Region region) {
    if (region == Region::Body) return model::blocks_in_order(mut_.doc(), mut_.model());
    return model::blocks_in_order_in(mut_.doc(), mut_.model(), region);
  }

  // Splits `block` at `at`: the characters after it move into a new block of `kind` inserted after
  // it. `before_tail` runs on the new block before the characters arrive. Gives the new block.
  Result<std::string> split(Region region, std::string_view block, size_t at, std::string_view kind,
                            const std::function<Result<void>(const std::string&)>& before_tail = {}) {
    std::string text = region_text(region, block);
    // Example: text "hello" split at 2 gives tail "llo" with tail_len 3. The old block keeps "he"
    // and the new block receives "llo".
    std::string tail(text::char_suffix(text, at));
    size_t tail_len = utf8::length(tail);
    // The tail is cut before the new block is inserted; an empty tail skips both splices, and the
    // new block stays empty.
    if (tail_len > 0) PELTO_CHECK(mut_.splice_text_in(region, block, at, tail_len, ""), "cut the tail");
    PELTO_TRY(std::string fresh, mut_.insert_block_in(region, block, kind), "insert the split block");
    if (before_tail) PELTO_CHECK(before_tail(fresh), "prepare the split block");
    if (!tail.empty()) PELTO_CHECK(mut_.splice_text_in(region, fresh, 0, 0, tail), "move the tail");
    return fresh;
  }

  // Replaces (start block, start) to (end block, end) with `text`; gives the point after it.
  Result<Point> replace_range(Region region, const std::string& start_block, size_t start,
                              const std::string& end_block, size_t end, std::string_view text) {
    size_t ins_len = utf8::length(text);
    // Same block: one splice deletes end - start characters, so this path expects start <= end.
    if (start_block == end_block) {
      PELTO_CHECK(mut_.splice_text_in(region, start_block, start, end - start, text), "replace in one block");
      return Point{start_block, start + ins_len};
    }
    auto ids = order(region);
    auto si = std::find(ids.begin(), ids.end(), start_block),
         ei = std::find(ids.begin(), ids.end(), end_block);
    // If either block is missing from the region's order, or the end block comes first, the text
    // is left as it is and the start point is given back.
    if (si == ids.end() || ei == ids.end() || si > ei) return Point{start_block, start};
    std::string head_text = region_text(region, start_block);
    std::string tail(text::char_suffix(region_text(region, end_block), end));
    size_t start_len = utf8::length(head_text);
    // Deletes from start to the end of the start block and inserts text there; min makes a start
    // past the block's length delete nothing. Example: "abcdef", start 2, text "XY" deletes 4
    // characters, leaving "abXY".
    PELTO_CHECK(mut_.splice_text_in(region, start_block, start, start_len - std::min(start, start_len), text),
                "replace the start block's end");
    // The end block's text after end follows the inserted text: end block "ghij" with end 1 adds
    // "hij", giving "abXYhij", and the point stays after "XY".
    if (!tail.empty())
      PELTO_CHECK(mut_.splice_text_in(region, start_block, start + ins_len, 0, tail),
                  "join the end block's tail");
    // Every block after the start block, up to and including the end block, is tombstoned,
    // including blocks wholly inside the range.
    for (auto it = si + 1; it <= ei; ++it)
      PELTO_CHECK(mut_.tombstone_block_in(region, *it), "remove a joined block");
    return Point{start_block, start + ins_len};
  }

  // ---- the variants ----

  Result<void> operator()(const act::SpliceText& a) {
    return mut_.splice_text_in(a.region, a.block, a.at, a.del, a.ins);
  }
  Result<void> operator()(const act::ReplaceSelection& a) {
    PELTO_CHECK(replace_range(a.region, a.start_block, a.start, a.end_block, a.end, a.ins), "replace");
    return {};
  }
  Result<void> operator()(const act::SetMark& a) {
    // One pass per block (in the order blocks are first named), its spans in their order: a block's
    // marks are read once however many spans it has.
    std::vector<std::string_view> blocks;
    // Keys are views into the action's own strings, which outlive the map. The map alone would
    // sort blocks by id, so blocks keeps first-named order.
    std::map<std::string_view, std::vector<std::pair<size_t, size_t>>> spans;
    for (const auto& s : a.spans) {
      auto [it, fresh] = spans.try_emplace(s.block);
      if (fresh) blocks.push_back(s.block);
      it->second.emplace_back(s.start, s.end);
    }
    std::optional<crdt::Scalar> value;
    if (a.value) value = a.value->to_scalar();
    for (std::string_view b : blocks)
      PELTO_CHECK(mut_.restyle_spans_in(a.region, b, spans[b], a.also_clear, a.name, value), b);
    return {};
  }
  // Writes only the values present, level before ordered; an absent one leaves the block's current
  // attribute.
  Result<void> level_and_order(Region region, std::string_view block, const std::optional<int64_t>& level,
                               const std::optional<bool>& ordered) {
    if (level) PELTO_CHECK(set_attr(region, block, attr::level, *level), attr::level);
    if (ordered) PELTO_CHECK(set_attr(region, block, attr::ordered, *ordered), attr::ordered);
    return {};
  }
  Result<void> operator()(const act::SetParagraphStyle& a) {
    // Per block, kind goes first and then level and ordered. A failure stops at that block, and
    // checked_apply rolls back the blocks already written.
    for (const auto& b : a.blocks) {
      PELTO_CHECK(set_kind(a.region, b, a.kind), "kind");
      PELTO_CHECK(level_and_order(a.region, b, a.level, a.ordered), b);
    }
    return {};
  }
  Result<void> operator()(const act::ApplyNamedStyle& a) {
    for (const auto& b : a.blocks) {
      if (a.kind) PELTO_CHECK(set_kind(a.region, b, *a.kind), "kind");
      PELTO_CHECK(level_and_order(a.region, b, a.level, a.ordered), b);
      PELTO_CHECK(set_attr(a.region, b, attr::style, a.style), attr::style);
    }
    return {};
  }
  Result<void> operator()(const act::SetBlockAttr& a) {
    for (const auto& b : a.blocks) PELTO_CHECK(set_attr(a.region, b, a.key, to_scalar(a.value)), a.key);
    return {};
  }
  Result<void> operator()(const act::SetPageMargins& a) {
    // Keys and values are paired in a fixed top, right, bottom, left order; a failing write stops
    // the rest.
    const std::pair<std::string_view, double> margins[] = {{model::meta_key::page_margin_top, a.top},
                                                           {model::meta_key::page_margin_right, a.right},
                                                           {model::meta_key::page_margin_bottom, a.bottom},
                                                           {model::meta_key::page_margin_left, a.left}};
    // fmt writes the shortest text that reads back as the same number, without ".0".
    for (const auto& [key, value] : margins)
      PELTO_CHECK(mut_.set_meta_str(key, fmt::format("{}", value)), key);
    return {};
  }
  Result<void> operator()(const act::SetStyleProperty& a) {
    return mut_.set_style(a.style, model::Attrs{{a.key, to_scalar(a.value)}});
  }
  Result<void> operator()(const act::DeleteStyle& a) {
    // Fallback blocks lose their style reference before the style itself is tombstoned.
    for (const auto& b : a.fallback_blocks)
      PELTO_CHECK(set_attr(Region::Body, b, attr::style, std::string()), b);
    return mut_.tombstone_style(a.style);
  }
  Result<void> operator()(const act::SetImageCrop& a) {
    const std::pair<std::string_view, int64_t> insets[] = {{attr::crop_left, a.left},
                                                           {attr::crop_top, a.top},
                                                           {attr::crop_right, a.right},
                                                           {attr::crop_bottom, a.bottom}};
    // Insets are written left, top, right, bottom; a failure leaves checked_apply to undo those
    // already set.
    for (const auto& [key, value] : insets) PELTO_CHECK(set_attr(Region::Body, a.block, key, value), key);
    return {};
  }
  Result<void> operator()(const act::SetImageSize& a) {
    PELTO_CHECK(set_attr(Region::Body, a.block, attr::width, a.width), attr::width);
    return set_attr(Region::Body, a.block, attr::height, a.height);
  }
  Result<void> operator()(const act::SetImagePlacement& a) {
    PELTO_CHECK(set_attr(Region::Body, a.block, attr::anchor, a.anchor), attr::anchor);
    PELTO_CHECK(set_attr(Region::Body, a.block, attr::wrap, a.wrap), attr::wrap);
    PELTO_CHECK(set_attr(Region::Body, a.block, attr::offset_x, a.x), attr::offset_x);
    PELTO_CHECK(set_attr(Region::Body, a.block, attr::offset_y, a.y), attr::offset_y);
    return set_attr(Region::Body, a.block, attr::page, a.page);
  }
  // Inserts one body cell after `after`, or with no anchor when it is none, and tags it with table
  // id, row and column. It gives back the cell id so the caller can chain the next cell after it.
  Result<std::string> new_cell(std::optional<std::string> after, const std::string& table, int64_t row,
                               int64_t col) {
    PELTO_TRY(
        std::string cell,
        mut_.insert_block(after ? std::optional<std::string_view>(*after) : std::nullopt, block_kind::cell),
        "insert a cell");
    PELTO_CHECK(set_attr(Region::Body, cell, attr::table, table), attr::table);
    PELTO_CHECK(set_attr(Region::Body, cell, attr::row, row), attr::row);
    PELTO_CHECK(set_attr(Region::Body, cell, attr::col, col), attr::col);
    return cell;
  }
  Result<void> operator()(const act::InsertTable& a) {
    // A fresh id names the table, and every cell carries it in its table attribute; EditTable
    // later names the table by this id.
    std::string table = mut_.ids().mint();
    std::optional<std::string> prev = a.after;
    for (uint64_t r = 0; r < a.rows; ++r)
      for (uint64_t c = 0; c < a.cols; ++c) {
        // Each cell goes after the previous one, so cells sit in row-major order: rows 2 and cols
        // 2 give (0,0), (0,1), (1,0), (1,1).
        PELTO_TRY(prev, new_cell(prev, table, static_cast<int64_t>(r), static_cast<int64_t>(c)), "table");
      }
    return {};
  }
  // The body block just before `block`, or none at the start.
  std::optional<std::string> block_before(const std::vector<std::string>& body, std::string_view block) {
    auto it = std::find(body.begin(), body.end(), block);
    if (it == body.end() || it == body.begin()) return std::nullopt;
    return *(it - 1);
  }
  Result<void> operator()(const act::EditTable& a) {
    // Cells come from the snapshot taken before the edit, so the renumbering below cannot change
    // which cells the loops see.
    Table t = table_cells(before_, a.table);
    // A table with no cells found is a no-op, not an error.
    if (t.cells.empty()) return {};
    // Read before any write of this edit, so anchors found in it still precede the same blocks.
    auto body = model::blocks_in_order(mut_.doc(), mut_.model());
    // Linear search; gives null where the grid has no cell at that row and column.
    auto cell_at = [&](int64_t r, int64_t c) -> const TableCell* {
      for (const auto& cell : t.cells)
        if (cell.row == r && cell.col == c) return &cell;
      return nullptr;
    };
    return std::visit(
        [&](const auto& e) -> Result<void> {
          using E = std::decay_t<decltype(e)>;
          if constexpr (std::is_same_v<E, table_edit::InsertRow>) {
            // Cells at row r or after move one row down first. Inserting at 1 in a 3-row table
            // renumbers rows 1 and 2 to 2 and 3, and the new row takes 1.
            auto r = static_cast<int64_t>(e.at);
            for (const auto& cell : t.cells)
              if (cell.row >= r)
                PELTO_CHECK(set_attr(Region::Body, cell.block, attr::row, cell.row + 1), "shift a row");
            std::optional<std::string> prev;
            // Row 0 is anchored to the block before the table's first listed cell. Any other row
            // goes after the last cell of row r - 1 met in t.cells.
            if (r == 0) {
              prev = block_before(body, t.cells.front().block);
            } else {
              for (const auto& cell : t.cells)
                if (cell.row == r - 1) prev = cell.block;
            }
            // t.cols new cells are chained after one another, columns counting up from 0.
            for (uint64_t c = 0; c < t.cols; ++c) {
              PELTO_TRY(prev, new_cell(prev, a.table, r, static_cast<int64_t>(c)), "new row");
            }
            return {};
          } else if constexpr (std::is_same_v<E, table_edit::InsertColumn>) {
            auto c = static_cast<int64_t>(e.at);
            for (const auto& cell : t.cells)
              if (cell.col >= c)
                PELTO_CHECK(set_attr(Region::Body, cell.block, attr::col, cell.col + 1), "shift a column");
            // One new cell per row, placed after the cell to its left, or after the block before
            // the row's first cell when c is 0. A row with neither gets no anchor.
            for (uint64_t r = 0; r < t.rows; ++r) {
              auto row = static_cast<int64_t>(r);
              std::optional<std::string> prev;
              if (c == 0) {
                if (const TableCell* first = cell_at(row, 0)) prev = block_before(body, first->block);
              } else if (const TableCell* left = cell_at(row, c - 1)) {
                prev = left->block;
              }
              PELTO_CHECK(new_cell(prev, a.table, row, c), "new column");
            }
            return {};
          } else if constexpr (std::is_same_v<E, table_edit::DeleteRow>) {
            auto r = static_cast<int64_t>(e.row);
            // In one pass, cells of the row are tombstoned and the rows after it are renumbered
            // one lower. Deleting row 1 of rows 0 to 2 leaves rows 0 and 1.
            for (const auto& cell : t.cells) {
              if (cell.row == r)
                PELTO_CHECK(mut_.tombstone_block(cell.block), "remove a cell");
              else if (cell.row > r)
                PELTO_CHECK(set_attr(Region::Body, cell.block, attr::row, cell.row - 1), "shift a row");
            }
            return {};
          } else if constexpr (std::is_same_v<E, table_edit::DeleteColumn>) {
            auto c = static_cast<int64_t>(e.column);
            // Same pass for columns: cells in column c are tombstoned and later columns shift left
            // by one.
            for (const auto& cell : t.cells) {
              if (cell.col == c)
                PELTO_CHECK(mut_.tombstone_block(cell.block), "remove a cell");
              else if (cell.col > c)
                PELTO_CHECK(set_attr(Region::Body, cell.block, attr::col, cell.col - 1), "shift a column");
            }
            return {};
          } else {
            for (const auto& cell : t.cells) PELTO_CHECK(mut_.tombstone_block(cell.block), "remove a cell");
            return {};
          }
        },
        a.edit.v);
  }
  Result<void> operator()(const act::InsertImage& a) {
    // The bytes are stored first: when that fails nothing else has been written.
    PELTO_TRY(std::string hash, mut_.put_blob(store_, a.bytes), "store the image");
    // The same cut as split, in the body: the text after at is removed here and re-inserted into
    // the paragraph after the image.
    std::string text = region_text(Region::Body, a.block);
    std::string tail(text::char_suffix(text, a.at));
    size_t tail_len = utf8::length(tail);
    if (tail_len > 0) PELTO_CHECK(mut_.splice_text(a.block, a.at, tail_len, ""), "cut the tail");
    // The image goes right after the cut block. A paragraph after the image is always inserted,
    // even when the tail is empty.
    PELTO_TRY(std::string image, mut_.insert_block(a.block, block_kind::image), "insert the image");
    PELTO_CHECK(set_attr(Region::Body, image, attr::blob, hash), attr::blob);
    if (a.width) PELTO_CHECK(set_attr(Region::Body, image, attr::width, *a.width), attr::width);
    if (a.height) PELTO_CHECK(set_attr(Region::Body, image, attr::height, *a.height), attr::height);
    PELTO_TRY(std::string after, mut_.insert_block(image, block_kind::paragraph),
              "insert the paragraph after the image");
    if (!tail.empty()) PELTO_CHECK(mut_.splice_text(after, 0, 0, tail), "move the tail");
    return {};
  }
  Result<void> operator()(const act::InsertPageBreak& a) {
    PELTO_TRY(std::string fresh, split(a.region, a.block, a.at, block_kind::paragraph), "page break");
    // The mark goes on the new block, the one holding the text after at.
    return set_attr(a.region, fresh, attr::page_break_before, true);
  }
  Result<void> operator()(const act::SplitBlock& a) {
    PELTO_CHECK(split(a.region, a.block, a.at, a.kind,
                      [&](const std::string& block) -> Result<void> {
                        // ordered is set through the callback, so it is on the new block before
                        // the tail is moved in.
                        if (a.ordered) return set_attr(a.region, block, attr::ordered, *a.ordered);
                        return {};
                      }),
                "split");
    return {};
  }
  Result<void> operator()(const act::InsertField& a) {
    return mut_.insert_page_number_field(a.region, a.block, a.at);
  }
  Result<void> operator()(const act::GenerateToc& a) {
    // Old contents lines are found in the pre-edit snapshot by a toc attribute equal to true;
    // blocks where it is absent or false are kept.
    for (const auto& b : before_.body().blocks)
      if (b.attr_bool(attr::toc) == true) PELTO_CHECK(mut_.tombstone_block(b.id), "remove the old contents");
    // The first line is inserted with no anchor, and each next one after the previous, keeping
    // entry order.
    std::optional<std::string> prev;
    for (const auto& e : a.entries) {
      PELTO_TRY(std::string line,
                mut_.insert_block(prev ? std::optional<std::string_view>(*prev) : std::nullopt,
                                  block_kind::paragraph),
                "insert a contents line");
      PELTO_CHECK(set_attr(Region::Body, line, attr::toc, true), attr::toc);
      PELTO_CHECK(set_attr(Region::Body, line, attr::toc_level, e.level), attr::toc_level);
      PELTO_CHECK(set_attr(Region::Body, line, attr::toc_heading, e.heading), attr::toc_heading);
      std::string text;
      // Two spaces per level above 1. Level 3, text " Intro " and page 7 give "    Intro
      // .......... 7"; a level of 1 or below gets no indent.
      for (int64_t i = 1; i < e.level; ++i) text += "  ";
      text += utf8::trim(e.text);
      if (e.page) text += fmt::format(" .......... {}", *e.page);
      // A line with nothing to show stays an empty paragraph but still carries its toc attributes.
      if (!text.empty()) PELTO_CHECK(mut_.splice_text(line, 0, 0, text), "contents text");
      prev = std::move(line);
    }
    return {};
  }
  Result<void> operator()(const act::PasteFragment& a) {
    // Clearing first reduces the paste to an insertion at one point; at is where the removed range
    // began.
    PELTO_TRY(Point at, replace_range(a.region, a.start_block, a.start, a.end_block, a.end, ""),
              "clear the range");
    // The text after the range moves once, into the block the last clip starts; the clips between
    // get blocks of their own before it.
    std::string last;
    // With a single clip there is no split: its text goes straight into the cursor's block, before
    // the tail.
    if (a.blocks.size() > 1) {
      PELTO_TRY(last, split(a.region, at.block, at.offset, block_kind::paragraph),
                "start the last pasted block");
    }
    for (size_t i = 0; i < a.blocks.size(); ++i) {
      const ClipBlock& clip = a.blocks[i];
      // With three clips, clip 0 continues at, and clip 1 gets a paragraph inserted after
      // at.block, which lands before last. Clip 2 then fills last from offset 0, ahead of the
      // moved tail.
      if (i + 1 == a.blocks.size() && i > 0) {
        at = Point{last, 0};
      } else if (i > 0) {
        PELTO_TRY(at.block, mut_.insert_block_in(a.region, at.block, block_kind::paragraph),
                  "start a pasted block");
        at.offset = 0;
      }
      if (!clip.text.empty())
        PELTO_CHECK(mut_.splice_text_in(a.region, at.block, at.offset, 0, clip.text), "paste");
      // Mark offsets are relative to the clip, so they are shifted by the offset where the clip's
      // text starts.
      for (const auto& m : clip.marks)
        PELTO_CHECK(
            set_mark(a.region, at.block, at.offset + m.start, at.offset + m.end, m.name, m.value.to_scalar()),
            m.name);
      // The first clip keeps the destination block's style unless adopt_first_style is set; every
      // later clip sets its own kind, level, ordered and align.
      if (i > 0 || a.adopt_first_style) {
        PELTO_CHECK(set_kind(a.region, at.block, clip.kind), "kind");
        PELTO_CHECK(level_and_order(a.region, at.block, clip.level, clip.ordered), "clip style");
        if (clip.align) PELTO_CHECK(set_attr(a.region, at.block, attr::align, *clip.align), attr::align);
      }
      at.offset += utf8::length(clip.text);
    }
    return {};
  }
  Result<void> operator()(const act::InsertParagraph& a) {
    PELTO_TRY(std::string fresh, mut_.insert_block(a.after, block_kind::paragraph), "insert a paragraph");
    if (!a.text.empty()) PELTO_CHECK(mut_.splice_text(fresh, 0, 0, a.text), "paragraph text");
    return {};
  }
  Result<void> operator()(const act::RemoveBlocks& a) {
    std::set<std::string_view> done;  // a block named twice is removed once
    for (const auto& b : a.blocks)
      if (done.insert(b).second) PELTO_CHECK(mut_.tombstone_block(b), "remove a block");
    return {};
  }
  Result<void> operator()(const act::ReplaceBody& a) {
    // Only body blocks are cleared. The import writes through the same DocMut, so a failing import
    // is rolled back with the clearing.
    for (const auto& b : model::blocks_in_order(mut_.doc(), mut_.model()))
      PELTO_CHECK(mut_.tombstone_block(b), "clear the body");
    PELTO_CHECK(model::FormatProvider::import(a.markdown, mut_), "import the markdown");
    return {};
  }
  // With an id, only that change is reviewed. Otherwise every change id is reviewed in block
  // order, stopping at the first failure, which checked_apply rolls back with the rest.
  Result<void> review(const std::optional<std::string>& id, bool accept) {
    auto one = [&](std::string_view change) {
      return accept ? mut_.accept_change(change) : mut_.reject_change(change);
    };
    if (id) return one(*id);
    for (const auto& change : model::change_ids_in_block_order(mut_.doc(), mut_.model()))
      PELTO_CHECK(one(change), change);
    return {};
  }
  Result<void> operator()(const act::AcceptChanges& a) { return review(a.id, true); }
  Result<void> operator()(const act::RejectChanges& a) { return review(a.id, false); }
  Result<void> operator()(const act::ResolveComment& a) {
    // Read what the comment holds before it is tombstoned: afterwards it reads as gone.
    auto range = model::comment_range(mut_.doc(), mut_.model(), a.id);
    auto replies = model::comment_reply_ids(mut_.doc(), mut_.model(), a.id);
    for (const auto& reply : replies) PELTO_CHECK(mut_.remove_comment_reply(a.id, reply), "remove a reply");
    // A missing or empty range has no anchor mark to remove.
    if (range && range->start < range->end)
      PELTO_CHECK(mut_.remove_mark(range->block, range->start, range->end, model::mark::comment),
                  "remove the anchor");
    // Tombstoned last, after its replies and anchor are gone.
    return mut_.tombstone_comment(a.id);
  }
  Result<void> operator()(const act::AddComment& a) {
    // The comment record comes first, then its first paragraph, then the text; the anchor mark
    // over start to end of the body block is added last.
    PELTO_TRY(std::string id, mut_.insert_comment(a.author, a.date), "new comment");
    PELTO_TRY(std::string first, mut_.insert_comment_block(id, std::nullopt, block_kind::paragraph),
              "comment block");
    if (!a.text.empty()) PELTO_CHECK(mut_.splice_comment_text(id, first, 0, 0, a.text), "comment text");
    return mut_.add_comment_mark(a.block, a.start, a.end, id);
  }
  Result<void> operator()(const act::ReplyToComment& a) {
    PELTO_CHECK(mut_.add_comment_reply(a.comment, a.author, a.date, a.text), "reply");
    return {};
  }

 private:
  // References only: an Editor lives inside one checked_apply call and must not outlive the
  // handle, store or snapshot it was given.
  DocMut& mut_;
  const blobstore::Store& store_;
  // Unchanged during the call, so reads from it never see this edit's own writes.
  const model::Snapshot& before_;
};

// `current`: the document as it stands, when the caller has read it; else it is read here.
Result<void> checked_apply(crdt::Document& doc, const WordProcessorAction& action, const blobstore::Store& store,
                           const model::Snapshot* current) {
  // A document the model cannot open is refused with the fixed kDocumentUnavailable message; the
  // reason goes only to the debug log.
  auto opened = model::open(doc);
  if (!opened) {
    log::debug("word_processor", "document unavailable", {{"reason", opened.error().message()}});
    return fail(Error::refused(std::string(kDocumentUnavailable)));
  }
  model::Model model = std::move(*opened);
  std::optional<model::Snapshot> read;
  // read stays empty when the caller gave current; otherwise it owns the snapshot for the rest of
  // the call.
  const model::Snapshot& snapshot = current ? *current : read.emplace(model::materialize(doc, model));
  // Refusal comes before any write, so nothing needs undoing. Callers get only kActionRefused, and
  // the detail is logged.
  if (auto checked = check_safe_limits(snapshot, doc, model, action); !checked) {
    log::debug("word_processor", "action refused",
               {{"action", variant_name(action)}, {"reason", checked.error().display()}});
    return fail(Error::refused(std::string(kActionRefused)));
  }
  // Whole or nothing, whoever holds the pending change: an edit that fails, or throws, drops the
  // writes it made and keeps those made before it.
  const crdt::Savepoint before = doc.savepoint();
  // A failed rollback is only logged, so the edit's own error or exception is what reaches the
  // caller.
  auto undo = [&] {
    if (auto undone = doc.rollback_to(before); !undone)
      log::warn("word_processor", "a failed edit could not be undone",
                {{"action", variant_name(action)}, {"reason", undone.error().display()}});
  };
  Result<void> done;
  try {
    model::IdGen ids = model::seeded_id_gen(doc);
    DocMut mut(doc, model, ids);
    Editor editor(mut, store, snapshot);
    done = std::visit(editor, action);
    // Staged writes are flushed only after the edit succeeds. A failing flush counts as a failed
    // edit and is undone too.
    if (done && ids.stages_writes()) done = mut.flush_staged();
  } catch (...) {
    undo();
    throw;
  }
  if (!done) {
    undo();
    // The error gains context naming the variant, such as "perform SpliceText".
    return fail(std::move(done.error()).context(fmt::format("perform {}", variant_name(action))));
  }
  return {};
}

}  // namespace

// Reads the document's current state itself for the limit check and for the edits.
Result<void> apply(crdt::Document& doc, const WordProcessorAction& action, const blobstore::Store& store) {
  return checked_apply(doc, action, store, nullptr);
}

// current must describe doc as it stands. It is used for the limit check and by the edits that
// read the pre-edit state.
Result<void> apply(crdt::Document& doc, const WordProcessorAction& action, const blobstore::Store& store,
                   const model::Snapshot& current) {
  return checked_apply(doc, action, store, &current);
}

}  // namespace pelto::word_processor
