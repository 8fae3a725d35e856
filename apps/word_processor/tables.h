#pragma once
// Tables of the body as the word processor sees them: body blocks of kind "cell" that share a
// "table" attribute, each placed by its "row" and "col" attributes. Read from a snapshot only.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/docmodel/read.h"

namespace pelto::word_processor {

// The greatest row or column a cell may stand at. A place beyond it is written by a peer and could
// not be part of a full grid a document can hold: its table is no full grid, and the place reads as
// missing, so every sum on places stays far from overflow.
inline constexpr int64_t kMaxTablePlace = 2'147'483'646;

struct TableCell {
  std::string block;
  int64_t row = -1;  // -1 when the attribute is missing, not an integer or outside 0 to kMaxTablePlace
  int64_t col = -1;
};

struct Table {
  std::string id;
  std::vector<TableCell> cells;  // document order
  uint64_t rows = 0;             // one more than the greatest row (0 without rows), at most 2^31 - 1
  uint64_t cols = 0;
  bool far_place = false;  // a cell's row or column is beyond kMaxTablePlace
};

// Every table of the body, in the order of its first cell.
std::vector<Table> body_tables(const model::Snapshot& snapshot);
// The cells of one table (possibly none).
Table table_cells(const model::Snapshot& snapshot, std::string_view table);
// The table when its cells form a full grid: as many cells as rows x cols, none beyond
// kMaxTablePlace. Places are not checked
// one by one: two cells may share a place, or one may lack its "row" or "col", as long as the
// count holds.
std::optional<Table> table_grid(const model::Snapshot& snapshot, std::string_view table);

}  // namespace pelto::word_processor
