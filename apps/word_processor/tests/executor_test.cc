// The executor on real documents: each edit's resulting snapshot, and refusals that change nothing.
#include "apps/word_processor/executor.h"

#include <functional>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/word_processor/tables.h"
#include "apps/word_processor/tests/fixture.h"
#include "interfaces/docmodel/blobstore.h"

namespace pelto::word_processor {
namespace {

using ::testing::ElementsAre;
using testing::TestDoc;

// ok applies an action with the shared test store and fails the test with the variant name and
// error if it is refused. kinds lists the body blocks' kinds in document order.
class Executor : public ::testing::Test {
 protected:
  void ok(const WordProcessorAction& a) {
    auto r = word_processor::apply(d.doc(), a, testing::test_store());
    ASSERT_TRUE(r) << variant_name(a) << ": " << r.error().display();
  }
  std::vector<std::string> kinds() const {
    std::vector<std::string> out;
    auto snap = d.snap();
    for (const auto& b : snap.body().blocks) out.push_back(b.kind);
    return out;
  }
  TestDoc d;
};

// Offset 4 is the end of "Head". The body paragraph with the same text stays unchanged, so the
// splice touched only the named region.
TEST_F(Executor, SpliceInTheHeaderEditsTheHeaderOnly) {
  d.add("paragraph", "Head");
  std::string head = d.add("paragraph", "Head", Region::Header);
  ok(act::SpliceText{Region::Header, head, 4, 0, "er"});
  EXPECT_THAT(d.texts(Region::Header), ElementsAre("Header"));
  EXPECT_THAT(d.texts(), ElementsAre("Head"));
}

// From offset 2 of "hello" to offset 3 of "wörld": "he" stays, "XY" goes in, and "ld" follows,
// since ö counts as one character. The middle block goes, and the merged block keeps the first
// block's id.
TEST_F(Executor, ReplaceAcrossThreeBlocksLeavesOne) {
  std::string a = d.add("paragraph", "hello");
  d.add("paragraph", "middle");
  std::string c = d.add("heading", "wörld");
  ok(act::ReplaceSelection{Region::Body, a, 2, c, 3, "XY"});
  EXPECT_THAT(d.texts(), ElementsAre("heXYld"));
  EXPECT_EQ(d.snap().body().blocks[0].id, a);
}

// At offset 3 of "abcdef", the first clip joins "abc" and the last clip takes the tail "def". With
// adoption off, the first block stays a paragraph. The middle clip brings its kind, its "ordered"
// attribute and its mark, kept at the clip's own offsets.
TEST_F(Executor, PasteOfThreeClipBlocksIntoAParagraph) {
  std::string p = d.add("paragraph", "abcdef");
  d.add("paragraph", "after");
  auto clip = [](std::string kind, std::string text) {
    return ClipBlock{kind, text, {}, std::nullopt, std::nullopt, std::nullopt};
  };
  ClipBlock second = clip("list_item", "two");
  second.ordered = true;
  second.marks = {{0, 3, "bold", MarkValue::Bool(true)}};
  ok(act::PasteFragment{
      Region::Body, p, 3, p, 3, {clip("heading", "one"), second, clip("quote", "three")}, false});
  EXPECT_THAT(d.texts(), ElementsAre("abcone", "two", "threedef", "after"));
  // The first clip joins the paragraph without taking its style; the others bring theirs.
  EXPECT_THAT(kinds(), ElementsAre("paragraph", "list_item", "quote", "paragraph"));
  auto after = d.snap();
  const auto& two = after.body().blocks[1];
  EXPECT_EQ(two.attr_bool("ordered"), true);
  ASSERT_EQ(two.marks.size(), 1u);
  EXPECT_EQ(two.marks[0].name, "bold");
  EXPECT_EQ(two.marks[0].start, 0u);
  EXPECT_EQ(two.marks[0].end, 3u);
}

// Range a@1 to b@4: "h" stays, "EY" goes in, and "d" follows, giving "hEYd" in one block. Adoption
// on gives that block the clip's kind, level and align.
TEST_F(Executor, PasteOverARangeWithAdoptedFirstStyle) {
  std::string a = d.add("paragraph", "hello");
  std::string b = d.add("paragraph", "world");
  ok(act::PasteFragment{Region::Body, a, 1, b, 4, {{"heading", "EY", {}, 2, std::nullopt, "center"}}, true});
  auto snap = d.snap();
  ASSERT_EQ(snap.body().blocks.size(), 1u);
  EXPECT_EQ(snap.body().blocks[0].text, "hEYd");
  EXPECT_EQ(snap.body().blocks[0].kind, "heading");
  EXPECT_EQ(snap.body().blocks[0].attr_int("level"), 2);
  EXPECT_EQ(snap.body().blocks[0].attr_str("align"), "center");
}

// 2 x 3 cells come between p and q, giving 8 blocks. They are in row-major order and share one
// table id, which forms a full grid.
TEST_F(Executor, InsertTableTwoByThree) {
  std::string p = d.add("paragraph", "before");
  std::string q = d.add("paragraph", "after");
  ok(act::InsertTable{p, 2, 3});
  auto snap = d.snap();
  ASSERT_EQ(snap.body().blocks.size(), 8u);
  EXPECT_EQ(snap.body().blocks.front().id, p);
  EXPECT_EQ(snap.body().blocks.back().id, q);
  auto table = snap.body().blocks[1].attr_str("table");
  ASSERT_TRUE(table);
  std::vector<std::pair<int64_t, int64_t>> places;
  for (size_t i = 1; i <= 6; ++i) {
    const auto& cell = snap.body().blocks[i];
    EXPECT_EQ(cell.kind, "cell");
    EXPECT_EQ(cell.attr_str("table"), table);
    places.emplace_back(*cell.attr_int("row"), *cell.attr_int("col"));
  }
  EXPECT_THAT(places, ElementsAre(std::pair{0, 0}, std::pair{0, 1}, std::pair{0, 2}, std::pair{1, 0},
                                  std::pair{1, 1}, std::pair{1, 2}));
  ASSERT_TRUE(table_grid(snap, *table));
}

// Every test starts from "top", a 3 x 2 table, then "bottom". Cell texts name their original
// places, so moves and renumbering show in cells().
class TableEdits : public Executor {
 protected:
  // A 3 x 2 table whose cells hold "r{row}c{col}", between two paragraphs.
  TableEdits() {
    d.add("paragraph", "top");
    id = d.table(3, 2);
    auto snap = d.snap();
    for (const auto& cell : table_cells(snap, id).cells)
      TestDoc::must_ok(write_text(cell.block, fmt::format("r{}c{}", cell.row, cell.col)));
    d.add("paragraph", "bottom");
  }
  // Writes through a mutation of the document directly, not through the executor.
  Result<void> write_text(const std::string& block, const std::string& text) {
    model::DocMut mut = d.mutation();
    return mut.splice_text(block, 0, 0, text);
  }
  // Cells in document order as "text@row,col".
  std::vector<std::string> cells() const {
    std::vector<std::string> out;
    auto snap = d.snap();
    for (const auto& b : snap.body().blocks)
      if (b.kind == "cell")
        out.push_back(
            fmt::format("{}@{},{}", b.text, b.attr_int("row").value_or(-1), b.attr_int("col").value_or(-1)));
    return out;
  }
  std::string id;
};

// Rows 1 and 2 survive, renumbered to 0 and 1.
TEST_F(TableEdits, DeleteRowZeroOfThree) {
  ok(act::EditTable{id, {table_edit::DeleteRow{0}}});
  EXPECT_THAT(cells(), ElementsAre("r1c0@0,0", "r1c1@0,1", "r2c0@1,0", "r2c1@1,1"));
}

// Column 1 survives as column 0 in each of the three rows.
TEST_F(TableEdits, DeleteColumn) {
  ok(act::EditTable{id, {table_edit::DeleteColumn{0}}});
  EXPECT_THAT(cells(), ElementsAre("r0c1@0,0", "r1c1@1,0", "r2c1@2,0"));
}

// The new empty row 0 goes before the first old cell, so it comes after "top", and every old row
// moves down one.
TEST_F(TableEdits, InsertRowAtTheTopGoesBeforeTheFirstCell) {
  ok(act::EditTable{id, {table_edit::InsertRow{0}}});
  EXPECT_THAT(cells(), ElementsAre("@0,0", "@0,1", "r0c0@1,0", "r0c1@1,1", "r1c0@2,0", "r1c1@2,1", "r2c0@3,0",
                                   "r2c1@3,1"));
  EXPECT_EQ(d.texts().front(), "top");
}

// InsertRow{2} places an empty row 2 and moves old row 2 to 3. InsertColumn{2} equals the column
// count, so it appends at each row's end. 4 x 3 gives 12 cells and a full grid.
TEST_F(TableEdits, InsertRowInTheMiddleAndAppendColumn) {
  ok(act::EditTable{id, {table_edit::InsertRow{2}}});
  ok(act::EditTable{id, {table_edit::InsertColumn{2}}});
  EXPECT_THAT(cells(), ElementsAre("r0c0@0,0", "r0c1@0,1", "@0,2", "r1c0@1,0", "r1c1@1,1", "@1,2", "@2,0",
                                   "@2,1", "@2,2", "r2c0@3,0", "r2c1@3,1", "@3,2"));
  EXPECT_TRUE(table_grid(d.snap(), id));
}

// Column 0 inserted moves the old columns right by one. Delete then removes every cell and leaves
// only the two paragraphs.
TEST_F(TableEdits, InsertColumnZeroAndDelete) {
  ok(act::EditTable{id, {table_edit::InsertColumn{0}}});
  EXPECT_THAT(cells(), ElementsAre("@0,0", "r0c0@0,1", "r0c1@0,2", "@1,0", "r1c0@1,1", "r1c1@1,2", "@2,0",
                                   "r2c0@2,1", "r2c1@2,2"));
  ok(act::EditTable{id, {table_edit::Delete{}}});
  EXPECT_THAT(d.texts(), ElementsAre("top", "bottom"));
}

// The second GenerateToc replaces the first: 3 blocks plus 2 entries make 5. Each entry is label,
// dots and page. Level 3 is indented by 4 blanks and level 1 by none. The entries go before the
// first heading, and each entry records its level and heading id.
TEST_F(Executor, TableOfContentsTwiceLeavesOne) {
  std::string intro = d.add("heading", "  Intro ");
  d.add("paragraph", "text");
  std::string deep = d.add("heading", "Deep");
  ok(act::GenerateToc{{{intro, 1, "  Intro ", std::nullopt}, {deep, 3, "Deep", 7}}});
  ok(act::GenerateToc{{{intro, 1, "Intro", 2}, {deep, 3, "Deep", 7}}});
  auto snap = d.snap();
  ASSERT_EQ(snap.body().blocks.size(), 5u);
  EXPECT_EQ(snap.body().blocks[0].text, "Intro .......... 2");
  EXPECT_EQ(snap.body().blocks[1].text, "    Deep .......... 7");
  EXPECT_EQ(snap.body().blocks[1].attr_int("toc_level"), 3);
  EXPECT_EQ(snap.body().blocks[1].attr_str("toc_heading"), deep);
  EXPECT_EQ(snap.body().blocks[1].attr_bool("toc"), true);
  EXPECT_EQ(snap.body().blocks[2].id, intro);
}

// The check and the table and contents edits read the caller's snapshot instead of the document: the
// outcome is the one of a fresh read, writes pending before the call included.
TEST_F(TableEdits, ASnapshotHeldByTheCallerActsAsAFreshRead) {
  // For each case, two forks get the same pending paragraph. One fork is edited with a fresh read
  // and the other with a snapshot taken after the pending write. Both must agree on acceptance and
  // on the result. "pending" has 7 characters, so 7 is its end and 8 is past it. InsertRow{4} on 3
  // rows is past the end.
  std::string heading = d.add("heading", "Plan");
  ok(act::GenerateToc{{{heading, 1, "Plan", std::nullopt}}});
  const std::string top = d.snap().body().blocks.front().id;
  // A paragraph written into each copy's pending change; both copies mint the same id.
  auto write_pending = [](crdt::Document& doc) {
    auto model = TestDoc::must(model::open(doc));
    auto ids = model::seeded_id_gen(doc);
    model::DocMut mut(doc, model, ids);
    std::string block = TestDoc::must(mut.insert_block(std::nullopt, "paragraph"));
    TestDoc::must_ok(mut.splice_text(block, 0, 0, "pending"));
    return block;
  };
  struct Case {
    const char* what;
    bool done;
    std::function<WordProcessorAction(const std::string& pending)> make;
  };
  const Case cases[] = {
      {"insert a table", true, [&](auto&) { return act::InsertTable{top, 2, 2}; }},
      {"insert a row", true, [&](auto&) { return act::EditTable{id, {table_edit::InsertRow{1}}}; }},
      {"insert a column first", true, [&](auto&) { return act::EditTable{id, {table_edit::InsertColumn{0}}}; }},
      {"delete a row", true, [&](auto&) { return act::EditTable{id, {table_edit::DeleteRow{2}}}; }},
      {"delete the table", true, [&](auto&) { return act::EditTable{id, {table_edit::Delete{}}}; }},
      {"contents again", true, [&](auto&) { return act::GenerateToc{{{heading, 2, "Plan", 3}}}; }},
      {"type at the end of the pending block", true,
       [](const std::string& pending) { return act::SpliceText{Region::Body, pending, 7, 0, "!"}; }},
      {"type past the pending block", false,
       [](const std::string& pending) { return act::SpliceText{Region::Body, pending, 8, 0, "!"}; }},
      {"a row past the end", false, [&](auto&) { return act::EditTable{id, {table_edit::InsertRow{4}}}; }},
  };
  for (const auto& [what, done, make] : cases) {
    // Fresh forks for every case keep the cases from affecting one another.
    crdt::Document fresh = d.doc().fork(), held = d.doc().fork();
    const std::string pending = write_pending(fresh);
    ASSERT_EQ(write_pending(held), pending);
    const WordProcessorAction action = make(pending);
    const model::Snapshot current = model::materialize(held, TestDoc::must(model::open(held)));
    auto by_fresh_read = word_processor::apply(fresh, action, testing::test_store());
    auto by_held_snapshot = word_processor::apply(held, action, testing::test_store(), current);
    EXPECT_EQ(by_fresh_read.has_value(), done) << what;
    EXPECT_EQ(by_held_snapshot.has_value(), done) << what;
    EXPECT_EQ(model::materialize(fresh, TestDoc::must(model::open(fresh))),
              model::materialize(held, TestDoc::must(model::open(held))))
        << what;
  }
}

// Accepting the insertions keeps "just " and " more", and accepting the tracked deletion removes
// "one", leaving "just " and "two more".
TEST_F(Executor, AcceptAllResolvesEveryChangeInDocumentOrder) {
  std::string a = d.add("paragraph", "one");
  std::string b = d.add("paragraph", "two");
  // Made in reverse document order, so their ids sort against the document.
  d.insertion(b, 3, " more", "Ben");
  d.insertion(a, 0, "just ", "Ana");
  {
    model::DocMut mut = d.mutation();
    // After "just " is inserted, characters 5 to 8 of the first block are "one".
    ASSERT_TRUE(mut.delete_tracked(a, 5, 8, "Cy", "2026"));  // "one"
  }
  ASSERT_EQ(d.snap().changes.size(), 3u);
  ok(act::AcceptChanges{std::nullopt});
  EXPECT_TRUE(d.snap().changes.empty());
  EXPECT_THAT(d.texts(), ElementsAre("just ", "two more"));
}

// Rejecting drop removes only ">". The "!" insertion stays a change under its own id.
TEST_F(Executor, RejectOneChange) {
  std::string a = d.add("paragraph", "one");
  std::string keep = d.insertion(a, 3, "!", "Ana");
  std::string drop = d.insertion(a, 0, ">", "Ana");
  ok(act::RejectChanges{drop});
  EXPECT_THAT(d.texts(), ElementsAre("one!"));
  ASSERT_EQ(d.snap().changes.size(), 1u);
  EXPECT_EQ(d.snap().changes[0].id, keep);
}

TEST_F(Executor, PageMarginsAreShortestDecimalTexts) {
  ok(act::SetPageMargins{72.0, 72.5, 4.0, 10000.0});
  auto meta = d.snap().meta;
  EXPECT_EQ(meta["page_margin_top"], "72");
  EXPECT_EQ(meta["page_margin_right"], "72.5");
  EXPECT_EQ(meta["page_margin_bottom"], "4");
  EXPECT_EQ(meta["page_margin_left"], "10000");
  ok(act::SetPageMargins{72.25, 0.1 + 4.2, 4.0, 4.0});
  EXPECT_EQ(d.snap().meta["page_margin_top"], "72.25");
  EXPECT_EQ(std::stod(d.snap().meta["page_margin_right"]), 0.1 + 4.2);
}

// Offset 6 counts é as one character, so the split falls after "héllo ". The tail moves into a new
// list_item marked ordered. A page break at 6 adds an empty block with page_break_before between
// the two. The field at 5 sits at the end of "Page " in the footer.
TEST_F(Executor, SplitsCarryTheTailIntoTheNewBlock) {
  std::string p = d.add("paragraph", "héllo wörld");
  ok(act::SplitBlock{Region::Body, p, 6, "list_item", true});
  EXPECT_THAT(d.texts(), ElementsAre("héllo ", "wörld"));
  EXPECT_THAT(kinds(), ElementsAre("paragraph", "list_item"));
  EXPECT_EQ(d.snap().body().blocks[1].attr_bool("ordered"), true);
  ok(act::InsertPageBreak{Region::Body, p, 6});
  EXPECT_THAT(d.texts(), ElementsAre("héllo ", "", "wörld"));
  EXPECT_EQ(d.snap().body().blocks[1].attr_bool("page_break_before"), true);
  std::string f = d.add("paragraph", "Page ", Region::Footer);
  ok(act::InsertField{Region::Footer, f, 5, "page-number"});
  ASSERT_EQ(d.snap().fields.size(), 1u);
  EXPECT_EQ(d.snap().fields[0].region, Region::Footer);
}

// The bytes need not be an image. The image block between "before " and "after" stores the hash of
// the bytes, and the store holds the bytes under that hash. With no height given, it is absent.
TEST_F(Executor, InsertImageSplitsAroundTheImage) {
  std::string p = d.add("paragraph", "before after");
  std::vector<uint8_t> bytes = {'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'm', 'a', 'g', 'e'};
  ok(act::InsertImage{p, 7, bytes, 640, std::nullopt});
  auto snap = d.snap();
  ASSERT_EQ(snap.body().blocks.size(), 3u);
  EXPECT_EQ(snap.body().blocks[0].text, "before ");
  const auto& image = snap.body().blocks[1];
  EXPECT_EQ(image.kind, "image");
  EXPECT_EQ(image.attr_str("blob"), blobstore::hash_bytes(bytes));
  EXPECT_EQ(image.attr_int("width"), 640);
  EXPECT_EQ(image.attr_int("height"), std::nullopt);
  EXPECT_EQ(snap.body().blocks[2].text, "after");
  EXPECT_EQ(testing::test_store().get(*image.attr_str("blob")), bytes);
}

// Setting link with also_clear {"italic"} leaves only the link. Clearing link over the whole text
// then leaves no marks.
TEST_F(Executor, MarksLinksAndClearing) {
  std::string p = d.add("paragraph", "click here");
  ok(act::SetMark{Region::Body, {{p, 6, 10}}, "italic", MarkValue::Bool(true), {}});
  ok(act::SetMark{Region::Body, {{p, 6, 10}}, "link", MarkValue::Str("https://example.org"), {"italic"}});
  auto marked = d.snap();
  auto marks = marked.body().blocks[0].marks;
  ASSERT_EQ(marks.size(), 1u);
  EXPECT_EQ(marks[0].name, "link");
  EXPECT_EQ(marks[0].value, MarkValue::Str("https://example.org"));
  ok(act::SetMark{Region::Body, {{p, 0, 10}}, "link", std::nullopt, {}});
  EXPECT_TRUE(d.snap().body().blocks[0].marks.empty());
}

// Spans of two blocks, interleaved and overlapping: each block's spans apply in their order.
TEST_F(Executor, OverlappingSpansOfTwoBlocksMarkInOrder) {
  std::string p = d.add("paragraph", "0123456789");
  std::string q = d.add("paragraph", "abcdef");
  ok(act::SetMark{Region::Body, {{p, 0, 10}, {q, 2, 6}}, "italic", MarkValue::Bool(true), {}});
  // Spans apply in order per block. p gets bold on 0 to 4 and 2 to 6, so bold covers 0 to 6 and
  // italic is left on 6 to 10. q gets bold on 0 to 2 and 1 to 3, so bold covers 0 to 3 and italic
  // is left on 3 to 6.
  ok(act::SetMark{
      Region::Body, {{p, 0, 4}, {q, 0, 2}, {p, 2, 6}, {q, 1, 3}}, "bold", MarkValue::Bool(true), {"italic"}});
  auto snap = d.snap();
  using M = model::MarkSpan;
  EXPECT_THAT(snap.body().blocks[0].marks,
              ElementsAre(M{0, 6, "bold", MarkValue::Bool(true)}, M{6, 10, "italic", MarkValue::Bool(true)}));
  EXPECT_THAT(snap.body().blocks[1].marks,
              ElementsAre(M{0, 3, "bold", MarkValue::Bool(true)}, M{3, 6, "italic", MarkValue::Bool(true)}));
}

// A comment covers characters 0 to 5 of p and takes one reply. Resolving it removes the comment
// and any mark it left on the block.
TEST_F(Executor, CommentsAreAddedRepliedAndResolved) {
  std::string p = d.add("paragraph", "needs review");
  ok(act::AddComment{p, 0, 5, "Ana", "2026-01-01", "Why?"});
  auto snap = d.snap();
  ASSERT_EQ(snap.comments.size(), 1u);
  std::string id = snap.comments[0].id;
  EXPECT_EQ(snap.comments[0].text(), "Why?");
  EXPECT_EQ(snap.comments[0].range, (model::Range{p, 0, 5}));
  ok(act::ReplyToComment{id, "Ben", "2026-01-02", "Because."});
  ASSERT_EQ(d.snap().comments[0].replies.size(), 1u);
  ok(act::ResolveComment{id});
  snap = d.snap();
  EXPECT_TRUE(snap.comments.empty());
  EXPECT_TRUE(snap.body().blocks[0].marks.empty());
}

// DeleteStyle with p removes the style and sets p's "style" to an empty string. RemoveBlocks
// naming q twice removes it once. ReplaceBody turns "# Title" into a heading, and the emphasis of
// "*body*" is dropped from the paragraph's text.
TEST_F(Executor, StylesParagraphsAndBody) {
  std::string p = d.add("paragraph", "text");
  std::string q = d.add("paragraph", "more");
  ok(act::SetStyleProperty{"fancy", "bold", AttrValue::Bool(true)});
  ok(act::ApplyNamedStyle{Region::Body, {p}, "fancy", "heading", 2, std::nullopt});
  auto snap = d.snap();
  EXPECT_EQ(snap.body().blocks[0].kind, "heading");
  EXPECT_EQ(snap.body().blocks[0].attr_str("style"), "fancy");
  ok(act::DeleteStyle{"fancy", {p}});
  snap = d.snap();
  EXPECT_EQ(snap.body().blocks[0].attr_str("style"), "");
  EXPECT_EQ(snap.style("fancy"), nullptr);
  ok(act::SetParagraphStyle{Region::Body, {q}, "list_item", 1, false});
  EXPECT_EQ(d.snap().body().blocks[1].kind, "list_item");
  ok(act::InsertParagraph{p, "between"});
  EXPECT_THAT(d.texts(), ElementsAre("text", "between", "more"));
  ok(act::RemoveBlocks{{q, q}});
  EXPECT_THAT(d.texts(), ElementsAre("text", "between"));
  ok(act::ReplaceBody{"# Title\n\nSome *body*."});
  EXPECT_THAT(d.texts(), ElementsAre("Title", "Some body."));
  EXPECT_THAT(kinds(), ElementsAre("heading", "paragraph"));
}

// Each action is refused: offset 6 is past "hello", the range is reversed, the style and the table
// are unknown, and the link uses http. Each refusal carries kActionRefused and is_refused and
// leaves no pending ops, and the heads are unchanged after all of them.
TEST_F(Executor, RefusedActionsChangeNothing) {
  std::string p = d.add("paragraph", "hello");
  d.commit();
  auto heads = d.doc().heads();
  const WordProcessorAction refused[] = {
      act::SpliceText{Region::Body, p, 6, 0, "x"},
      act::ReplaceSelection{Region::Body, p, 3, p, 2, ""},
      act::DeleteStyle{"heading2", {}},
      act::EditTable{"none", {table_edit::Delete{}}},
      act::SetMark{Region::Body, {{p, 0, 1}}, "link", MarkValue::Str("http://example.org"), {}},
  };
  for (const auto& a : refused) {
    auto r = word_processor::apply(d.doc(), a, testing::test_store());
    ASSERT_FALSE(r) << variant_name(a);
    EXPECT_EQ(r.error().display(), kActionRefused);
    EXPECT_TRUE(r.error().is_refused()) << variant_name(a);
    EXPECT_EQ(d.doc().pending_ops(), 0u);
  }
  EXPECT_EQ(d.doc().heads(), heads);
}

// A table a peer wrote with a far row (rows 2^62, 0, 0, 0 once passed as a 2^62 x 4 grid, and adding
// a column then visited every row): a place beyond the last one a grid can have is no full grid,
// and a negative place reads as missing.
TEST_F(Executor, AFarPeerWrittenRowIsNoFullGrid) {
  // Pairs the first cell's row with whether a grid is expected. -5 reads as missing, so the three
  // row-0 cells give 1 row by 4 columns, a full grid, and InsertColumn{4} adds a fifth cell.
  // 2'147'483'646 is the last allowed place, but rows becomes 2'147'483'647, which 4 cells cannot
  // fill. Larger rows are beyond every place.
  const std::pair<int64_t, bool> cases[] = {
      {int64_t{1} << 62, false}, {INT64_MAX, false}, {2'147'483'647, false},
      {2'147'483'646, false},    {-5, true},         {INT64_MIN, true}};
  for (const auto& [far, grid] : cases) {
    SCOPED_TRACE(far);
    TestDoc fresh;
    const int64_t rows[] = {far, 0, 0, 0};
    for (int64_t c = 0; c < 4; ++c) {
      std::string cell = fresh.add("cell", "");
      fresh.attr(cell, "table", "t1");
      fresh.attr(cell, "row", rows[c]);
      fresh.attr(cell, "col", c);
    }
    fresh.commit();
    EXPECT_EQ(table_grid(fresh.snap(), "t1").has_value(), grid);
    auto r = word_processor::apply(fresh.doc(), act::EditTable{"t1", {table_edit::InsertColumn{4}}},
                                   testing::test_store());
    // Without a grid the column insert is refused, the cell count stays 4, and nothing is pending.
    EXPECT_EQ(r.has_value(), grid);
    EXPECT_EQ(table_cells(fresh.snap(), "t1").cells.size(), grid ? 5u : 4u);
    EXPECT_EQ(fresh.doc().pending_ops() > 0, grid);
  }
}

// A document never initialised cannot be opened. apply returns kDocumentUnavailable, marked as
// refused, and writes nothing.
TEST(ExecutorUnopened, AnUninitialisedDocumentIsUnavailable) {
  crdt::Document doc;
  auto r = word_processor::apply(doc, act::ReplaceBody{"x"}, testing::test_store());
  ASSERT_FALSE(r);
  EXPECT_EQ(r.error().display(), kDocumentUnavailable);
  EXPECT_TRUE(r.error().is_refused());
  EXPECT_EQ(doc.pending_ops(), 0u);
}

}  // namespace
}  // namespace pelto::word_processor
