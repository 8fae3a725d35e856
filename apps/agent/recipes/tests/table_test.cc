/*
 * Exercises the table recipe end to end on word-processor documents. It covers the demo's bullets,
 * parameterised drafts for cutting and placement, the 100-row and 100-column limits, and people
 * editing the document between the recipe's turns. Helpers read every table back as rows of cell
 * texts through table_grid. Results are checked by content and by the order of block kinds in the
 * body.
 */
#include <gtest/gtest.h>

#include "apps/agent/recipes/tests/document.h"
#include "apps/word_processor/tables.h"

namespace pelto::agent::recipes {
namespace {

using namespace testing;
using Rows = std::vector<std::vector<std::string>>;
namespace act = word_processor::act;

// Every table of the document, cell texts row by row.
std::vector<Rows> tables_of(const crdt::Document& doc) {
  model::Snapshot snap = snapshot(doc);
  std::vector<Rows> out;
  for (const auto& table : word_processor::body_tables(snap)) {
    auto grid = word_processor::table_grid(snap, table.id);
    EXPECT_TRUE(grid) << "the table is no full grid";
    // A table without a full grid is recorded as a failure and skipped, so the other tables are
    // still returned.
    if (!grid) continue;
    Rows rows(grid->rows, std::vector<std::string>(grid->cols));
    // Cells are placed by their row and column, so the rows come out in grid order whatever order
    // grid->cells lists them in.
    for (const auto& cell : grid->cells)
      rows[static_cast<size_t>(cell.row)][static_cast<size_t>(cell.col)] = snap.body().find(cell.block)->text;
    out.push_back(std::move(rows));
  }
  return out;
}

// The document's only table.
Rows table_of(const crdt::Document& doc) {
  std::vector<Rows> tables = tables_of(doc);
  EXPECT_EQ(tables.size(), 1u);
  // Any count other than one returns no rows, after the expectation above has recorded the
  // failure.
  return tables.size() == 1 ? tables.front() : Rows{};
}

std::vector<std::string> kinds_of(const crdt::Document& doc) {
  std::vector<std::string> kinds;
  for (const auto& [kind, text] : body_of(doc)) kinds.push_back(kind);
  return kinds;
}

TEST(TableRecipe, TheDemoBulletsBecomeATableRowByRow) {
  crdt::Document doc = demo_document("Vesk: turn the bullets into a table\n");
  RecipeRun run = start("table", doc);
  Performed done = perform(run, doc);

  // The demo's three bullets of two pieces give a 3x2 table: one insert, six cell writes in
  // row-major order, then one removal.
  EXPECT_EQ(done.whats,
            (std::vector<std::string>{"insert table 3x2", "write cell", "write cell", "write cell",
                                      "write cell", "write cell", "write cell", "remove bullets"}));
  EXPECT_EQ(done.end, RecipeNext(RecipeDone{}));
  EXPECT_EQ(table_of(doc), (Rows{{"Posters", "print 200 copies"},
                                 {"Hall", "book the main room"},
                                 {"Invitations", "send them by Monday"}}));
  // The table stands where the bullets stood, between the quote and the instruction.
  EXPECT_EQ(kinds_of(doc),
            (std::vector<std::string>{"heading", "paragraph", "image", "paragraph", "quote", "cell", "cell",
                                      "cell", "cell", "cell", "cell", "paragraph"}));
  EXPECT_EQ(body_of(doc).back().second, "Vesk: turn the bullets into a table");
  // An ended run stays ended.
  EXPECT_EQ(run.next(snapshot(doc)), RecipeNext(RecipeDone{}));
}

struct TableCase {
  const char* name;
  const char* markdown;
  Rows rows;                                              // none: the recipe answers that it found no bullets
  std::vector<std::pair<std::string, std::string>> left;  // blocks other than cells afterwards
  friend void PrintTo(const TableCase& c, std::ostream* os) { *os << c.name; }
};

class TableCases : public ::testing::TestWithParam<TableCase> {};

TEST_P(TableCases, CutsTheBulletsIntoCells) {
  const TableCase& c = GetParam();
  crdt::Document doc = from_markdown(c.markdown);
  auto untouched = body_of(doc);
  RecipeRun run = start("table", doc);
  Performed done = perform(run, doc);
  // An empty rows list marks the cases where the recipe must answer and leave the body exactly as
  // it was.
  if (c.rows.empty()) {
    EXPECT_EQ(done.end, RecipeNext(RecipeDone{"Vesk: I looked for bullets above this line and found none.",
                                              std::nullopt}));
    EXPECT_TRUE(done.whats.empty());
    EXPECT_EQ(body_of(doc), untouched);
    return;
  }
  EXPECT_EQ(done.end, RecipeNext(RecipeDone{}));
  EXPECT_EQ(table_of(doc), c.rows);
  std::vector<std::pair<std::string, std::string>> left;
  // Cells are filtered out because the table's content is checked above; what remains shows which
  // bullets were removed.
  for (auto& block : body_of(doc))
    if (block.first != "cell") left.push_back(block);
  EXPECT_EQ(left, c.left);
}

// In BulletsAboveAnotherParagraph, the "Notes" paragraph stops the upward walk before any bullet.
// In BulletsBelowDoNotCount, nothing lies above the instruction. In
// OnlyTheRunNearestTheInstruction, the walk stops at "Between", so the upper bullet stays a list
// item. In SeparatorsInTheirOrder, "Hall: the main room, upstairs" holds no dash, so ": " is the
// first separator found and the comma stays inside the cell.
INSTANTIATE_TEST_SUITE_P(
    Bullets, TableCases,
    ::testing::Values(
        TableCase{"NoBullets", "Just a paragraph.\n\nVesk: make a table\n", {}, {}},
        TableCase{
            "BulletsAboveAnotherParagraph", "- a — b\n- c — d\n\nNotes\n\nVesk: make a table\n", {}, {}},
        TableCase{"BulletsBelowDoNotCount", "Vesk: make a table\n\n- a — b\n", {}, {}},
        TableCase{"OnlyTheRunNearestTheInstruction",
                  "- x — y\n\nBetween\n\n- a — b\n- c — d\n\nVesk: make a table\n",
                  {{"a", "b"}, {"c", "d"}},
                  {{"list_item", "x — y"}, {"paragraph", "Between"}, {"paragraph", "Vesk: make a table"}}},
        // More cells than columns: the rest stays in the last cell; fewer: empty cells.
        TableCase{"MoreAndFewerCells",
                  "- a — b\n- c — d — e\n- f\n\nVesk: make a table\n",
                  {{"a", "b"}, {"c", "d — e"}, {"f", ""}},
                  {{"paragraph", "Vesk: make a table"}}},
        TableCase{"TheFirstBulletSetsTheColumns",
                  "- a — b — c\n- d — e\n\nVesk: make a table\n",
                  {{"a", "b", "c"}, {"d", "e", ""}},
                  {{"paragraph", "Vesk: make a table"}}},
        // Each bullet is cut at the first separator of the list that it holds, and only there.
        TableCase{"SeparatorsInTheirOrder",
                  "- Hall: the main room, upstairs\n- Posters - print: 200, in colour\n- Date – 3 March\n"
                  "- Budget, small, fixed\n\nVesk: make a table\n",
                  {{"Hall", "the main room, upstairs"},
                   {"Posters", "print: 200, in colour"},
                   {"Date", "3 March"},
                   {"Budget", "small, fixed"}},
                  {{"paragraph", "Vesk: make a table"}}},
        TableCase{"NoSeparatorOneColumn",
                  "- alpha\n- beta-gamma\n\nVesk: make a table\n",
                  {{"alpha"}, {"beta-gamma"}},
                  {{"paragraph", "Vesk: make a table"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The empty paragraphs go one after each bullet: one between the bullets, and one between the last
// bullet and the instruction.
TEST(TableRecipe, EmptyParagraphsBetweenBulletsAndInstructionAreSkipped) {
  crdt::Document doc = from_markdown("Intro\n\n- a — b\n- c — d\n\nVesk: make a table\n");
  std::string first = block_starting(doc, "a — b");
  std::string second = block_starting(doc, "c — d");
  edit(doc, act::InsertParagraph{.after = first, .text = ""});
  edit(doc, act::InsertParagraph{.after = second, .text = ""});
  RecipeRun run = start("table", doc);
  Performed done = perform(run, doc);

  EXPECT_EQ(done.end, RecipeNext(RecipeDone{}));
  EXPECT_EQ(table_of(doc), (Rows{{"a", "b"}, {"c", "d"}}));
  // The empty paragraphs stay; the table goes after the last bullet.
  EXPECT_EQ(kinds_of(doc), (std::vector<std::string>{"paragraph", "paragraph", "cell", "cell", "cell", "cell",
                                                     "paragraph", "paragraph"}));
}

// Builds count bullets "item 1", "item 2" and so on, with no separator, so the table is count x 1,
// followed by the instruction.
std::string bullets(size_t count) {
  std::string markdown;
  for (size_t i = 1; i <= count; ++i) markdown += "- item " + std::to_string(i) + "\n";
  return markdown + "\nVesk: make a table\n";
}

TEST(TableRecipe, AtMostAHundredRows) {
  crdt::Document hundred = from_markdown(bullets(100));
  RecipeRun fits = start("table", hundred);
  // Only the first turn is taken: the insert edit names the 100x1 size without the run being
  // performed.
  RecipeNext first = fits.next(snapshot(hundred));
  ASSERT_TRUE(std::holds_alternative<RecipeEdit>(first));
  EXPECT_EQ(std::get<RecipeEdit>(first).what, "insert table 100x1");

  crdt::Document more = from_markdown(bullets(101));
  auto untouched = body_of(more);
  RecipeRun refused = start("table", more);
  Performed done = perform(refused, more);
  EXPECT_EQ(
      done.end,
      RecipeNext(RecipeFailed{"a table holds at most 100 rows, and there are 101 bullets above this line"}));
  EXPECT_TRUE(done.whats.empty());
  // The refusal comes before any edit, so the body matches its state before the run.
  EXPECT_EQ(body_of(more), untouched);
}

// One bullet of count comma-separated pieces, giving a single-row table of that many columns
// before the cap.
std::string pieces(size_t count) {
  std::string bullet = "- p1";
  for (size_t i = 2; i <= count; ++i) bullet += ", p" + std::to_string(i);
  return bullet;
}

TEST(TableRecipe, AtMostAHundredColumnsTheRestInTheLastCell) {
  crdt::Document hundred = from_markdown(pieces(100) + "\n\nVesk: make a table\n");
  RecipeRun fits = start("table", hundred);
  RecipeNext first = fits.next(snapshot(hundred));
  ASSERT_TRUE(std::holds_alternative<RecipeEdit>(first));
  EXPECT_EQ(std::get<RecipeEdit>(first).what, "insert table 1x100");

  crdt::Document more = from_markdown(pieces(101) + "\n\nVesk: make a table\n");
  RecipeRun run = start("table", more);
  Performed done = perform(run, more);
  EXPECT_EQ(done.whats.front(), "insert table 1x100");
  EXPECT_EQ(done.end, RecipeNext(RecipeDone{}));
  Rows rows = table_of(more);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 100u);
  EXPECT_EQ(rows[0][0], "p1");
  EXPECT_EQ(rows[0][98], "p99");
  // The 101st piece joins the 100th in the last cell, rejoined by the same ", " separator it was
  // cut at.
  EXPECT_EQ(rows[0][99], "p100, p101");
}

TEST(TableRecipe, CellsThatVanishAfterTheInsertFailTheRun) {
  crdt::Document doc = from_markdown("- a — b\n- c — d\n\nVesk: make a table\n");
  RecipeRun run = start("table", doc);
  RecipeNext insert = run.next(snapshot(doc));
  ASSERT_TRUE(std::holds_alternative<RecipeEdit>(insert));
  // Each edit is applied by hand so that a person's change can be slipped in between the recipe's
  // turns.
  edit(doc, std::get<RecipeEdit>(insert).action);
  // This turn finds the new table and writes cell 0, "a".
  RecipeNext write = run.next(snapshot(doc));
  ASSERT_TRUE(std::holds_alternative<RecipeEdit>(write));
  edit(doc, std::get<RecipeEdit>(write).action);
  // Someone deletes the new table's second row while it fills.
  std::string table = word_processor::body_tables(snapshot(doc)).front().id;
  // Deleting row 1 leaves only cells 0 and 1, so the recipe writes cell 1 and then cannot find
  // cell 2.
  edit(doc, act::EditTable{.table = table, .edit = {word_processor::table_edit::DeleteRow{.row = 1}}});

  Performed rest = perform(run, doc);
  EXPECT_EQ(rest.whats, std::vector<std::string>{"write cell"});
  EXPECT_EQ(rest.end, RecipeNext(RecipeFailed{"the inserted table's cells were not found"}));
  // The bullets stay: nothing of theirs is lost.
  EXPECT_EQ(kinds_of(doc), (std::vector<std::string>{"list_item", "list_item", "cell", "cell", "paragraph"}));
}

TEST(TableRecipe, ATableThatIsGoneBeforeTheFirstCellFailsTheRun) {
  crdt::Document doc = from_markdown("- a — b\n\nVesk: make a table\n");
  RecipeRun run = start("table", doc);
  RecipeNext insert = run.next(snapshot(doc));
  ASSERT_TRUE(std::holds_alternative<RecipeEdit>(insert));
  edit(doc, std::get<RecipeEdit>(insert).action);
  std::string table = word_processor::body_tables(snapshot(doc)).front().id;
  // The whole table is deleted before the first cell is written, so the FindTable turn finds no
  // new table of the planned size.
  edit(doc, act::EditTable{.table = table, .edit = {word_processor::table_edit::Delete{}}});

  EXPECT_EQ(run.next(snapshot(doc)), RecipeNext(RecipeFailed{"the inserted table's cells were not found"}));
}

TEST(TableRecipe, ABulletChangedWhileTheTableFillsStays) {
  crdt::Document doc = from_markdown("- a — b\n- c — d\n\nVesk: make a table\n");
  RecipeRun run = start("table", doc);
  RecipeNext insert = run.next(snapshot(doc));
  ASSERT_TRUE(std::holds_alternative<RecipeEdit>(insert));
  edit(doc, std::get<RecipeEdit>(insert).action);
  // At offset 5, the "!" lands after "c — d", so the bullet's text no longer matches what was
  // planned.
  edit(doc, act::SpliceText{.block = block_starting(doc, "c — d"), .at = 5, .del = 0, .ins = "!"});

  Performed rest = perform(run, doc);
  EXPECT_EQ(rest.end, RecipeNext(RecipeDone{}));
  // The table still holds "c" and "d", because the rows were cut at planning time.
  EXPECT_EQ(table_of(doc), (Rows{{"a", "b"}, {"c", "d"}}));
  std::vector<std::pair<std::string, std::string>> left;
  for (auto& block : body_of(doc))
    if (block.first != "cell") left.push_back(block);
  EXPECT_EQ(left, (std::vector<std::pair<std::string, std::string>>{{"list_item", "c — d!"},
                                                                    {"paragraph", "Vesk: make a table"}}));
}

TEST(TableRecipe, ATableAlreadyThereOfTheSameSizeIsLeftAlone) {
  crdt::Document doc = from_markdown("Intro\n\n- a — b\n- c — d\n\nVesk: make a table\n");
  // This 2x2 table matches the planned size, so only tables_before_ keeps it from being taken and
  // filled.
  edit(doc, act::InsertTable{.after = block_starting(doc, "Intro"), .rows = 2, .cols = 2});
  RecipeRun run = start("table", doc);
  Performed done = perform(run, doc);
  EXPECT_EQ(done.end, RecipeNext(RecipeDone{}));
  // The older empty table comes first in document order and stays blank.
  EXPECT_EQ(tables_of(doc), (std::vector<Rows>{{{"", ""}, {"", ""}}, {{"a", "b"}, {"c", "d"}}}));
}

TEST(TableRecipe, AnInstructionThatIsGoneFailsTheRun) {
  crdt::Document doc = from_markdown("- a — b\n\nVesk: make a table\n");
  RecipeRun run = start("table", doc);
  // Removing the instruction before the first turn makes plan fail on its lookup.
  edit(doc, act::RemoveBlocks{.blocks = {instruction(doc)}});
  EXPECT_EQ(run.next(snapshot(doc)), RecipeNext(RecipeFailed{"that no longer names anything I can find"}));
}

// Names must match exactly, so a different case or a plural is refused.
TEST(RecipeRun, OnlyTheRecipesOfTheTableStart) {
  // The instruction id "b1" need not exist, since start only checks the recipe name.
  EXPECT_TRUE(RecipeRun::start("table", "b1", "Vesk"));
  EXPECT_TRUE(RecipeRun::start("caption", "b1", "Vesk"));
  EXPECT_TRUE(RecipeRun::start("heading", "b1", "Vesk"));
  EXPECT_FALSE(RecipeRun::start("Table", "b1", "Vesk"));
  EXPECT_FALSE(RecipeRun::start("tables", "b1", "Vesk"));
}

}  // namespace
}  // namespace pelto::agent::recipes
