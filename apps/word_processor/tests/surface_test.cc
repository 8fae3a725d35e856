// The resource tree, its encoders and the door round trip, on real documents.
#include "apps/word_processor/surface.h"

#include <fstream>
#include <set>

#include <fmt/format.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "apps/word_processor/executor.h"
#include "apps/word_processor/tests/fixture.h"
#include "interfaces/actions/door.h"
#include "interfaces/docmodel/blobstore.h"

namespace pelto::word_processor {
namespace {

using actions::Resource;
using ::testing::ElementsAre;
using testing::TestDoc;

// Searches depth first, parent before children, and returns the first resource whose id matches,
// or nullptr if none does. The pointer points into r, so it stays valid only while that tree is
// alive.
const Resource* find(const Resource& r, std::string_view id) {
  if (r.id == id) return &r;
  for (const auto& c : r.children)
    if (const Resource* f = find(c, id)) return f;
  return nullptr;
}
// Keeps the declared order of the actions, so ElementsAre checks the order as well as the set.
std::vector<std::string> action_ids(const Resource& r) {
  std::vector<std::string> out;
  for (const auto& a : r.actions) out.push_back(a.id);
  return out;
}
// Returns the first action with this id, or nullptr. The tests use EXPECT_TRUE or EXPECT_FALSE on
// the result to check whether an action is offered.
const actions::ActionSpec* action(const Resource& r, std::string_view id) {
  for (const auto& a : r.actions)
    if (a.id == id) return &a;
  return nullptr;
}
// Binds the JSON arguments against the action's declared parameters before calling its encoder. A
// bind failure is wrapped as an ActionError tagged "bind", so callers see the same error type
// whether binding or encoding failed. The default empty object stands for an action invoked with
// no arguments.
actions::Encoded encode(const actions::ActionSpec& declared, nlohmann::json args = nlohmann::json::object()) {
  auto bound = actions::ActionArgs::bind_json(declared.parameters, args);
  if (!bound) return std::unexpected(actions::ActionError("bind", bound.error().display()));
  return (*declared.encoder)(*bound);
}
// Throws rather than returning an error, so a failed or wrong-typed encoding fails the calling
// EXPECT. Only payloads of kActionType are document edits. View operations such as zoom-in are
// encoded under kOperationType and would throw here.
WordProcessorAction decoded(const actions::Encoded& e) {
  if (!e) throw std::runtime_error(e.error().display());
  if (e->operation_type != kActionType) throw std::runtime_error("not an edit: " + e->operation_type);
  auto a = action_from_json(e->payload);
  if (!a) throw std::runtime_error(a.error().display());
  return *a;
}

// Runs of whitespace, including tabs, newlines, the no-break space and the em space, collapse to
// one space, and both ends are trimmed. All-blank input gives the fallback. Up to 48 characters
// are kept whole. At 49 or more the text is cut to 45 characters plus an ellipsis.
TEST(Preview, SquashesTrimsAndShortens) {
  const std::pair<std::string, std::string> cases[] = {
      {"  a \n\t b  ", "a b"},
      {"   ", "Fallback"},
      {std::string(48, 'x'), std::string(48, 'x')},
      {std::string(49, 'x'), std::string(45, 'x') + "…"},
      {std::string(60, 'x'), std::string(45, 'x') + "…"},
      {"\u00a0é\u2003è", "é è"},
  };
  // Streaming the input names the failing case in the test output.
  for (const auto& [in, out] : cases) EXPECT_EQ(preview(in, "Fallback"), out) << in;
}

class Surface : public ::testing::Test {
 protected:
  // Two paragraphs and a heading are committed before each test. The heading's padded,
  // double-spaced text is there to check that section labels are squashed.
  Surface() {
    p1 = d.add("paragraph", "hello world");
    p2 = d.add("paragraph", "second");
    h1 = d.add("heading", "  Intro   part ");
    d.commit();
  }
  // Rebuilds the tree from the current document and view on every call. A test that changes the
  // view or a block must call it again; a Resource it already holds does not update.
  Resource tree() { return resource_tree(d.doc(), view, testing::test_store()); }
  TestDoc d;
  ViewState view;
  std::string p1, p2, h1;
};

TEST_F(Surface, RootOperationsAndEditsInOrder) {
  // The caret block is where insert-table puts its table, as the InsertTable{p1, 2, 2} check below
  // shows.
  view.caret_block = p1;
  Resource root = tree();
  EXPECT_EQ(root.id, "word-processor.document");
  EXPECT_EQ(root.kind, "word_processor.document");
  EXPECT_EQ(root.label, "Document");
  EXPECT_THAT(
      action_ids(root),
      ElementsAre("open", "save", "save-as", "find", "zoom-in", "zoom-out", "zoom-reset", "spellcheck",
                  "markup", "styles", "ruler", "outline", "history", "insert-table", "place-image",
                  "insert-page-break", "align-left", "align-center", "align-right", "align-justify"));
  // Zoom is a view operation rather than an edit, so it is checked through its raw payload and not
  // through decoded.
  auto zoom = encode(*action(root, "zoom-in"));
  ASSERT_TRUE(zoom);
  EXPECT_EQ(zoom->operation_type, kOperationType);
  EXPECT_EQ(zoom->payload["operation"], "zoom-in");
  // The optional path is passed through unchanged under the payload's "arguments" object.
  auto save_as = encode(*action(root, "save-as"), {{"path", "/tmp/x.doc"}});
  ASSERT_TRUE(save_as);
  EXPECT_EQ(save_as->payload["arguments"]["path"], "/tmp/x.doc");
  EXPECT_EQ(action(root, "save-as")->input_summary, "path (omit to use the system file picker)");
  // With no arguments, the table defaults to 2 rows by 2 columns after the caret block.
  EXPECT_EQ(decoded(encode(*action(root, "insert-table"))), WordProcessorAction(act::InsertTable{p1, 2, 2}));
  // Review, styles and the heading's section follow; no search, selection, notes or images.
  std::vector<std::string> kids;
  // With no search hits, selection, notes or images, only review, revisions, styles and one
  // section per heading appear, in this order.
  for (const auto& c : root.children) kids.push_back(c.id);
  EXPECT_THAT(kids, ElementsAre("word-processor.review", "word-processor.revisions", "word-processor.styles",
                                "word-processor.section:" + h1));
  // The heading text "  Intro   part " becomes the label "Intro part" after squashing and
  // trimming.
  EXPECT_EQ(find(root, "word-processor.section:" + h1)->label, "Intro part");
}

// Every resource id in the tree, depth first.
void collect_ids(const Resource& r, std::vector<std::string>& out) {
  out.push_back(r.id);
  for (const auto& c : r.children) collect_ids(c, out);
}

// 65 hits go in: one on p1, one on the block id "gone", and 63 on p2 with i running from 2 to 64.
// Only 64 are listed.
TEST_F(Surface, SearchListsSixtyFourHits) {
  view.search_hits.push_back({p1, 0, 5});
  view.search_hits.push_back({"gone", 0, 1});
  for (uint64_t i = 2; i < 65; ++i) view.search_hits.push_back({p2, i, i + 1});
  Resource root = tree();
  const Resource* results = find(root, "word-processor.search-results");
  ASSERT_TRUE(results);
  ASSERT_EQ(results->children.size(), 64u);
  // A hit whose text can be read is labelled with a preview of that text. Here p1 from 0 to 5
  // gives "hello".
  EXPECT_EQ(results->children[0].label, "Result: hello");
  // A hit's id carries its block, start and end, so two hits on one block differ only by offsets.
  EXPECT_EQ(results->children[0].id, "word-processor.search-hit:" + p1 + ":0:5");
  // The second entry is labelled with a 1-based number instead of preview text.
  EXPECT_EQ(results->children[1].label, "Result 2");
  EXPECT_THAT(action_ids(results->children[0]), ElementsAre("go-to"));
}

TEST_F(Surface, RepeatedSearchHitsAreListedOnce) {
  // Two exact repeats of {p1, 0, 5} appear among five hits. Three distinct hits remain, in the
  // order they first appear.
  view.search_hits = {{p1, 0, 5}, {p1, 0, 5}, {p1, 6, 11}, {p1, 0, 5}, {p2, 0, 6}};
  Resource root = tree();
  const Resource* results = find(root, "word-processor.search-results");
  ASSERT_TRUE(results);
  std::vector<std::string> labels;
  for (const auto& hit : results->children) labels.push_back(hit.label);
  EXPECT_THAT(labels, ElementsAre("Result: hello", "Result: world", "Result: second"));
  std::vector<std::string> ids;
  collect_ids(root, ids);
  std::set<std::string> unique(ids.begin(), ids.end());
  // Duplicate ids anywhere in the tree would make the set smaller than the list.
  EXPECT_EQ(unique.size(), ids.size());
}

TEST_F(Surface, SelectionAcrossTwoBlocksOffersReplaceButNoComment) {
  // The selection runs from offset 6 of p1 to offset 3 of p2. Because it spans two blocks,
  // add-comment is not offered.
  view.selection = ViewState::Selection{p1, p2, 6, 3, Region::Body};
  view.selected_spans = {{p1, 6, 11}, {p2, 0, 3}};
  Resource root = tree();
  const Resource* sel = find(root, fmt::format("word-processor.selection:{}:6:{}:3", p1, p2));
  ASSERT_TRUE(sel);
  EXPECT_EQ(sel->label, "Current selection");
  EXPECT_THAT(action_ids(*sel), ElementsAre("replace"));
  // set-hyperlink and replace-selection appear on the root because selected_spans is non-empty.
  // Compare the single-block test, where no spans are set and there is no hyperlink action.
  EXPECT_TRUE(action(root, "set-hyperlink"));
  EXPECT_TRUE(action(root, "replace-selection"));
  EXPECT_EQ(decoded(encode(*action(*sel, "replace"), {{"text", "X"}})),
            WordProcessorAction(act::ReplaceSelection{Region::Body, p1, 6, p2, 3, "X"}));
  // Calling the encoder directly with empty arguments skips binding. The encoder must therefore
  // check for the missing text itself, and it reports kInvalidArguments.
  auto absent = (*action(*sel, "replace")->encoder)(actions::ActionArgs());
  ASSERT_FALSE(absent);
  EXPECT_EQ(absent.error().message(), "replacement text is required");
  EXPECT_EQ(absent.error().code(), actions::kInvalidArguments);
  // The hyperlink goes on the selected spans, its target trimmed.
  EXPECT_EQ(decoded(encode(*action(root, "set-hyperlink"), {{"target", "  https://example.org "}})),
            WordProcessorAction(act::SetMark{
                Region::Body, view.selected_spans, "link", MarkValue::Str("https://example.org"), {}}));
  // A plain http target is refused. Only https:, mailto: or a #bookmark is accepted.
  auto unsafe = encode(*action(root, "set-hyperlink"), {{"target", "http://example.org"}});
  ASSERT_FALSE(unsafe);
  EXPECT_EQ(unsafe.error().message(), "hyperlink target must use https:, mailto:, or #bookmark");
}

TEST_F(Surface, SelectionInOneBlockOffersComment) {
  // A non-empty selection inside one body block, offsets 0 to 5 of p1, adds add-comment after
  // replace.
  view.selection = ViewState::Selection{p1, p1, 0, 5, Region::Body};
  Resource root = tree();
  const Resource* sel = find(root, fmt::format("word-processor.selection:{}:0:{}:5", p1, p1));
  ASSERT_TRUE(sel);
  EXPECT_THAT(action_ids(*sel), ElementsAre("replace", "add-comment"));
  EXPECT_FALSE(action(root, "set-hyperlink"));  // no spans selected
  EXPECT_EQ(decoded(encode(*action(*sel, "add-comment"), {{"author", "Ana"}, {"text", "Hm"}})),
            WordProcessorAction(act::AddComment{p1, 0, 5, "Ana", "", "Hm"}));
  // An author made only of spaces is refused.
  auto blank = encode(*action(*sel, "add-comment"), {{"author", "  "}, {"text", "Hm"}});
  ASSERT_FALSE(blank);
  EXPECT_EQ(blank.error().message(), "comment author is required and comment text is too long");
}

TEST_F(Surface, EmptyOrHeaderSelectionOffersNoComment) {
  // An empty selection (3 to 3) offers only replace. A header-region selection does too. Both
  // checks rely on the selection resource being the root's first child.
  view.selection = ViewState::Selection{p1, p1, 3, 3, Region::Body};
  EXPECT_THAT(action_ids(tree().children.front()), ElementsAre("replace"));
  view.selection = ViewState::Selection{p1, p1, 0, 3, Region::Header};
  EXPECT_THAT(action_ids(tree().children.front()), ElementsAre("replace"));
}

TEST_F(Surface, CommentsRepliesAndChangesUnderReview) {
  // An author of only spaces becomes "Unknown author". The 60-character text is cut to 45
  // characters plus an ellipsis, following preview's rules.
  std::string c = d.comment(p1, 0, 5, "   ", std::string(60, 'c'));
  // An empty reply text is labelled "Empty reply", as the label check below shows.
  std::string r = d.reply(c, "Ben", "");
  std::string ch = d.insertion(p2, 0, "new ", "");
  Resource root = tree();
  const Resource* review = find(root, "word-processor.review");
  ASSERT_TRUE(review);
  // The review node holds the comments first and then the tracked changes, with accept-all and
  // reject-all on the node itself.
  EXPECT_THAT(action_ids(*review), ElementsAre("accept-all", "reject-all"));
  ASSERT_EQ(review->children.size(), 2u);
  const Resource& comment = review->children[0];
  EXPECT_EQ(comment.id, "word-processor.comment:" + c);
  EXPECT_EQ(comment.label, "Comment by Unknown author: " + std::string(45, 'c') + "…");
  EXPECT_THAT(action_ids(comment), ElementsAre("resolve", "go-to-anchor"));
  ASSERT_EQ(comment.children.size(), 1u);
  EXPECT_EQ(comment.children[0].id, fmt::format("word-processor.comment-reply:{}:{}", c, r));
  EXPECT_EQ(comment.children[0].label, "Reply by Ben: Empty reply");
  auto reply = encode(*action(comment.children[0], "reply"), {{"author", "Cy"}, {"text", "ok"}});
  EXPECT_EQ(decoded(reply), WordProcessorAction(act::ReplyToComment{c, "Cy", "", "ok"}));
  // An empty reply author is refused, just as an all-space comment author is.
  auto bad = encode(*action(comment.children[0], "reply"), {{"author", ""}, {"text", "ok"}});
  ASSERT_FALSE(bad);
  EXPECT_EQ(bad.error().message(), "reply author is required and reply text is too long");
  const Resource& change = review->children[1];
  EXPECT_EQ(change.id, "word-processor.change:" + ch);
  // The insertion was recorded with an empty author, so it too reads as "Unknown author".
  EXPECT_EQ(change.label, "Insertion by Unknown author");
  EXPECT_EQ(decoded(encode(*action(change, "accept"))), WordProcessorAction(act::AcceptChanges{ch}));
}

TEST_F(Surface, BuiltInStylesCannotBeDeleted) {
  // The custom style is bold and named, and p2 uses it. That is why its delete action lists p2 as
  // a block to restyle.
  d.style("custom", {{"bold", true}, {"name", "My style"}});
  d.attr(p2, "style", std::string("custom"));
  Resource root = tree();
  const Resource* quote = find(root, "word-processor.style:quote");
  ASSERT_TRUE(quote);
  // The built-in quote style gets no delete. Its toggle is labelled "Make bold" because the style
  // is not bold.
  EXPECT_THAT(action_ids(*quote), ElementsAre("toggle-bold"));
  EXPECT_EQ(quote->actions[0].label, "Make bold");
  const Resource* custom = find(root, "word-processor.style:custom");
  ASSERT_TRUE(custom);
  EXPECT_EQ(custom->label, "My style");
  EXPECT_THAT(action_ids(*custom), ElementsAre("toggle-bold", "delete"));
  // The custom style is bold, so the toggle reads "Remove bold". Deleting it is marked
  // destructive.
  EXPECT_EQ(custom->actions[0].label, "Remove bold");
  EXPECT_EQ(custom->actions[1].risk, actions::Risk::Destructive);
  EXPECT_EQ(decoded(encode(custom->actions[1])), WordProcessorAction(act::DeleteStyle{"custom", {p2}}));
}

TEST_F(Surface, ImagesAndTables) {
  std::string img = d.add("image", "");
  // With the right inset at 250, a left inset of 8250 still offers crop-inset; 8251, checked
  // below, does not.
  d.attr(img, "crop_left", int64_t{8250});
  d.attr(img, "crop_right", int64_t{250});
  std::string t = d.table(2, 3);
  Resource root = tree();
  const Resource* image = find(root, "word-processor.image:" + img);
  ASSERT_TRUE(image);
  EXPECT_THAT(action_ids(*image),
              ElementsAre("delete", "crop-inset", "reset-crop", "free-position", "flow-left", "flow-right"));
  // Crop-inset turns the stored insets 8250 and 250 into the crop {8500, 250, 500, 250}.
  EXPECT_EQ(decoded(encode(*action(*image, "crop-inset"))),
            WordProcessorAction(act::SetImageCrop{img, 8500, 250, 500, 250}));
  d.attr(img, "crop_left", int64_t{8251});
  // The root built above still holds the old image resource, so the tree is rebuilt after the
  // attribute changes.
  EXPECT_THAT(action_ids(*find(tree(), "word-processor.image:" + img)),
              ElementsAre("delete", "reset-crop", "free-position", "flow-left", "flow-right"));
  const Resource* table = find(root, "word-processor.table:" + t);
  ASSERT_TRUE(table);
  EXPECT_THAT(action_ids(*table), ElementsAre("append-row", "append-column", "delete"));
  // A 2 by 3 table appends its row at index 2, which equals the current row count.
  EXPECT_EQ(decoded(encode(*action(*table, "append-row"))),
            WordProcessorAction(act::EditTable{t, {table_edit::InsertRow{2}}}));
  // A 2 by 3 table has one child per cell, six in all. The labels are 1-based ("Cell 2, 3"), while
  // the edit indices are 0-based (DeleteColumn{2}).
  ASSERT_EQ(table->children.size(), 6u);
  EXPECT_EQ(table->children[5].label, "Cell 2, 3");
  EXPECT_EQ(decoded(encode(*action(table->children[5], "delete-column"))),
            WordProcessorAction(act::EditTable{t, {table_edit::DeleteColumn{2}}}));
}

// Numbers a peer wrote into the document reach no arithmetic unchecked.
TEST_F(Surface, PeerWrittenInsetsOutOfRangeOfferNoCropInset) {
  // Extreme, negative and just-over-the-limit insets all drop crop-inset. So does the pair 9500
  // and 0.
  const std::pair<int64_t, int64_t> cases[] = {{INT64_MAX, 1}, {INT64_MIN, 0}, {-1, 0},
                                               {9501, 0},      {0, 9501},      {9500, 0}};
  for (const auto& [left, right] : cases) {
    // Each case adds a fresh image to the same document. The trace names the failing pair.
    SCOPED_TRACE(fmt::format("{} {}", left, right));
    std::string img = d.add("image", "");
    d.attr(img, "crop_left", left);
    d.attr(img, "crop_right", right);
    const Resource root = tree();
    EXPECT_THAT(action_ids(*find(root, "word-processor.image:" + img)),
                ElementsAre("delete", "reset-crop", "free-position", "flow-left", "flow-right"));
  }
}

TEST_F(Surface, PeerWrittenCellPlacesOutOfRangeReadAsMissing) {
  // Rows 2^62, 0, 0, 0 and columns 0 to 3: the far row reads as no place.
  const int64_t rows[] = {int64_t{1} << 62, 0, 0, 0};
  // t1 gets four cells in columns 0 to 3. The first, in row 2^62, is the cell expected to read as
  // "Cell 0, 1".
  for (int64_t c = 0; c < 4; ++c) {
    std::string cell = d.add("cell", "");
    d.attr(cell, "table", "t1");
    d.attr(cell, "row", rows[c]);
    d.attr(cell, "col", c);
  }
  // A row of INT64_MAX, INT64_MIN or 2,147,483,647 reads as missing and shows as 0. Row
  // 2,147,483,646 is still read and shown 1-based as 2147483647.
  const std::pair<int64_t, const char*> places[] = {{INT64_MAX, "Cell 0, 1"},
                                                    {INT64_MIN, "Cell 0, 1"},
                                                    {2'147'483'647, "Cell 0, 1"},
                                                    {2'147'483'646, "Cell 2147483647, 1"}};
  for (const auto& [row, label] : places) {
    std::string cell = d.add("cell", "");
    d.attr(cell, "table", "t2");
    d.attr(cell, "row", row);
    d.attr(cell, "col", int64_t{0});
    // Each round adds one cell to t2 and expects it to be the table's last child.
    const Resource root = tree();
    const Resource* table = find(root, "word-processor.table:t2");
    ASSERT_TRUE(table);
    EXPECT_EQ(table->children.back().label, label) << row;
  }
  const Resource root = tree();
  const Resource* table = find(root, "word-processor.table:t1");
  ASSERT_TRUE(table);
  // The out-of-range cell's column still counts: t1 spans columns 0 to 3, so append-column inserts
  // at 4.
  EXPECT_EQ(decoded(encode(*action(*table, "append-column"))),
            WordProcessorAction(act::EditTable{"t1", {table_edit::InsertColumn{4}}}));
  EXPECT_EQ(table->children[0].label, "Cell 0, 1");
}

TEST_F(Surface, HundredRevisionsListTheLastSixtyFour) {
  // Each of the 100 commits splices one character into p2. Only the last commit carries a message,
  // padded and double-spaced.
  for (int i = 0; i < 100; ++i) {
    model::DocMut mut = d.mutation();
    ASSERT_TRUE(mut.splice_text(p2, 0, 0, "x"));
    d.doc().commit(
        {.message = i == 99 ? std::optional<std::string>("  last   edit ") : std::nullopt, .time_ms = i});
  }
  Resource root = tree();
  const Resource* revisions = find(root, "word-processor.revisions");
  ASSERT_TRUE(revisions);
  EXPECT_EQ(revisions->label, "Revision history");
  // Genesis plus 100 commits gives 101 changes. Only the last 64 are listed, oldest first.
  ASSERT_EQ(revisions->children.size(), 64u);
  // Revisions without a message are numbered by their place in the listed window, starting at 1,
  // not by their place in the full history.
  EXPECT_EQ(revisions->children[0].label, "Revision 1");
  EXPECT_EQ(revisions->children[62].label, "Revision 63");
  // A commit message replaces the number as the label, squashed and trimmed like other previews.
  EXPECT_EQ(revisions->children[63].label, "last edit");
  auto changes = d.doc().changes();
  EXPECT_EQ(revisions->children[63].id, "word-processor.revision:" + changes.back().hash.hex());
  // Ids use the change hash in hex. The first listed entry is the 64th change counted back from
  // the end.
  EXPECT_EQ(revisions->children[0].id, "word-processor.revision:" + changes[changes.size() - 64].hash.hex());
}

TEST(SurfaceGenesis, ANewDocumentListsItsGenesisChange) {
  // A fresh TestDoc already holds exactly one change, which the revisions node lists with that
  // change's message as its label.
  TestDoc fresh;
  auto changes = fresh.doc().changes();
  ASSERT_EQ(changes.size(), 1u);
  Resource root = resource_tree(fresh.doc(), ViewState{}, testing::test_store());
  const Resource* revisions = find(root, "word-processor.revisions");
  ASSERT_TRUE(revisions);
  ASSERT_EQ(revisions->children.size(), 1u);
  EXPECT_EQ(revisions->children[0].id, "word-processor.revision:" + changes[0].hash.hex());
  EXPECT_EQ(revisions->children[0].label, "folio schema genesis");
}

TEST(SurfaceUnopened, OnlyTheRootOperationsAndEdits) {
  // A bare crdt::Document is used here rather than a TestDoc.
  crdt::Document doc;
  ViewState view;
  view.selection = ViewState::Selection{"a", "a", 0, 1, Region::Body};
  Resource root = resource_tree(doc, view, testing::test_store());
  // With only a selection set, the selection resource is the root's only child.
  EXPECT_EQ(root.actions.size(), 15u);  // 13 operations, insert-table, replace-selection
  ASSERT_EQ(root.children.size(), 1u);
  EXPECT_EQ(root.children[0].kind, "word_processor.selection");
}

TEST_F(Surface, PlaceImageNeedsStoredContent) {
  view.caret_block = p1;
  view.caret_offset = 5;
  Resource root = tree();
  // 64 characters in the shape of a content hash, with nothing stored under them.
  std::string missing(64, 'a');
  auto refused = encode(*action(root, "place-image"), {{"content hash", missing}});
  ASSERT_FALSE(refused);
  // An unknown hash is refused while encoding, before any edit is built.
  EXPECT_EQ(refused.error().message(), "content `" + missing + "` is not available on this machine");
  std::vector<uint8_t> bytes = {1, 2, 3, 4};
  auto hash = testing::test_store().put(bytes);
  ASSERT_TRUE(hash);
  // Bytes put into the test store are read back into the InsertImage, placed at the caret block
  // and offset.
  EXPECT_EQ(decoded(encode(*action(root, "place-image"), {{"content hash", *hash}})),
            WordProcessorAction(act::InsertImage{p1, 5, bytes, std::nullopt, std::nullopt}));
}

// The size is checked before the blob is read: a file one byte over the image limit is refused as too
// large, one at the limit is read (and, its bytes not matching its name, found missing).
TEST_F(Surface, PlaceImageChecksTheSizeBeforeReading) {
  view.caret_block = p1;
  Resource root = tree();
  // The blob file is written straight into the store's directory, so its bytes need not match its
  // name.
  const auto& dir = testing::test_store().dir();
  std::filesystem::create_directories(dir);
  struct Case {
    uint64_t size;
    std::string message;
  };
  // 67,108,864 is 64 × 1024 × 1024. One byte more is refused for its size. Exactly that size is
  // read, and then reported missing.
  const Case cases[] = {
      {67'108'865, "is larger than the 64 MiB an image may hold"},
      {67'108'864, "is not available on this machine"},
  };
  for (const auto& c : cases) {
    std::string hash(64, 'b');
    { std::ofstream(dir / hash, std::ios::binary | std::ios::trunc); }
    std::filesystem::resize_file(dir / hash, c.size);  // sparse: nothing written
    auto refused = encode(*action(root, "place-image"), {{"content hash", hash}});
    // The file is removed before the assertions, so a failing case cannot leave it behind for the
    // next case.
    std::filesystem::remove(dir / hash);
    ASSERT_FALSE(refused) << c.size;
    EXPECT_EQ(refused.error().message(), "content `" + hash + "` " + c.message) << c.size;
  }
}

TEST_F(Surface, EditsGoThroughTheDoorToTheExecutor) {
  // The real registry is used, so the encoded edit is carried out on the document.
  actions::ActionRegistry registry;
  ASSERT_TRUE(register_actions(registry, testing::test_store()));
  view.caret_block = h1;
  std::vector<Resource> trees = {tree()};
  // survey lists every resource-action pair in the trees. The heading's section offers
  // align-center because the caret is in that heading.
  auto descriptors = actions::door::survey(trees);
  auto it = std::find_if(descriptors.begin(), descriptors.end(), [&](const auto& d) {
    return d.resource_id == "word-processor.section:" + h1 && d.action_id == "align-center";
  });
  ASSERT_NE(it, descriptors.end());
  actions::LocalTransport transport;
  auto out =
      actions::door::invoke_json(d.doc(), trees, *it, nlohmann::json::object(), {}, registry, transport);
  ASSERT_TRUE(out) << out.error().display();
  // The executor applied the edit, setting the heading's align attribute.
  EXPECT_EQ(d.block(h1).attr_str("align"), "center");
  // A stale target is refused by the executor and changes nothing.
  view.caret_block = "gone";
  trees = {tree()};
  descriptors = actions::door::survey(trees);
  auto table = std::find_if(descriptors.begin(), descriptors.end(), [](const auto& d) {
    return d.resource_id == "word-processor.document" && d.action_id == "insert-table";
  });
  ASSERT_NE(table, descriptors.end());
  size_t pending = d.doc().pending_ops();
  auto stale =
      actions::door::invoke_json(d.doc(), trees, *table, nlohmann::json::object(), {}, registry, transport);
  ASSERT_FALSE(stale);
  EXPECT_NE(stale.error().display().find(kActionRefused), std::string::npos) << stale.error().display();
  // The refusal is reported as the Refused kind, not as a fault.
  EXPECT_EQ(stale.error().kind(), actions::DoorError::Kind::Refused) << "a refusal, not a fault";
  // No operation was queued, so the refused edit left the document unchanged.
  EXPECT_EQ(d.doc().pending_ops(), pending);
}

TEST_F(Surface, PayloadReachesTheExecutorInDeclaredFieldOrder) {
  std::vector<std::string> seen;
  actions::ActionRegistry registry;
  // The registered executor records each payload as JSON text and reports done, so the test sees
  // exactly what reached the executor.
  ASSERT_TRUE(registry.add(
      std::string(kActionType),
      [&](crdt::Document&, const actions::ExecutionRequest& request) -> Result<actions::ExecutorAnswer> {
        seen.push_back(request.payload.dump());
        return actions::ExecutorAnswer::done();
      }));
  view.caret_block = p1;
  view.selected_spans = {{p1, 0, 5}};
  std::vector<Resource> trees = {tree()};
  auto descriptors = actions::door::survey(trees);
  auto invoke = [&](std::string_view action_id, nlohmann::json args) {
    auto it = std::find_if(descriptors.begin(), descriptors.end(), [&](const auto& d) {
      return d.resource_id == "word-processor.document" && d.action_id == action_id;
    });
    ASSERT_NE(it, descriptors.end()) << action_id;
    actions::LocalTransport transport;
    auto out = actions::door::invoke_json(d.doc(), trees, *it, args, {}, registry, transport);
    ASSERT_TRUE(out) << out.error().display();
  };
  invoke("insert-table", nlohmann::json::object());
  // "#top" is a bookmark target, one of the forms set-hyperlink accepts.
  invoke("set-hyperlink", {{"target", "#top"}});
  ASSERT_EQ(seen.size(), 2u);
  // The keys appear in the order the action's fields are declared (after, rows, cols), not sorted.
  EXPECT_EQ(seen[0], R"({"InsertTable":{"after":")" + p1 + R"(","rows":2,"cols":2}})");
  EXPECT_EQ(seen[1], R"({"SetMark":{"region":"Body","spans":[{"block":")" + p1 +
                         R"(","start":0,"end":5}],"name":"link","value":{"Str":"#top"},"also_clear":[]}})");
}

TEST(DenotesContent, OnlyADocumentWithTextOrImages) {
  // Whitespace-only body text, header text and a bare document all count as no content. An image
  // counts as content even without text.
  crdt::Document blank;
  EXPECT_FALSE(denotes_content(blank));
  TestDoc d;
  d.add("paragraph", " \n ");
  EXPECT_FALSE(denotes_content(d.doc()));
  d.add("paragraph", "Head", Region::Header);
  EXPECT_FALSE(denotes_content(d.doc()));
  d.add("image", "");
  EXPECT_TRUE(denotes_content(d.doc()));
}

TEST(DenotesContent, ASnapshotDenotesWhatItsDocumentDenotes) {
  struct Case {
    const char* kind;
    const char* text;
    Region region;
    bool denotes;
  };
  // Each case builds a document with one block. The snapshot and the live document must give the
  // same answer.
  for (const Case c : {Case{"paragraph", " \n ", Region::Body, false}, Case{"paragraph", "Head", Region::Header, false},
                       Case{"paragraph", "x", Region::Body, true}, Case{"image", "", Region::Body, true}}) {
    TestDoc d;
    d.add(c.kind, c.text, c.region);
    EXPECT_EQ(denotes_content(d.snap()), c.denotes) << c.kind << " " << c.text;
    EXPECT_EQ(denotes_content(d.doc()), c.denotes) << c.kind << " " << c.text;
  }
}

// Every resource in the tree, depth first, with its label and its actions' ids.
void describe(const Resource& r, std::vector<std::string>& out) {
  out.push_back(fmt::format("{} [{}] {}", r.id, r.label, fmt::join(action_ids(r), ",")));
  for (const auto& c : r.children) describe(c, out);
}

// A tree built from a snapshot the caller holds is the one a fresh read of the document builds.
TEST_F(Surface, ATreeFromAHeldSnapshotIsTheTreeOfAFreshRead) {
  // Comments, changes, styles, images, tables and every view field are set, so most kinds of
  // resource appear in both trees.
  d.comment(p1, 0, 5, "Ana", "check this");
  d.insertion(p2, 0, "new ", "Ana");
  d.style("custom", {{"bold", true}, {"name", "My style"}});
  d.add("image", "");
  d.table(2, 2);
  view.caret_block = p2;
  view.search_hits = {{p1, 0, 5}};
  view.selection = ViewState::Selection{p1, p1, 0, 5, Region::Body};
  view.selected_spans = {{p1, 0, 5}};
  const auto snap = d.snap();
  std::vector<std::string> fresh, held;
  describe(resource_tree(d.doc(), view, testing::test_store()), fresh);
  describe(resource_tree(d.doc(), snap, view, testing::test_store()), held);
  // Requiring more than 10 entries keeps two trivially small trees from passing the equality
  // check.
  EXPECT_GT(fresh.size(), 10u);
  EXPECT_EQ(held, fresh);
}

TEST(EditContext, NamesTheDocumentAndTheIds) {
  // An edit's context always names the word-processor app and the document resource. The facets
  // are the ids the edit touches.
  auto ctx = edit_context(act::ReplaceSelection{Region::Body, "b1", 0, "b2", 1, ""});
  EXPECT_EQ(ctx.action_label, "word-processor.edit");
  ASSERT_TRUE(ctx.app);
  EXPECT_EQ(ctx.app->id, "word-processor");
  EXPECT_EQ(ctx.app->label, "Word Processor");
  ASSERT_TRUE(ctx.resource);
  EXPECT_EQ(*ctx.resource,
            (actions::ActionResource{"word-processor.document", "word_processor.document", "Document"}));
  ASSERT_EQ(ctx.facets.size(), 2u);
  // A selection that spans blocks gives one block facet per end, start block first.
  EXPECT_EQ(ctx.facets[0], (actions::ActionFacet{"block", "b1"}));
  EXPECT_EQ(ctx.facets[1], (actions::ActionFacet{"block", "b2"}));
  auto review = edit_context(act::AcceptChanges{"c9"});
  ASSERT_EQ(review.facets.size(), 1u);
  EXPECT_EQ(review.facets[0], (actions::ActionFacet{"change", "c9"}));
  auto style = edit_context(act::DeleteStyle{"custom", {"b1", "b2"}});
  // DeleteStyle lists its blocks first and then the style.
  EXPECT_THAT(style.facets,
              ElementsAre(actions::ActionFacet{"block", "b1"}, actions::ActionFacet{"block", "b2"},
                          actions::ActionFacet{"style", "custom"}));
}

}  // namespace
}  // namespace pelto::word_processor
