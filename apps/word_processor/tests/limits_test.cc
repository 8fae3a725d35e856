// The safe limits, at and past each boundary, against a real document.
#include "apps/word_processor/limits.h"

#include <gtest/gtest.h>

#include "apps/word_processor/tests/fixture.h"

namespace pelto::word_processor {

// Refusals print as their rule in words.
void PrintTo(Rule rule, std::ostream* os) { *os << rule_text(rule); }

namespace {

using testing::TestDoc;

std::string repeat(std::string_view piece, size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (size_t i = 0; i < n; ++i) out += piece;
  return out;
}

TEST(TextRules, LimitCountsCharactersNotBytes) {
  EXPECT_TRUE(within_text_limit(repeat("é", 1'000'000)));
  EXPECT_FALSE(within_text_limit(repeat("é", 1'000'001)));
  EXPECT_TRUE(within_text_limit(repeat("a", 1'000'000)));
  EXPECT_FALSE(within_text_limit(repeat("a", 1'000'001)));
  EXPECT_TRUE(within_text_limit(repeat("𝄞", 1'000'000)));  // four bytes each
  EXPECT_FALSE(within_text_limit("\xff"));                 // not UTF-8: the engine could not store it
}

TEST(TextRules, Identifiers) {
  const std::pair<std::string, bool> cases[] = {
      {"bold", true},
      {"Heading-1_x", true},
      {std::string(128, 'a'), true},
      {std::string(129, 'a'), false},
      {"", false},
      {"two words", false},
      {"dot.ted", false},
      {"é", false},
      {"a:b", false},
  };
  for (const auto& [name, ok] : cases) EXPECT_EQ(is_identifier(name), ok) << name;
}

TEST(TextRules, HyperlinkTargets) {
  const std::pair<std::string, bool> cases[] = {
      {"https://example.org", true},
      {"https://example.org/a?b=c#d", true},
      {"HTTPS://example.org", true},
      {"mailto:ana@example.org", true},
      {"#intro", true},
      {"#" + std::string(127, 'a'), true},
      {"#" + std::string(128, 'a'), false},
      {"#", false},
      {"# intro", false},
      {"#in tro", false},
      {"http://example.org", false},
      {"https:///path", false},
      {"https:example.org", false},
      {"https://ana@example.org", false},
      {"https://ana:secret@example.org", false},
      {"mailto:ana", false},
      {"javascript:alert(1)", false},
      {"ftp://example.org", false},
      {" https://example.org", false},
      {"https://example.org ", false},
      {"", false},
      {"https://example.org/" + std::string(2028, 'a'), true},  // 2048 characters
      {"https://example.org/" + std::string(2029, 'a'), false},
      {"https://exa mple.org", false},
  };
  for (const auto& [target, ok] : cases) EXPECT_EQ(is_hyperlink_target(target), ok) << target;
}

TEST(TextRules, AuthorRule) {
  EXPECT_TRUE(passes_author_rule("Ana", ""));
  EXPECT_TRUE(passes_author_rule("  Ana  ", std::string(128, '1')));
  EXPECT_FALSE(passes_author_rule("   ", "2026"));
  EXPECT_FALSE(passes_author_rule("", "2026"));
  EXPECT_TRUE(passes_author_rule(repeat("é", 256), ""));
  EXPECT_FALSE(passes_author_rule(repeat("é", 257), ""));
  EXPECT_FALSE(passes_author_rule("Ana", std::string(129, '1')));
}

// A document with a little of everything the rules look at.
class SafeLimits : public ::testing::Test {
 protected:
  SafeLimits() {
    p1 = d.add("paragraph", "hello");
    p2 = d.add("paragraph", "wörld");  // five characters, six bytes
    h1 = d.add("heading", "Intro");
    img = d.add("image", "");
    table = d.table(2, 2);
    hd = d.add("paragraph", "Head", Region::Header);
    comment = d.comment(p1, 0, 2, "Ana", "note");
    change = d.insertion(p2, 0, "new ");
    d.style("custom", {{"bold", true}});
    d.attr(p1, "style", std::string("custom"));
    d.commit();
  }
  // Nothing when the action is accepted, else the rule that refused it.
  std::optional<Rule> refusal(const WordProcessorAction& a) {
    auto r = check_safe_limits(d.snap(), d.doc(), d.model(), a);
    if (r) return std::nullopt;
    return r.error().rule;
  }
  static constexpr std::optional<Rule> kAccepted = std::nullopt;
  static std::optional<Rule> refused(Rule rule) { return rule; }
  struct Case {
    std::string name;
    WordProcessorAction action;
    std::optional<Rule> outcome;
  };
  void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(refusal(c.action), c.outcome) << c.name;
  }

  TestDoc d;
  std::string p1, p2, h1, img, table, hd, comment, change;
};

TEST_F(SafeLimits, TextEdits) {
  size_t p2_len = 9;  // "new wörld" after the tracked insertion
  run({
      {"append at the end", act::SpliceText{Region::Body, p1, 5, 0, "!"}, kAccepted},
      {"delete all", act::SpliceText{Region::Body, p1, 0, 5, ""}, kAccepted},
      {"delete one too many", act::SpliceText{Region::Body, p1, 1, 5, ""}, refused(Rule::SplicePastBlock)},
      {"at past the end", act::SpliceText{Region::Body, p1, 6, 0, ""}, refused(Rule::SplicePastBlock)},
      {"multi-byte length", act::SpliceText{Region::Body, p2, p2_len, 0, "x"}, kAccepted},
      {"multi-byte length + 1", act::SpliceText{Region::Body, p2, p2_len + 1, 0, "x"},
       refused(Rule::SplicePastBlock)},
      {"header block in header", act::SpliceText{Region::Header, hd, 4, 0, "!"}, kAccepted},
      {"header block in body", act::SpliceText{Region::Body, hd, 0, 0, "!"}, refused(Rule::BlockNotInRegion)},
      {"unknown block", act::SpliceText{Region::Body, "nope", 0, 0, ""}, refused(Rule::BlockNotInRegion)},
      {"text at limit", act::SpliceText{Region::Body, p1, 0, 0, repeat("é", 1'000'000)}, kAccepted},
      {"text past limit", act::SpliceText{Region::Body, p1, 0, 0, repeat("é", 1'000'001)},
       refused(Rule::TextLimit)},
      {"replace forward", act::ReplaceSelection{Region::Body, p1, 2, h1, 3, "x"}, kAccepted},
      {"replace backward blocks", act::ReplaceSelection{Region::Body, h1, 0, p1, 1, "x"},
       refused(Rule::RangeBackward)},
      {"replace same block reversed", act::ReplaceSelection{Region::Body, p1, 3, p1, 2, "x"},
       refused(Rule::RangeBackward)},
      {"replace same block empty", act::ReplaceSelection{Region::Body, p1, 2, p1, 2, ""}, kAccepted},
      {"replace end past block", act::ReplaceSelection{Region::Body, p1, 0, h1, 6, ""},
       refused(Rule::RangeOffsetPastBlock)},
      {"replace in wrong region", act::ReplaceSelection{Region::Header, p1, 0, p1, 1, ""},
       refused(Rule::RangeBlocksMissing)},
      {"paragraph after body block", act::InsertParagraph{h1, "x"}, kAccepted},
      {"paragraph after header block", act::InsertParagraph{hd, "x"}, refused(Rule::BlockNotInRegion)},
      {"paragraph text past limit", act::InsertParagraph{h1, repeat("a", 1'000'001)},
       refused(Rule::TextLimit)},
      {"remove body blocks", act::RemoveBlocks{{p1, h1}}, kAccepted},
      {"remove a header block", act::RemoveBlocks{{p1, hd}}, refused(Rule::BlockNotInRegion)},
      {"markdown at limit", act::ReplaceBody{repeat("é", 1'000'000)}, kAccepted},
      {"markdown past limit", act::ReplaceBody{repeat("é", 1'000'001)}, refused(Rule::TextLimit)},
  });
}

TEST_F(SafeLimits, MarksAndLinks) {
  auto spans = [&](size_t n) { return std::vector<Span>(n, Span{p1, 0, 1}); };
  auto link = [&](std::optional<MarkValue> v) {
    return act::SetMark{Region::Body, {{p1, 0, 5}}, "link", std::move(v), {}};
  };
  run({
      {"10000 spans", act::SetMark{Region::Body, spans(10'000), "bold", MarkValue::Bool(true), {}},
       kAccepted},
      {"10001 spans", act::SetMark{Region::Body, spans(10'001), "bold", MarkValue::Bool(true), {}},
       refused(Rule::SpanCount)},
      {"no spans", act::SetMark{Region::Body, {}, "bold", MarkValue::Bool(true), {}},
       refused(Rule::SpanCount)},
      {"empty span", act::SetMark{Region::Body, {{p1, 2, 2}}, "bold", std::nullopt, {}},
       refused(Rule::SpanRange)},
      {"span to the end", act::SetMark{Region::Body, {{p1, 0, 5}}, "bold", std::nullopt, {}}, kAccepted},
      {"span past the end", act::SetMark{Region::Body, {{p1, 0, 6}}, "bold", std::nullopt, {}},
       refused(Rule::SpanRange)},
      {"bad name", act::SetMark{Region::Body, {{p1, 0, 1}}, "bo ld", std::nullopt, {}},
       refused(Rule::MarkName)},
      {"bad also_clear", act::SetMark{Region::Body, {{p1, 0, 1}}, "bold", std::nullopt, {"ok", ""}},
       refused(Rule::ClearedMarkName)},
      {"header span", act::SetMark{Region::Header, {{hd, 0, 4}}, "italic", MarkValue::Bool(true), {}},
       kAccepted},
      {"Str value past limit",
       act::SetMark{Region::Body, {{p1, 0, 1}}, "note", MarkValue::Str(repeat("a", 1'000'001)), {}},
       refused(Rule::TextLimit)},
      {"link cleared", link(std::nullopt), kAccepted},
      {"link https", link(MarkValue::Str("https://example.org")), kAccepted},
      {"link mailto", link(MarkValue::Str("mailto:ana@example.org")), kAccepted},
      {"link bookmark", link(MarkValue::Str("#intro")), kAccepted},
      {"link http", link(MarkValue::Str("http://example.org")), refused(Rule::LinkTarget)},
      {"link without host", link(MarkValue::Str("https:///x")), refused(Rule::LinkTarget)},
      {"link with user", link(MarkValue::Str("https://ana@example.org")), refused(Rule::LinkTarget)},
      {"link mailto without at", link(MarkValue::Str("mailto:ana")), refused(Rule::LinkTarget)},
      {"link bookmark with blank", link(MarkValue::Str("# intro")), refused(Rule::LinkTarget)},
      {"link Bool", link(MarkValue::Bool(true)), refused(Rule::LinkTarget)},
      {"link Int", link(MarkValue::Int(1)), refused(Rule::LinkTarget)},
  });
}

TEST_F(SafeLimits, ParagraphsStylesAndAttributes) {
  auto attr = [&](std::string key, AttrValue v) { return act::SetBlockAttr{Region::Body, {p1}, key, v}; };
  auto prop = [&](std::string key, AttrValue v) { return act::SetStyleProperty{"custom", key, v}; };
  run({
      {"kind and level 9", act::SetParagraphStyle{Region::Body, {p1, p2}, "heading", 9, std::nullopt},
       kAccepted},
      {"level 10", act::SetParagraphStyle{Region::Body, {p1}, "heading", 10, std::nullopt},
       refused(Rule::Level)},
      {"level -1", act::SetParagraphStyle{Region::Body, {p1}, "heading", -1, std::nullopt},
       refused(Rule::Level)},
      {"kind not identifier", act::SetParagraphStyle{Region::Body, {p1}, "a b", std::nullopt, std::nullopt},
       refused(Rule::Kind)},
      {"block of other region", act::SetParagraphStyle{Region::Body, {hd}, "heading", 1, std::nullopt},
       refused(Rule::BlockNotInRegion)},
      {"named style 128 bytes",
       act::ApplyNamedStyle{
           Region::Body, {p1}, std::string(128, 'x'), std::nullopt, std::nullopt, std::nullopt},
       kAccepted},
      {"named style 129 bytes",
       act::ApplyNamedStyle{
           Region::Body, {p1}, std::string(129, 'x'), std::nullopt, std::nullopt, std::nullopt},
       refused(Rule::StyleLength)},
      {"named style empty",
       act::ApplyNamedStyle{Region::Body, {p1}, "", std::nullopt, std::nullopt, std::nullopt},
       refused(Rule::StyleLength)},
      {"named style bad kind",
       act::ApplyNamedStyle{Region::Body, {p1}, "quote", "no way", std::nullopt, std::nullopt},
       refused(Rule::Kind)},
      {"align center", attr("align", AttrValue::Str("center")), kAccepted},
      {"align middle", attr("align", AttrValue::Str("middle")), refused(Rule::AttrValue)},
      {"flip_h Bool", attr("flip_h", AttrValue::Bool(true)), kAccepted},
      {"flip_h Int", attr("flip_h", AttrValue::Int(1)), refused(Rule::ValueKind)},
      {"indent 10000", attr("indent", AttrValue::Float(10000.0)), kAccepted},
      {"indent Int", attr("indent", AttrValue::Int(3)), refused(Rule::ValueKind)},
      {"indent negative", attr("indent", AttrValue::Float(-0.5)), refused(Rule::AttrValue)},
      {"indent NaN", attr("indent", AttrValue::Float(std::nan(""))), refused(Rule::AttrValue)},
      {"line_spacing 0", attr("line_spacing", AttrValue::Float(0.0)), kAccepted},
      {"line_spacing 10000", attr("line_spacing", AttrValue::Float(10000.0)), kAccepted},
      {"line_spacing -0.01", attr("line_spacing", AttrValue::Float(-0.01)), refused(Rule::AttrValue)},
      {"line_spacing 10000.01", attr("line_spacing", AttrValue::Float(10000.01)), refused(Rule::AttrValue)},
      {"line_spacing infinite",
       attr("line_spacing", AttrValue::Float(std::numeric_limits<double>::infinity())),
       refused(Rule::AttrValue)},
      {"line_spacing Int", attr("line_spacing", AttrValue::Int(2)), refused(Rule::ValueKind)},
      {"first_line_indent -10000", attr("first_line_indent", AttrValue::Float(-10000.0)), kAccepted},
      {"first_line_indent -10000.5", attr("first_line_indent", AttrValue::Float(-10000.5)),
       refused(Rule::AttrValue)},
      {"tab_stops 4096", attr("tab_stops", AttrValue::Str(std::string(4096, '1'))), kAccepted},
      {"style 4097", attr("style", AttrValue::Str(std::string(4097, '1'))), refused(Rule::AttrValue)},
      {"width 100000", attr("width", AttrValue::Int(100'000)), kAccepted},
      {"height 0", attr("height", AttrValue::Int(0)), refused(Rule::AttrValue)},
      {"unknown key", attr("colour", AttrValue::Str("red")), refused(Rule::AttrKey)},
      {"margins 4 and 10000", act::SetPageMargins{4.0, 10000.0, 72.0, 72.5}, kAccepted},
      {"margin 3.99", act::SetPageMargins{3.99, 72, 72, 72}, refused(Rule::Margin)},
      {"margin infinite", act::SetPageMargins{72, 72, 72, std::numeric_limits<double>::infinity()},
       refused(Rule::Margin)},
      {"style size 6", prop("size", AttrValue::Float(6.0)), kAccepted},
      {"style size 200.5", prop("size", AttrValue::Float(200.5)), refused(Rule::StyleValue)},
      {"style color", prop("color", AttrValue::Str("#A0b1C2")), kAccepted},
      {"style color short", prop("color", AttrValue::Str("#A0b1C")), refused(Rule::StyleValue)},
      {"style color not hex", prop("color", AttrValue::Str("#A0b1CG")), refused(Rule::StyleValue)},
      {"style font mono", prop("font", AttrValue::Str("mono")), kAccepted},
      {"style font comic", prop("font", AttrValue::Str("comic")), refused(Rule::StyleValue)},
      {"style bold Bool", prop("bold", AttrValue::Bool(false)), kAccepted},
      {"style name 256", prop("name", AttrValue::Str(repeat("é", 256))), kAccepted},
      {"style name 257", prop("name", AttrValue::Str(repeat("é", 257))), refused(Rule::StyleValue)},
      {"style unknown key", prop("underline", AttrValue::Bool(true)), refused(Rule::StyleKey)},
      {"style id not identifier", act::SetStyleProperty{"my style", "bold", AttrValue::Bool(true)},
       refused(Rule::StyleName)},
      {"delete custom with its block", act::DeleteStyle{"custom", {p1}}, kAccepted},
      {"delete custom with another block", act::DeleteStyle{"custom", {p2}}, refused(Rule::FallbackBlock)},
      {"delete heading2", act::DeleteStyle{"heading2", {}}, refused(Rule::BuiltinStyle)},
      {"delete unknown", act::DeleteStyle{"nosuch", {}}, refused(Rule::NoSuchStyle)},
  });
}

TEST_F(SafeLimits, DeletedStyleTakesNoProperties) {
  {
    model::DocMut mut = d.mutation();
    ASSERT_TRUE(mut.tombstone_style("custom"));
  }
  EXPECT_EQ(refusal(act::SetStyleProperty{"custom", "bold", AttrValue::Bool(true)}),
            refused(Rule::StyleDeleted));
  EXPECT_EQ(refusal(act::SetStyleProperty{"fresh", "bold", AttrValue::Bool(true)}), kAccepted);
}

TEST_F(SafeLimits, ImagesTablesAndStructure) {
  auto crop = [&](int64_t l, int64_t t, int64_t r, int64_t b) { return act::SetImageCrop{img, l, t, r, b}; };
  auto place = [&](std::string anchor, std::string wrap, int64_t x, int64_t page, int64_t y = 0) {
    return act::SetImagePlacement{img, anchor, wrap, x, y, page};
  };
  auto edit = [&](TableEdit e) { return act::EditTable{table, e}; };
  auto toc = [&](std::vector<TocTarget> e) { return act::GenerateToc{std::move(e)}; };
  run({
      {"crop 4750 + 4750", crop(4750, 0, 4750, 0), kAccepted},
      {"crop 4751 + 4750", crop(4751, 0, 4750, 0), refused(Rule::CropTotal)},
      {"crop top+bottom 9501", crop(0, 9000, 0, 501), refused(Rule::CropTotal)},
      {"crop negative", crop(-1, 0, 0, 0), refused(Rule::CropInset)},
      {"crop a paragraph", act::SetImageCrop{p1, 0, 0, 0, 0}, refused(Rule::NotImage)},
      {"size 16", act::SetImageSize{img, 16, 100'000}, kAccepted},
      {"size 15", act::SetImageSize{img, 15, 100}, refused(Rule::ImageSize)},
      {"place page none", place("page", "none", -100'000, 10'000), kAccepted},
      {"place x past", place("page", "none", 100'001, 0), refused(Rule::Position)},
      {"place y at the top", place("page", "none", 0, 0, -100'000), kAccepted},
      {"place y at the bottom", place("page", "none", 0, 0, 100'000), kAccepted},
      {"place y past the top", place("page", "none", 0, 0, -100'001), refused(Rule::Position)},
      {"place y past the bottom", place("page", "none", 0, 0, 100'001), refused(Rule::Position)},
      {"place page past", place("inline", "both", 0, 10'001), refused(Rule::Page)},
      {"place unknown anchor", place("float", "none", 0, 0), refused(Rule::Anchor)},
      {"place unknown wrap", place("page", "around", 0, 0), refused(Rule::Wrap)},
      {"table 100 x 100", act::InsertTable{p1, 100, 100}, kAccepted},
      {"table 0 rows", act::InsertTable{p1, 0, 2}, refused(Rule::TableSize)},
      {"table 101 cols", act::InsertTable{p1, 2, 101}, refused(Rule::TableSize)},
      {"table after header block", act::InsertTable{hd, 2, 2}, refused(Rule::BlockNotInRegion)},
      {"insert row at end", edit({table_edit::InsertRow{2}}), kAccepted},
      {"insert row past end", edit({table_edit::InsertRow{3}}), refused(Rule::RowInsert)},
      {"insert column at end", edit({table_edit::InsertColumn{2}}), kAccepted},
      {"delete row 1", edit({table_edit::DeleteRow{1}}), kAccepted},
      {"delete row 2", edit({table_edit::DeleteRow{2}}), refused(Rule::NoSuchRow)},
      {"delete column 2", edit({table_edit::DeleteColumn{2}}), refused(Rule::NoSuchColumn)},
      {"delete table", edit({table_edit::Delete{}}), kAccepted},
      {"unknown table", act::EditTable{"t9", {table_edit::Delete{}}}, refused(Rule::NotFullGrid)},
      {"empty table id", act::EditTable{"", {table_edit::Delete{}}}, refused(Rule::TableId)},
      {"image at end", act::InsertImage{p1, 5, {1, 2, 3}, std::nullopt, 100'000}, kAccepted},
      {"image no bytes", act::InsertImage{p1, 0, {}, std::nullopt, std::nullopt}, refused(Rule::ImageBytes)},
      {"image past end", act::InsertImage{p1, 6, {1}, std::nullopt, std::nullopt},
       refused(Rule::OffsetPastBlock)},
      {"image width 0", act::InsertImage{p1, 0, {1}, 0, std::nullopt}, refused(Rule::ImageDimensions)},
      {"image height 1", act::InsertImage{p1, 0, {1}, std::nullopt, 1}, kAccepted},
      {"image height 0", act::InsertImage{p1, 0, {1}, std::nullopt, 0}, refused(Rule::ImageDimensions)},
      {"image height 100001", act::InsertImage{p1, 0, {1}, std::nullopt, 100'001},
       refused(Rule::ImageDimensions)},
      {"image width 100000", act::InsertImage{p1, 0, {1}, 100'000, std::nullopt}, kAccepted},
      {"image width 100001", act::InsertImage{p1, 0, {1}, 100'001, std::nullopt},
       refused(Rule::ImageDimensions)},
      {"page break", act::InsertPageBreak{Region::Header, hd, 4}, kAccepted},
      {"page break past end", act::InsertPageBreak{Region::Header, hd, 5}, refused(Rule::OffsetPastBlock)},
      {"split list_item", act::SplitBlock{Region::Body, p1, 2, "list_item", true}, kAccepted},
      {"split heading", act::SplitBlock{Region::Body, p1, 2, "heading", std::nullopt},
       refused(Rule::SplitKind)},
      {"field page-number", act::InsertField{Region::Footer, hd, 0, "page-number"},
       refused(Rule::BlockNotInRegion)},
      {"field in header", act::InsertField{Region::Header, hd, 0, "page-number"}, kAccepted},
      {"field date", act::InsertField{Region::Header, hd, 0, "date"}, refused(Rule::Field)},
      {"toc one entry", toc({{h1, 3, "Intro", 7}}), kAccepted},
      {"toc level 0", toc({{h1, 0, "Intro", std::nullopt}}), refused(Rule::TocLevel)},
      {"toc level 10", toc({{h1, 10, "Intro", std::nullopt}}), refused(Rule::TocLevel)},
      {"toc page 100001", toc({{h1, 1, "Intro", 100'001}}), refused(Rule::TocPage)},
      {"toc twice the heading", toc({{h1, 1, "A", std::nullopt}, {h1, 2, "B", std::nullopt}}),
       refused(Rule::TocDuplicate)},
      {"toc names a paragraph", toc({{p1, 1, "A", std::nullopt}}), refused(Rule::TocHeading)},
      {"toc empty", toc({}), refused(Rule::TocCount)},
  });
}

TEST_F(SafeLimits, FullGridIsRequired) {
  // A third row with a single cell: 5 cells, 3 x 2 places.
  std::string stray = d.add("cell", "");
  d.attr(stray, "table", table);
  d.attr(stray, "row", int64_t{2});
  d.attr(stray, "col", int64_t{0});
  EXPECT_EQ(refusal(act::EditTable{table, {table_edit::Delete{}}}), refused(Rule::NotFullGrid));
  std::string rest = d.add("cell", "");
  d.attr(rest, "table", table);
  d.attr(rest, "row", int64_t{2});
  d.attr(rest, "col", int64_t{1});
  EXPECT_EQ(refusal(act::EditTable{table, {table_edit::Delete{}}}), kAccepted);
}

TEST_F(SafeLimits, AFullGridIsCountedNotPlaced) {
  // Cells as (row, col); a missing coordinate is left unset.
  using Place = std::pair<std::optional<int64_t>, std::optional<int64_t>>;
  constexpr int64_t kHuge = int64_t{1} << 62;
  struct Grid {
    std::string name;
    std::vector<Place> cells;
    std::optional<Rule> outcome;
  };
  const Grid grids[] = {
      {"two cells share a place", {{0, 0}, {0, 0}, {1, 0}, {1, 1}}, kAccepted},
      {"a cell without a row", {{0, 0}, {0, 1}, {1, 0}, {std::nullopt, 1}}, kAccepted},
      {"one cell short", {{0, 0}, {0, 1}, {1, 1}}, refused(Rule::NotFullGrid)},
      {"one cell over", {{0, 0}, {0, 0}, {0, 1}, {1, 0}, {1, 1}}, refused(Rule::NotFullGrid)},
      {"no cell with a row", {{std::nullopt, 0}}, refused(Rule::NotFullGrid)},
      // (2^62 + 1) x 4 wraps to 4 in 64 bits: four cells must not pass for such a grid.
      {"rows x cols wraps to the count", {{kHuge, 0}, {0, 1}, {0, 2}, {0, 3}}, refused(Rule::NotFullGrid)},
  };
  int n = 0;
  for (const auto& g : grids) {
    std::string id = "grid" + std::to_string(++n);
    for (const auto& [row, col] : g.cells) {
      std::string cell = d.add("cell", "");
      d.attr(cell, "table", id);
      if (row) d.attr(cell, "row", *row);
      if (col) d.attr(cell, "col", *col);
    }
    EXPECT_EQ(refusal(act::EditTable{id, {table_edit::InsertColumn{0}}}), g.outcome) << g.name;
  }
}

TEST_F(SafeLimits, ImageOfSixtyFourMebibytes) {
  auto image = [&](size_t bytes) {
    return act::InsertImage{p1, 0, std::vector<uint8_t>(bytes, 7), std::nullopt, std::nullopt};
  };
  EXPECT_EQ(refusal(image(67'108'864)), kAccepted);
  EXPECT_EQ(refusal(image(67'108'865)), refused(Rule::ImageBytes));
}

TEST_F(SafeLimits, TenThousandContentsEntries) {
  std::vector<std::string> headings;
  {
    model::DocMut mut = d.mutation();
    std::optional<std::string> prev = h1;
    for (int i = 0; i < 10'001; ++i) {
      prev = TestDoc::must(mut.insert_block(*prev, "heading"));
      headings.push_back(*prev);
    }
  }
  auto toc = [&](size_t entries) {
    act::GenerateToc a;
    for (size_t i = 0; i < entries; ++i) a.entries.push_back({headings[i], 1, "Part", std::nullopt});
    return a;
  };
  EXPECT_EQ(refusal(toc(10'000)), kAccepted);
  EXPECT_EQ(refusal(toc(10'001)), refused(Rule::TocCount));
}

TEST_F(SafeLimits, InsertRowOnAHundredRowTableIsRefused) {
  std::string big = d.table(100, 1, "big");
  EXPECT_EQ(refusal(act::EditTable{big, {table_edit::InsertRow{0}}}), refused(Rule::RowInsert));
  EXPECT_EQ(refusal(act::EditTable{big, {table_edit::InsertColumn{1}}}), kAccepted);
  std::string ninety_nine = d.table(99, 1, "ninety-nine");
  EXPECT_EQ(refusal(act::EditTable{ninety_nine, {table_edit::InsertRow{99}}}), kAccepted);
}

TEST_F(SafeLimits, Paste) {
  auto clip = [](std::string kind, std::string text, std::vector<MarkSpan> marks = {}) {
    return ClipBlock{kind, text, marks, std::nullopt, std::nullopt, std::nullopt};
  };
  auto paste = [&](std::vector<ClipBlock> blocks) {
    return act::PasteFragment{Region::Body, p1, 1, p2, 2, std::move(blocks), false};
  };
  ClipBlock deep = clip("paragraph", "x");
  deep.level = 10;
  run({
      {"three clips", paste({clip("paragraph", "a"), clip("list_item", "b"), clip("heading", "")}),
       kAccepted},
      {"10000 clips", paste(std::vector<ClipBlock>(10'000, clip("paragraph", ""))), kAccepted},
      {"10001 clips", paste(std::vector<ClipBlock>(10'001, clip("paragraph", ""))), refused(Rule::ClipCount)},
      {"no clips", paste({}), refused(Rule::ClipCount)},
      {"clip kind", paste({clip("not ok", "a")}), refused(Rule::Kind)},
      {"clip level", paste({deep}), refused(Rule::Level)},
      {"clip text past limit", paste({clip("paragraph", repeat("a", 1'000'001))}), refused(Rule::TextLimit)},
      {"clip mark to end", paste({clip("paragraph", "ab", {{0, 2, "bold", MarkValue::Bool(true)}})}),
       kAccepted},
      {"clip mark past end", paste({clip("paragraph", "ab", {{0, 3, "bold", MarkValue::Bool(true)}})}),
       refused(Rule::ClipMarkRange)},
      {"clip mark empty", paste({clip("paragraph", "ab", {{1, 1, "bold", MarkValue::Bool(true)}})}),
       refused(Rule::ClipMarkRange)},
      {"clip mark name", paste({clip("paragraph", "ab", {{0, 1, "b d", MarkValue::Bool(true)}})}),
       refused(Rule::MarkName)},
      {"clip bookmark link", paste({clip("paragraph", "ab", {{0, 1, "link", MarkValue::Str("#top")}})}),
       kAccepted},
      // A pasted mark keeps the value it was copied with: only its text is held to the limit.
      {"clip http link",
       paste({clip("paragraph", "ab", {{0, 1, "link", MarkValue::Str("http://example.org")}})}), kAccepted},
      {"clip mark value at limit",
       paste({clip("paragraph", "ab", {{0, 1, "note", MarkValue::Str(repeat("é", 1'000'000))}})}), kAccepted},
      {"clip mark value past limit",
       paste({clip("paragraph", "ab", {{0, 1, "note", MarkValue::Str(repeat("é", 1'000'001))}})}),
       refused(Rule::TextLimit)},
      {"backward range", act::PasteFragment{Region::Body, p2, 0, p1, 0, {clip("paragraph", "a")}, false},
       refused(Rule::RangeBackward)},
  });
}

TEST_F(SafeLimits, Review) {
  run({
      {"accept all", act::AcceptChanges{std::nullopt}, kAccepted},
      {"accept one", act::AcceptChanges{change}, kAccepted},
      {"reject unknown", act::RejectChanges{"nope"}, refused(Rule::NoSuchChange)},
      {"resolve", act::ResolveComment{comment}, kAccepted},
      {"resolve empty id", act::ResolveComment{""}, refused(Rule::NoSuchComment)},
      {"resolve unknown", act::ResolveComment{"nope"}, refused(Rule::NoSuchComment)},
      {"comment", act::AddComment{p1, 0, 5, "Ana", "", "text"}, kAccepted},
      {"comment empty range", act::AddComment{p1, 2, 2, "Ana", "", "text"}, refused(Rule::CommentRange)},
      {"comment past end", act::AddComment{p1, 0, 6, "Ana", "", "text"}, refused(Rule::CommentRange)},
      {"comment blank author", act::AddComment{p1, 0, 1, "  ", "", "text"}, refused(Rule::AuthorRule)},
      {"comment date 129", act::AddComment{p1, 0, 1, "Ana", std::string(129, '1'), "text"},
       refused(Rule::AuthorRule)},
      {"comment text past limit", act::AddComment{p1, 0, 1, "Ana", "", repeat("a", 1'000'001)},
       refused(Rule::TextLimit)},
      {"comment on header block", act::AddComment{hd, 0, 1, "Ana", "", "text"},
       refused(Rule::BlockNotInRegion)},
      {"reply", act::ReplyToComment{comment, "Ben", "", "ok"}, kAccepted},
      {"reply unknown comment", act::ReplyToComment{"nope", "Ben", "", "ok"}, refused(Rule::NoSuchComment)},
      {"reply long author", act::ReplyToComment{comment, std::string(257, 'b'), "", "ok"},
       refused(Rule::AuthorRule)},
  });
}

}  // namespace
}  // namespace pelto::word_processor
