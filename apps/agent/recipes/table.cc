/*
 * Plans and drives the table recipe. The bullets directly above the instruction are cut into rows
 * of cells, and a table of that size is inserted after the last bullet. Its cells are then filled
 * one edit per call, and finally the bullets that are still unchanged are removed.
 * TableRecipe::next dispatches on phase_, which plan, write_cell and remove_bullets advance, and
 * the fields hold what plan computed for the later turns.
 */
#include "apps/agent/recipes/table.h"

#include <algorithm>
#include <optional>

#include <fmt/format.h>

#include "apps/word_processor/limits.h"
#include "apps/word_processor/tables.h"
#include "interfaces/actions/door.h"
#include "interfaces/base/utf8.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::agent::recipes {

namespace {

namespace block_kind = model::block_kind;
namespace act = word_processor::act;

struct Pieces {
  std::vector<std::string> cells;
  std::string_view separator;  // empty when the text holds none
};

// Tries the separators in kCellSeparators order and cuts at every occurrence of the first one
// present. For example, "Posters - print: 200" holds no em or en dash, so it is cut at " - " into
// "Posters" and "print: 200". Text with no separator gives one cell and an empty separator.
Pieces cut(std::string_view text) {
  text = utf8::trim(text);
  for (std::string_view sep : kCellSeparators) {
    if (text.find(sep) == std::string_view::npos) continue;
    Pieces out{{}, sep};
    size_t from = 0;
    for (size_t at; (at = text.find(sep, from)) != std::string_view::npos; from = at + sep.size())
      out.cells.emplace_back(text.substr(from, at - from));
    out.cells.emplace_back(text.substr(from));
    return out;
  }
  return {{std::string(text)}, {}};
}

bool is_empty_paragraph(const model::Block& block) {
  return block.kind == block_kind::paragraph && utf8::trim(block.text).empty();
}

// The document's tables with a full grid of exactly rows x cols cells.
std::optional<std::string> new_table(const model::Snapshot& document,
                                     const std::set<std::string, std::less<>>& before, size_t rows,
                                     size_t cols) {
  // Tables whose id existed before the insert are skipped, so an older table of the same size is
  // never taken for the new one.
  for (const auto& table : word_processor::body_tables(document)) {
    if (before.contains(table.id)) continue;
    auto grid = word_processor::table_grid(document, table.id);
    if (grid && grid->rows == rows && grid->cols == cols) return table.id;
  }
  return std::nullopt;
}

}  // namespace

std::string no_bullets_reply(std::string_view agent) {
  return fmt::format("{}: I looked for bullets above this line and found none.", agent);
}

// Walks upward from the block just above the instruction. It collects list items and steps over
// empty paragraphs, stopping at any other block, then reverses the run into document order.
std::vector<Bullet> bullets_above(const model::RegionSnapshot& body, std::string_view instruction) {
  std::vector<Bullet> run;
  auto at = body.index_of(instruction);
  if (!at) return run;
  // The test happens before the decrement, so i runs from the instruction's index minus one down
  // to 0 without wrapping. An instruction at index 0 yields no bullets.
  for (size_t i = *at; i-- > 0;) {
    const model::Block& block = body.blocks[i];
    if (block.kind == block_kind::list_item)
      run.push_back({block.id, block.text});
    else if (!is_empty_paragraph(block))
      break;
  }
  std::reverse(run.begin(), run.end());
  return run;
}

std::vector<std::string> split_cells(std::string_view text) { return cut(text).cells; }

// Example with 2 columns and "c — d — e": the pieces are c, d and e, and the last cell becomes "d"
// + " — " + "e". The list is then cut to 2. With "f", the resize pads one empty cell.
std::vector<std::string> fit_cells(std::string_view text, size_t columns) {
  Pieces pieces = cut(text);
  std::vector<std::string>& cells = pieces.cells;
  if (cells.size() > columns && columns > 0) {
    std::string last = cells[columns - 1];
    for (size_t i = columns; i < cells.size(); ++i) last.append(pieces.separator).append(cells[i]);
    cells.resize(columns);
    cells.back() = std::move(last);
  }
  cells.resize(columns);
  return cells;
}

// The FindTable turn comes after the insert edit was applied: it locates the new table and writes
// its first cell in the same call.
RecipeNext TableRecipe::next(const model::Snapshot& document, const RecipeContext& context) {
  switch (phase_) {
    case Phase::Plan: return plan(document, context);
    case Phase::FindTable: {
      auto table = new_table(document, tables_before_, rows_.size(), columns_);
      // No new table of the planned size means the insert cannot be followed up, and RecipeRun
      // keeps this failure as the end.
      if (!table) return RecipeFailed{std::string(kCellsNotFound)};
      table_ = std::move(*table);
      phase_ = Phase::WriteCells;
      return write_cell(document);
    }
    case Phase::WriteCells: return write_cell(document);
    case Phase::RemoveBullets: return remove_bullets(document);
    case Phase::Finished: break;
  }
  return RecipeDone{};
}

RecipeNext TableRecipe::plan(const model::Snapshot& document, const RecipeContext& context) {
  const model::RegionSnapshot& body = document.body();
  if (!body.find(context.instruction)) return RecipeFailed{std::string(actions::kVanishedText)};
  bullets_ = bullets_above(body, context.instruction);
  if (bullets_.empty()) {
    phase_ = Phase::Finished;
    return RecipeDone{no_bullets_reply(context.agent), std::nullopt};
  }
  // Checked before any edit, so too many bullets leave the document untouched.
  if (bullets_.size() > word_processor::kMaxTableSide) {
    phase_ = Phase::Finished;
    return RecipeFailed{fmt::format("a table holds at most {} rows, and there are {} bullets above this line",
                                    word_processor::kMaxTableSide, bullets_.size())};
  }
  // The first bullet's piece count, capped at kMaxTableSide, fixes the column count for every row.
  columns_ = std::min<size_t>(split_cells(bullets_.front().text).size(), word_processor::kMaxTableSide);
  for (const Bullet& bullet : bullets_) rows_.push_back(fit_cells(bullet.text, columns_));
  for (const auto& table : word_processor::body_tables(document)) tables_before_.insert(table.id);
  phase_ = Phase::FindTable;
  const std::string& last = bullets_.back().block;
  // The caret goes to the last bullet and the table is inserted after it, between the bullets and
  // the instruction.
  return RecipeEdit{act::InsertTable{.after = last, .rows = rows_.size(), .cols = columns_},
                    fmt::format("insert table {}x{}", rows_.size(), columns_), last};
}

RecipeNext TableRecipe::write_cell(const model::Snapshot& document) {
  const size_t cells = rows_.size() * columns_;
  // next_cell_ is row-major: with 2 columns, index 3 is row 3/2 = 1, column 3%2 = 1.
  for (; next_cell_ < cells; ++next_cell_) {
    const int64_t row = static_cast<int64_t>(next_cell_ / columns_);
    const int64_t col = static_cast<int64_t>(next_cell_ % columns_);
    const std::string& text = rows_[static_cast<size_t>(row)][static_cast<size_t>(col)];
    // Empty cell texts, such as padding from fit_cells, are skipped without spending an edit.
    if (text.empty()) continue;
    // Looked up afresh for every cell: people may edit the table while it fills.
    const model::Block* cell = nullptr;
    for (const auto& place : word_processor::table_cells(document, table_).cells)
      if (place.row == row && place.col == col) cell = document.body().find(place.block);
    // If no cell at this row and column resolves to a body block, the run fails, and the bullets
    // are never removed.
    if (!cell) return RecipeFailed{std::string(kCellsNotFound)};
    ++next_cell_;
    // Appended, so whatever someone typed into the fresh cell meanwhile stays.
    return RecipeEdit{act::SpliceText{.region = model::Region::Body,
                                      .block = cell->id,
                                      .at = utf8::length(cell->text),
                                      .del = 0,
                                      .ins = text},
                      "write cell", cell->id};
  }
  phase_ = Phase::RemoveBullets;
  return remove_bullets(document);
}

RecipeNext TableRecipe::remove_bullets(const model::Snapshot& document) {
  phase_ = Phase::Finished;
  // A bullet someone changed since it was copied into the table stays, so the change is not lost.
  std::vector<std::string> gone;
  for (const Bullet& bullet : bullets_) {
    const model::Block* block = document.body().find(bullet.block);
    if (block && block->text == bullet.text) gone.push_back(bullet.block);
  }
  // When every bullet changed or vanished, there is nothing to remove and the run ends at once.
  if (gone.empty()) return RecipeDone{};
  std::string caret = gone.front();
  return RecipeEdit{act::RemoveBlocks{.blocks = std::move(gone)}, "remove bullets", std::move(caret)};
}

}  // namespace pelto::agent::recipes
