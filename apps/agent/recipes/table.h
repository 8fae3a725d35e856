#pragma once
// "table": the run of bullets directly above the instruction becomes a table, one row per bullet,
// written cell by cell; then the bullets go.
//
// A bullet's trimmed text is cut at every occurrence of the first separator of kCellSeparators it
// contains. The first bullet's pieces set the columns. A bullet with more pieces keeps the rest in
// its last cell, joined again by its separator, so no word is lost; one with fewer leaves the cells
// after its pieces empty. A table holds at most 100 columns, so a first bullet of more pieces is
// treated the same way, and a run of more than 100 bullets is refused whole.
#include <array>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/recipes/next.h"
#include "interfaces/docmodel/read.h"

namespace pelto::agent::recipes {

inline constexpr std::array<std::string_view, 5> kCellSeparators = {" — ", " – ", " - ", ": ", ", "};

inline constexpr std::string_view kCellsNotFound = "the inserted table's cells were not found";

// "{name}: I looked for bullets above this line and found none."
std::string no_bullets_reply(std::string_view agent);

struct Bullet {
  std::string block;
  std::string text;  // as it was when the table was planned
};

// The consecutive "list_item" blocks directly above the instruction, in document order; empty
// paragraphs between them (and below them) are passed over. None when the instruction is not a body
// block.
std::vector<Bullet> bullets_above(const model::RegionSnapshot& body, std::string_view instruction);

// A bullet's text cut into cells (see above); never empty.
std::vector<std::string> split_cells(std::string_view text);
// Exactly `columns` cells from a bullet's pieces: the rest joined into the last cell by the
// separator, missing ones empty.
std::vector<std::string> fit_cells(std::string_view text, size_t columns);

class TableRecipe {
 public:
  RecipeNext next(const model::Snapshot& document, const RecipeContext& context);

 private:
  enum class Phase { Plan, FindTable, WriteCells, RemoveBullets, Finished };
  RecipeNext plan(const model::Snapshot& document, const RecipeContext& context);
  RecipeNext write_cell(const model::Snapshot& document);
  RecipeNext remove_bullets(const model::Snapshot& document);

  Phase phase_ = Phase::Plan;
  std::vector<Bullet> bullets_;
  std::vector<std::vector<std::string>> rows_;  // the cells' texts, row by row
  size_t columns_ = 0;
  std::set<std::string, std::less<>> tables_before_;  // table ids the document had before the insert
  std::string table_;
  size_t next_cell_ = 0;  // row-major index of the next cell to write
};

}  // namespace pelto::agent::recipes
