// The safe limits, at and past each boundary, against a real document.
#include <gtest/gtest.h>

#include "apps/word_processor/limits.h"
#include "apps/word_processor/tests/fixture.h"

namespace pelto::word_processor {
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
  EXPECT_FALSE(within_text_limit("\xff"));                   // not UTF-8: the engine could not store it
}

TEST(TextRules, Identifiers) {
  const std::pair<std::string, bool> cases[] = {
      {"bold", true},        {"Heading-1_x", true}, {std::string(128, 'a'), true}, {std::string(129, 'a'), false},
      {"", false},           {"two words", false},  {"dot.ted", false},            {"é", false},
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
  bool accepted(const WordProcessorAction& a) {
    auto r = check_safe_limits(d.snap(), d.doc(), d.model(), a);
    return r.has_value();
  }
  struct Case {
    std::string name;
    WordProcessorAction action;
    bool ok;
  };
  void run(const std::vector<Case>& cases) {
    for (const auto& c : cases) EXPECT_EQ(accepted(c.action), c.ok) << c.name;
  }

  TestDoc d;
  std::string p1, p2, h1, img, table, hd, comment, change;
};

TEST_F(SafeLimits, TextEdits) {
  size_t p2_len = 9;  // "new wörld" after the tracked insertion
  run({
      {"append at the end", act::SpliceText{Region::Body, p1, 5, 0, "!"}, true},
      {"delete all", act::SpliceText{Region::Body, p1, 0, 5, ""}, true},
      {"delete one too many", act::SpliceText{Region::Body, p1, 1, 5, ""}, false},
      {"at past the end", act::SpliceText{Region::Body, p1, 6, 0, ""}, false},
      {"multi-byte length", act::SpliceText{Region::Body, p2, p2_len, 0, "x"}, true},
      {"multi-byte length + 1", act::SpliceText{Region::Body, p2, p2_len + 1, 0, "x"}, false},
      {"header block in header", act::SpliceText{Region::Header, hd, 4, 0, "!"}, true},
      {"header block in body", act::SpliceText{Region::Body, hd, 0, 0, "!"}, false},
      {"unknown block", act::SpliceText{Region::Body, "nope", 0, 0, ""}, false},
      {"text at limit", act::SpliceText{Region::Body, p1, 0, 0, repeat("é", 1'000'000)}, true},
      {"text past limit", act::SpliceText{Region::Body, p1, 0, 0, repeat("é", 1'000'001)}, false},
      {"replace forward", act::ReplaceSelection{Region::Body, p1, 2, h1, 3, "x"}, true},
      {"replace backward blocks", act::ReplaceSelection{Region::Body, h1, 0, p1, 1, "x"}, false},
      {"replace same block reversed", act::ReplaceSelection{Region::Body, p1, 3, p1, 2, "x"}, false},
      {"replace same block empty", act::ReplaceSelection{Region::Body, p1, 2, p1, 2, ""}, true},
      {"replace end past block", act::ReplaceSelection{Region::Body, p1, 0, h1, 6, ""}, false},
      {"replace in wrong region", act::ReplaceSelection{Region::Header, p1, 0, p1, 1, ""}, false},
      {"paragraph after body block", act::InsertParagraph{h1, "x"}, true},
      {"paragraph after header block", act::InsertParagraph{hd, "x"}, false},
      {"paragraph text past limit", act::InsertParagraph{h1, repeat("a", 1'000'001)}, false},
      {"remove body blocks", act::RemoveBlocks{{p1, h1}}, true},
      {"remove a header block", act::RemoveBlocks{{p1, hd}}, false},
      {"markdown at limit", act::ReplaceBody{repeat("é", 1'000'000)}, true},
      {"markdown past limit", act::ReplaceBody{repeat("é", 1'000'001)}, false},
  });
}

TEST_F(SafeLimits, MarksAndLinks) {
  auto spans = [&](size_t n) { return std::vector<Span>(n, Span{p1, 0, 1}); };
  auto link = [&](std::optional<MarkValue> v) {
    return act::SetMark{Region::Body, {{p1, 0, 5}}, "link", std::move(v), {}};
  };
  run({
      {"10000 spans", act::SetMark{Region::Body, spans(10'000), "bold", MarkValue::Bool(true), {}}, true},
      {"10001 spans", act::SetMark{Region::Body, spans(10'001), "bold", MarkValue::Bool(true), {}}, false},
      {"no spans", act::SetMark{Region::Body, {}, "bold", MarkValue::Bool(true), {}}, false},
      {"empty span", act::SetMark{Region::Body, {{p1, 2, 2}}, "bold", std::nullopt, {}}, false},
      {"span to the end", act::SetMark{Region::Body, {{p1, 0, 5}}, "bold", std::nullopt, {}}, true},
      {"span past the end", act::SetMark{Region::Body, {{p1, 0, 6}}, "bold", std::nullopt, {}}, false},
      {"bad name", act::SetMark{Region::Body, {{p1, 0, 1}}, "bo ld", std::nullopt, {}}, false},
      {"bad also_clear", act::SetMark{Region::Body, {{p1, 0, 1}}, "bold", std::nullopt, {"ok", ""}}, false},
      {"header span", act::SetMark{Region::Header, {{hd, 0, 4}}, "italic", MarkValue::Bool(true), {}}, true},
      {"Str value past limit",
       act::SetMark{Region::Body, {{p1, 0, 1}}, "note", MarkValue::Str(repeat("a", 1'000'001)), {}}, false},
      {"link cleared", link(std::nullopt), true},
      {"link https", link(MarkValue::Str("https://example.org")), true},
      {"link mailto", link(MarkValue::Str("mailto:ana@example.org")), true},
      {"link bookmark", link(MarkValue::Str("#intro")), true},
      {"link http", link(MarkValue::Str("http://example.org")), false},
      {"link without host", link(MarkValue::Str("https:///x")), false},
      {"link with user", link(MarkValue::Str("https://ana@example.org")), false},
      {"link mailto without at", link(MarkValue::Str("mailto:ana")), false},
      {"link bookmark with blank", link(MarkValue::Str("# intro")), false},
      {"link Bool", link(MarkValue::Bool(true)), false},
      {"link Int", link(MarkValue::Int(1)), false},
  });
}

TEST_F(SafeLimits, ParagraphsStylesAndAttributes) {
  auto attr = [&](std::string key, AttrValue v) { return act::SetBlockAttr{Region::Body, {p1}, key, v}; };
  auto prop = [&](std::string key, AttrValue v) { return act::SetStyleProperty{"custom", key, v}; };
  run({
      {"kind and level 9", act::SetParagraphStyle{Region::Body, {p1, p2}, "heading", 9, std::nullopt}, true},
      {"level 10", act::SetParagraphStyle{Region::Body, {p1}, "heading", 10, std::nullopt}, false},
      {"level -1", act::SetParagraphStyle{Region::Body, {p1}, "heading", -1, std::nullopt}, false},
      {"kind not identifier", act::SetParagraphStyle{Region::Body, {p1}, "a b", std::nullopt, std::nullopt}, false},
      {"block of other region", act::SetParagraphStyle{Region::Body, {hd}, "heading", 1, std::nullopt}, false},
      {"named style 128 bytes",
       act::ApplyNamedStyle{Region::Body, {p1}, std::string(128, 'x'), std::nullopt, std::nullopt, std::nullopt},
       true},
      {"named style 129 bytes",
       act::ApplyNamedStyle{Region::Body, {p1}, std::string(129, 'x'), std::nullopt, std::nullopt, std::nullopt},
       false},
      {"named style empty", act::ApplyNamedStyle{Region::Body, {p1}, "", std::nullopt, std::nullopt, std::nullopt},
       false},
      {"named style bad kind", act::ApplyNamedStyle{Region::Body, {p1}, "quote", "no way", std::nullopt, std::nullopt},
       false},
      {"align center", attr("align", AttrValue::Str("center")), true},
      {"align middle", attr("align", AttrValue::Str("middle")), false},
      {"flip_h Bool", attr("flip_h", AttrValue::Bool(true)), true},
      {"flip_h Int", attr("flip_h", AttrValue::Int(1)), false},
      {"indent 10000", attr("indent", AttrValue::Float(10000.0)), true},
      {"indent Int", attr("indent", AttrValue::Int(3)), false},
      {"indent negative", attr("indent", AttrValue::Float(-0.5)), false},
      {"indent NaN", attr("indent", AttrValue::Float(std::nan(""))), false},
      {"first_line_indent -10000", attr("first_line_indent", AttrValue::Float(-10000.0)), true},
      {"first_line_indent -10000.5", attr("first_line_indent", AttrValue::Float(-10000.5)), false},
      {"tab_stops 4096", attr("tab_stops", AttrValue::Str(std::string(4096, '1'))), true},
      {"style 4097", attr("style", AttrValue::Str(std::string(4097, '1'))), false},
      {"width 100000", attr("width", AttrValue::Int(100'000)), true},
      {"height 0", attr("height", AttrValue::Int(0)), false},
      {"unknown key", attr("colour", AttrValue::Str("red")), false},
      {"margins 4 and 10000", act::SetPageMargins{4.0, 10000.0, 72.0, 72.5}, true},
      {"margin 3.99", act::SetPageMargins{3.99, 72, 72, 72}, false},
      {"margin infinite", act::SetPageMargins{72, 72, 72, std::numeric_limits<double>::infinity()}, false},
      {"style size 6", prop("size", AttrValue::Float(6.0)), true},
      {"style size 200.5", prop("size", AttrValue::Float(200.5)), false},
      {"style color", prop("color", AttrValue::Str("#A0b1C2")), true},
      {"style color short", prop("color", AttrValue::Str("#A0b1C")), false},
      {"style color not hex", prop("color", AttrValue::Str("#A0b1CG")), false},
      {"style font mono", prop("font", AttrValue::Str("mono")), true},
      {"style font comic", prop("font", AttrValue::Str("comic")), false},
      {"style bold Bool", prop("bold", AttrValue::Bool(false)), true},
      {"style name 256", prop("name", AttrValue::Str(repeat("é", 256))), true},
      {"style name 257", prop("name", AttrValue::Str(repeat("é", 257))), false},
      {"style unknown key", prop("underline", AttrValue::Bool(true)), false},
      {"style id not identifier", act::SetStyleProperty{"my style", "bold", AttrValue::Bool(true)}, false},
      {"delete custom with its block", act::DeleteStyle{"custom", {p1}}, true},
      {"delete custom with another block", act::DeleteStyle{"custom", {p2}}, false},
      {"delete heading2", act::DeleteStyle{"heading2", {}}, false},
      {"delete unknown", act::DeleteStyle{"nosuch", {}}, false},
  });
}

TEST_F(SafeLimits, DeletedStyleTakesNoProperties) {
  {
    model::DocMut mut = d.mutation();
    ASSERT_TRUE(mut.tombstone_style("custom"));
  }
  EXPECT_FALSE(accepted(act::SetStyleProperty{"custom", "bold", AttrValue::Bool(true)}));
  EXPECT_TRUE(accepted(act::SetStyleProperty{"fresh", "bold", AttrValue::Bool(true)}));
}

TEST_F(SafeLimits, ImagesTablesAndStructure) {
  auto crop = [&](int64_t l, int64_t t, int64_t r, int64_t b) { return act::SetImageCrop{img, l, t, r, b}; };
  auto place = [&](std::string anchor, std::string wrap, int64_t x, int64_t page) {
    return act::SetImagePlacement{img, anchor, wrap, x, 0, page};
  };
  auto edit = [&](TableEdit e) { return act::EditTable{table, e}; };
  auto toc = [&](std::vector<TocTarget> e) { return act::GenerateToc{std::move(e)}; };
  run({
      {"crop 4750 + 4750", crop(4750, 0, 4750, 0), true},
      {"crop 4751 + 4750", crop(4751, 0, 4750, 0), false},
      {"crop top+bottom 9501", crop(0, 9000, 0, 501), false},
      {"crop negative", crop(-1, 0, 0, 0), false},
      {"crop a paragraph", act::SetImageCrop{p1, 0, 0, 0, 0}, false},
      {"size 16", act::SetImageSize{img, 16, 100'000}, true},
      {"size 15", act::SetImageSize{img, 15, 100}, false},
      {"place page none", place("page", "none", -100'000, 10'000), true},
      {"place x past", place("page", "none", 100'001, 0), false},
      {"place page past", place("inline", "both", 0, 10'001), false},
      {"place unknown anchor", place("float", "none", 0, 0), false},
      {"place unknown wrap", place("page", "around", 0, 0), false},
      {"table 100 x 100", act::InsertTable{p1, 100, 100}, true},
      {"table 0 rows", act::InsertTable{p1, 0, 2}, false},
      {"table 101 cols", act::InsertTable{p1, 2, 101}, false},
      {"table after header block", act::InsertTable{hd, 2, 2}, false},
      {"insert row at end", edit({table_edit::InsertRow{2}}), true},
      {"insert row past end", edit({table_edit::InsertRow{3}}), false},
      {"insert column at end", edit({table_edit::InsertColumn{2}}), true},
      {"delete row 1", edit({table_edit::DeleteRow{1}}), true},
      {"delete row 2", edit({table_edit::DeleteRow{2}}), false},
      {"delete column 2", edit({table_edit::DeleteColumn{2}}), false},
      {"delete table", edit({table_edit::Delete{}}), true},
      {"unknown table", act::EditTable{"t9", {table_edit::Delete{}}}, false},
      {"empty table id", act::EditTable{"", {table_edit::Delete{}}}, false},
      {"image at end", act::InsertImage{p1, 5, {1, 2, 3}, std::nullopt, 100'000}, true},
      {"image no bytes", act::InsertImage{p1, 0, {}, std::nullopt, std::nullopt}, false},
      {"image past end", act::InsertImage{p1, 6, {1}, std::nullopt, std::nullopt}, false},
      {"image width 0", act::InsertImage{p1, 0, {1}, 0, std::nullopt}, false},
      {"page break", act::InsertPageBreak{Region::Header, hd, 4}, true},
      {"page break past end", act::InsertPageBreak{Region::Header, hd, 5}, false},
      {"split list_item", act::SplitBlock{Region::Body, p1, 2, "list_item", true}, true},
      {"split heading", act::SplitBlock{Region::Body, p1, 2, "heading", std::nullopt}, false},
      {"field page-number", act::InsertField{Region::Footer, hd, 0, "page-number"}, false},
      {"field in header", act::InsertField{Region::Header, hd, 0, "page-number"}, true},
      {"field date", act::InsertField{Region::Header, hd, 0, "date"}, false},
      {"toc one entry", toc({{h1, 3, "Intro", 7}}), true},
      {"toc level 0", toc({{h1, 0, "Intro", std::nullopt}}), false},
      {"toc level 10", toc({{h1, 10, "Intro", std::nullopt}}), false},
      {"toc page 100001", toc({{h1, 1, "Intro", 100'001}}), false},
      {"toc twice the heading", toc({{h1, 1, "A", std::nullopt}, {h1, 2, "B", std::nullopt}}), false},
      {"toc names a paragraph", toc({{p1, 1, "A", std::nullopt}}), false},
      {"toc empty", toc({}), false},
  });
}

TEST_F(SafeLimits, FullGridIsRequired) {
  // A third row with a single cell: 5 cells, 3 x 2 places.
  std::string stray = d.add("cell", "");
  d.attr(stray, "table", table);
  d.attr(stray, "row", int64_t{2});
  d.attr(stray, "col", int64_t{0});
  EXPECT_FALSE(accepted(act::EditTable{table, {table_edit::Delete{}}}));
  std::string rest = d.add("cell", "");
  d.attr(rest, "table", table);
  d.attr(rest, "row", int64_t{2});
  d.attr(rest, "col", int64_t{1});
  EXPECT_TRUE(accepted(act::EditTable{table, {table_edit::Delete{}}}));
}

TEST_F(SafeLimits, InsertRowOnAHundredRowTableIsRefused) {
  std::string big = d.table(100, 1, "big");
  EXPECT_FALSE(accepted(act::EditTable{big, {table_edit::InsertRow{0}}}));
  EXPECT_TRUE(accepted(act::EditTable{big, {table_edit::InsertColumn{1}}}));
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
      {"three clips", paste({clip("paragraph", "a"), clip("list_item", "b"), clip("heading", "")}), true},
      {"10000 clips", paste(std::vector<ClipBlock>(10'000, clip("paragraph", ""))), true},
      {"10001 clips", paste(std::vector<ClipBlock>(10'001, clip("paragraph", ""))), false},
      {"no clips", paste({}), false},
      {"clip kind", paste({clip("not ok", "a")}), false},
      {"clip level", paste({deep}), false},
      {"clip text past limit", paste({clip("paragraph", repeat("a", 1'000'001))}), false},
      {"clip mark to end", paste({clip("paragraph", "ab", {{0, 2, "bold", MarkValue::Bool(true)}})}), true},
      {"clip mark past end", paste({clip("paragraph", "ab", {{0, 3, "bold", MarkValue::Bool(true)}})}), false},
      {"clip mark empty", paste({clip("paragraph", "ab", {{1, 1, "bold", MarkValue::Bool(true)}})}), false},
      {"clip mark name", paste({clip("paragraph", "ab", {{0, 1, "b d", MarkValue::Bool(true)}})}), false},
      {"clip safe link", paste({clip("paragraph", "ab", {{0, 1, "link", MarkValue::Str("#top")}})}), true},
      {"clip unsafe link",
       paste({clip("paragraph", "ab", {{0, 1, "link", MarkValue::Str("javascript:alert(1)")}})}), false},
      {"backward range", act::PasteFragment{Region::Body, p2, 0, p1, 0, {clip("paragraph", "a")}, false}, false},
  });
}

TEST_F(SafeLimits, Review) {
  run({
      {"accept all", act::AcceptChanges{std::nullopt}, true},
      {"accept one", act::AcceptChanges{change}, true},
      {"reject unknown", act::RejectChanges{"nope"}, false},
      {"resolve", act::ResolveComment{comment}, true},
      {"resolve empty id", act::ResolveComment{""}, false},
      {"resolve unknown", act::ResolveComment{"nope"}, false},
      {"comment", act::AddComment{p1, 0, 5, "Ana", "", "text"}, true},
      {"comment empty range", act::AddComment{p1, 2, 2, "Ana", "", "text"}, false},
      {"comment past end", act::AddComment{p1, 0, 6, "Ana", "", "text"}, false},
      {"comment blank author", act::AddComment{p1, 0, 1, "  ", "", "text"}, false},
      {"comment date 129", act::AddComment{p1, 0, 1, "Ana", std::string(129, '1'), "text"}, false},
      {"comment text past limit", act::AddComment{p1, 0, 1, "Ana", "", repeat("a", 1'000'001)}, false},
      {"comment on header block", act::AddComment{hd, 0, 1, "Ana", "", "text"}, false},
      {"reply", act::ReplyToComment{comment, "Ben", "", "ok"}, true},
      {"reply unknown comment", act::ReplyToComment{"nope", "Ben", "", "ok"}, false},
      {"reply long author", act::ReplyToComment{comment, std::string(257, 'b'), "", "ok"}, false},
  });
}

}  // namespace
}  // namespace pelto::word_processor
