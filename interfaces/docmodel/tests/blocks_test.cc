// Blocks in the three regions, texts, attributes, marks, staging, styles, ids and tolerant reading.
#include <set>

#include <gtest/gtest.h>

#include "interfaces/docmodel/recycle.h"
#include "interfaces/docmodel/tests/fixture.h"

namespace pelto::model {
namespace {

using testing::Fresh;

TEST(Open, RefusesDocumentsWithoutTheSchema) {
  crdt::Document empty;
  auto r = open(empty);
  ASSERT_FALSE(r);
  // Opening a document with no root entry fails, and the message names the missing "folio" key in
  // quotes.
  EXPECT_NE(r.error().message().find("\"folio\""), std::string::npos) << r.error().message();

  crdt::Document wrong;
  // A root entry that holds a string instead of a map is refused too, and the message says so.
  ASSERT_TRUE(wrong.put(crdt::ObjId::root(), kRootKey, std::string("not a map")));
  auto w = open(wrong);
  ASSERT_FALSE(w);
  EXPECT_NE(w.error().message().find("not a map"), std::string::npos);
}

TEST(Open, NewDocumentHasEmptyRegionsAndTheBuiltinStyles) {
  Fresh f;
  auto s = f.snap();
  for (Region r : kRegions) EXPECT_TRUE(s.region(r).blocks.empty());
  std::vector<std::string> ids;
  for (const auto& st : s.styles) ids.push_back(st.id);
  // The builtin styles come back sorted by id.
  EXPECT_EQ(ids, (std::vector<std::string>{"body", "heading1", "heading2", "heading3", "list", "quote"}));
  EXPECT_EQ(s.style("heading1")->name(), "Heading 1");
  EXPECT_EQ(f.doc.actor(), crdt::ActorId::from_string("alice"));
  // create on a document that already holds the schema is refused, so a document gets one genesis
  // only.
  EXPECT_FALSE(create(f.doc)) << "a second genesis must be refused";
}

TEST(Blocks, EachRegionKeepsItsOwnOrderedBlocks) {
  Fresh f;
  for (Region r : kRegions) {
    // Order: a goes first; c goes after a; b also goes after a and so lands between a and c; zero
    // has no anchor and goes before all of them, giving zero, a, b, c.
    auto a = f.para(fmt::format("{} one", region_key(r)), std::nullopt, r);
    auto c = f.para(fmt::format("{} three", region_key(r)), a, r);
    auto b = f.para(fmt::format("{} two", region_key(r)), a, r);
    auto first = f.para(fmt::format("{} zero", region_key(r)), std::nullopt, r);
    EXPECT_EQ(blocks_in_order_in(f.doc, f.model, r), (std::vector<std::string>{first, a, b, c}));
  }
  auto s = f.snap();
  for (Region r : kRegions) {
    const auto& blocks = s.region(r).blocks;
    ASSERT_EQ(blocks.size(), 4u);
    EXPECT_EQ(blocks[2].text, fmt::format("{} two", region_key(r)));
    EXPECT_EQ(blocks[2].kind, "paragraph");
  }
  // A header edit lands in the header only.
  auto header_block = s.region(Region::Header).blocks[0].id;
  // Replaces the first six characters, the region's name, leaving " zero".
  ASSERT_TRUE(f.mut.splice_text_in(Region::Header, header_block, 0, 6, "HEADER"));
  EXPECT_EQ(materialize_region(f.doc, f.model, Region::Header).blocks[0].text, "HEADER zero");
  auto header_text = f.mut.region_text_obj(Region::Header, header_block);
  ASSERT_TRUE(header_text);
  EXPECT_EQ(f.doc.text(*header_text), "HEADER zero");
  // Accessors without a region argument look only in the body, so a header block is invisible to
  // them.
  EXPECT_FALSE(f.mut.text_obj(header_block)) << "the body has no such block";
  EXPECT_TRUE(region_obj(f.doc, f.model, Region::Header, header_block));
  EXPECT_FALSE(block_obj(f.doc, f.model, header_block));
  EXPECT_FALSE(f.mut.splice_text(header_block, 0, 0, "x")) << "a header block is not a body block";
  EXPECT_EQ(materialize_region(f.doc, f.model, Region::Body).blocks[0].text, "body zero");
}

TEST(Blocks, TombstonedBlocksDisappearFromEveryReader) {
  Fresh f;
  auto a = f.para("keep");
  auto b = f.para("gone", a);
  // A tombstoned block stays in the order list but every reader skips it.
  ASSERT_TRUE(f.mut.tombstone_block_in(Region::Body, b));
  EXPECT_EQ(blocks_in_order(f.doc, f.model), std::vector<std::string>{a});
  EXPECT_EQ(block_text(f.doc, f.model, b), std::nullopt);
  EXPECT_FALSE(block_obj(f.doc, f.model, b));
  EXPECT_FALSE(f.mut.splice_text(b, 0, 0, "x"));
  size_t before = f.doc.pending_ops();
  // A second tombstone on the same block records no operation.
  ASSERT_TRUE(f.mut.tombstone_block_in(Region::Body, b)) << "tombstoning twice is harmless";
  EXPECT_EQ(f.doc.pending_ops(), before);
  // Inserting after a tombstoned block still places the new block where it stood.
  auto c = f.para("after the gone one", b);
  EXPECT_EQ(blocks_in_order(f.doc, f.model), (std::vector<std::string>{a, c}));
}

TEST(Blocks, OffsetsCountCharactersAndBadWritesChangeNothing) {
  Fresh f;
  auto a = f.para("h\xC3\xA9llo w\xC3\xB6rld \xF0\x9F\x99\x82!");  // héllo wörld 🙂!
  // Offsets count characters, not bytes: "wörld" starts at character 6 and is five characters long
  // although it takes six bytes.
  ASSERT_TRUE(f.mut.splice_text(a, 6, 5, "W\xC3\x96RLD"));
  EXPECT_EQ(block_text(f.doc, f.model, a), "h\xC3\xA9llo W\xC3\x96RLD \xF0\x9F\x99\x82!");
  ASSERT_TRUE(f.mut.splice_text(a, 13, 1, "?"));  // the final "!" is character 13
  EXPECT_EQ(block_text(f.doc, f.model, a), "h\xC3\xA9llo W\xC3\x96RLD \xF0\x9F\x99\x82?");

  struct Bad {
    const char* what;
    Result<void> r;
  };
  size_t before = f.doc.pending_ops();
  // Every call is made while the vector is built, before the loop checks them; with 14 characters,
  // 15 is past the end, and deleting 5 from 10 would reach 15.
  for (auto& [what, r] : std::vector<Bad>{
           {"offset past the end", f.mut.splice_text(a, 15, 0, "x")},
           {"delete past the end", f.mut.splice_text(a, 10, 5, "")},
           {"unknown block", f.mut.splice_text("nope", 0, 0, "x")},
           {"mark past the end", f.mut.set_mark_in(Region::Body, a, 3, 99, "bold", true)},
           {"empty mark", f.mut.set_mark_in(Region::Body, a, 3, 3, "bold", true)},
           {"kind of unknown block", f.mut.set_kind("nope", "heading")},
           {"text that is not UTF-8", f.mut.splice_text(a, 0, 0, "\xFF\xFE")},
       }) {
    EXPECT_FALSE(r) << what;
  }
  EXPECT_FALSE(f.mut.insert_block(std::string_view("nope"), "paragraph"));
  // Neither the failed calls nor the unknown anchor for insert_block left any operation behind.
  EXPECT_EQ(f.doc.pending_ops(), before);
}

TEST(Blocks, KindsAndAttributesAreWrittenOnlyWhenTheyDiffer) {
  Fresh f;
  auto a = f.para("title");
  // Writes that set the value a block already has are skipped, so pending_ops stays the same.
  ASSERT_TRUE(f.mut.set_kind(a, "heading"));
  ASSERT_TRUE(f.mut.set_attr_in(Region::Body, a, "level", int64_t{2}));
  ASSERT_TRUE(f.mut.set_attr_in(Region::Body, a, "align", std::string("center")));
  size_t before = f.doc.pending_ops();
  ASSERT_TRUE(f.mut.set_kind(a, "heading"));
  ASSERT_TRUE(f.mut.set_attr_in(Region::Body, a, "level", int64_t{2}));
  EXPECT_EQ(f.doc.pending_ops(), before);

  const auto s = f.snap();
  const auto& b = s.body().blocks[0];
  EXPECT_EQ(b.kind, "heading");
  EXPECT_EQ(b.attr_int("level"), 2);
  // An integer attribute also reads as a float, but a string reader on it gives nothing.
  EXPECT_EQ(b.attr_f64("level"), 2.0);
  EXPECT_EQ(b.attr_str("align"), "center");
  EXPECT_EQ(b.attr_str("level"), std::nullopt) << "a mistyped attribute reads as nothing";
  EXPECT_EQ(b.attr_bool("missing"), std::nullopt);
}

TEST(Marks, SetReadAndRemove) {
  Fresh f;
  auto a = f.para("bold and linked");
  // Mark spans run from start up to but not including end: 0 to 4 covers "bold".
  ASSERT_TRUE(f.mut.set_mark_in(Region::Body, a, 0, 4, "bold", true));
  ASSERT_TRUE(f.mut.set_mark_in(Region::Body, a, 9, 15, "link", std::string("https://example.org")));
  size_t before = f.doc.pending_ops();
  // The range 1 to 3 lies inside the existing bold span, so no operation is written.
  ASSERT_TRUE(f.mut.set_mark_in(Region::Body, a, 1, 3, "bold", true)) << "already bold: nothing to write";
  EXPECT_EQ(f.doc.pending_ops(), before);

  auto marks = f.snap().body().blocks[0].marks;
  EXPECT_EQ(marks, (std::vector<MarkSpan>{{0, 4, "bold", MarkValue::Bool(true)},
                                          {9, 15, "link", MarkValue::Str("https://example.org")}}));
  // Removing 0 to 2 trims the bold span to 2 to 4.
  ASSERT_TRUE(f.mut.remove_mark(a, 0, 2, "bold"));
  ASSERT_TRUE(f.mut.remove_mark(a, 0, 15, "italic")) << "removing an absent mark is harmless";
  marks = f.snap().body().blocks[0].marks;
  EXPECT_EQ(marks.front(), (MarkSpan{2, 4, "bold", MarkValue::Bool(true)}));
}

TEST(Staging, StagedWritesWaitForFlushAndCoalesce) {
  Fresh f;
  auto a = f.para("abcdefgh");
  // With staging on, attribute and mark writes are held until flush_staged.
  f.ids.set_staging(true);
  size_t before = f.doc.pending_ops();
  ASSERT_TRUE(f.mut.stage_attr(a, "align", std::string("left")));
  // A later value for the same attribute replaces the staged one, and the touching bold spans 0–3
  // and 3–6 merge into one staged mark.
  ASSERT_TRUE(f.mut.stage_attr(a, "align", std::string("right")));
  ASSERT_TRUE(f.mut.stage_mark(Region::Body, a, 0, 3, "bold", true));
  ASSERT_TRUE(f.mut.stage_mark(Region::Body, a, 3, 6, "bold", true));
  // Bounds and the block id are checked at staging time, so the eight-character text rejects an
  // end of 60 at once.
  EXPECT_FALSE(f.mut.stage_mark(Region::Body, a, 6, 60, "bold", true)) << "checked when staged";
  EXPECT_FALSE(f.mut.stage_attr("nope", "align", std::string("left")));
  EXPECT_EQ(f.doc.pending_ops(), before) << "nothing is written before the flush";
  EXPECT_EQ(f.mut.staged_count(), 2u) << "one attribute, one coalesced mark";
  EXPECT_TRUE(f.snap().body().blocks[0].attrs.empty());

  // The flush writes the last attribute value and the single merged span.
  ASSERT_TRUE(f.mut.flush_staged());
  const auto b = f.snap().body().blocks[0];
  EXPECT_EQ(b.attr_str("align"), "right");
  EXPECT_EQ(b.marks, (std::vector<MarkSpan>{{0, 6, "bold", MarkValue::Bool(true)}}));

  f.ids.set_staging(false);
  ASSERT_TRUE(f.mut.stage_attr(a, "align", std::string("center")));
  EXPECT_EQ(f.snap().body().blocks[0].attr_str("align"), "center") << "without staging it writes at once";
}

TEST(Styles, TombstonesHideStylesButKeepTheirIds) {
  Fresh f;
  // set_style merges the given properties into the style, so the italic already on quote stays
  // when bold is added.
  ASSERT_TRUE(f.mut.set_style("note", Attrs{{"name", std::string("Note")}, {"italic", true}}));
  ASSERT_TRUE(f.mut.set_style("quote", Attrs{{"bold", true}}));
  EXPECT_EQ(std::get<bool>(f.snap().style("quote")->props.at("bold")), true);
  EXPECT_EQ(std::get<bool>(f.snap().style("quote")->props.at("italic")), true) << "other properties stay";

  // A tombstoned style disappears from snapshots but its id stays listed, so it cannot be brought
  // back by setting it again.
  ASSERT_TRUE(f.mut.tombstone_style("note"));
  EXPECT_EQ(f.snap().style("note"), nullptr);
  auto ids = style_ids(f.doc, f.model);
  EXPECT_TRUE(std::find(ids.begin(), ids.end(), "note") != ids.end());
  EXPECT_TRUE(style_is_tombstoned(f.doc, f.model, "note"));
  EXPECT_FALSE(style_is_tombstoned(f.doc, f.model, "quote"));
  EXPECT_FALSE(f.mut.set_style("note", Attrs{{"bold", true}})) << "a deleted style stays deleted";
  // Builtin styles cannot be tombstoned, nor can an id that never existed.
  for (auto builtin : kBuiltinStyles) EXPECT_FALSE(f.mut.tombstone_style(builtin)) << builtin;
  EXPECT_FALSE(f.mut.tombstone_style("never-was"));
}

TEST(Parts, FieldsNotesBookmarksAndMetadata) {
  Fresh f;
  auto a = f.para("Page  of the body");
  auto footer = f.para("Page ", std::nullopt, Region::Footer);
  // The footer text "Page " has five characters, so the field goes at its end and adds one
  // character.
  ASSERT_TRUE(f.mut.insert_page_number_field(Region::Footer, footer, 5));
  ASSERT_TRUE(f.mut.set_bookmark("intro", a, 4));
  ASSERT_TRUE(f.mut.set_bookmark("gone", a, 0));
  ASSERT_TRUE(f.mut.remove_bookmark("gone"));
  // A bookmark offset past the end of the block's text is refused.
  EXPECT_FALSE(f.mut.set_bookmark("far", a, 99));
  std::vector<std::string> pieces{"See", "the appendix"};
  auto note = f.mut.insert_note("1", pieces);
  ASSERT_TRUE(note);
  ASSERT_TRUE(f.mut.set_meta_str("title", "Report"));
  size_t before = f.doc.pending_ops();
  // Setting the same metadata value again writes nothing.
  ASSERT_TRUE(f.mut.set_meta_str("title", "Report"));
  EXPECT_EQ(f.doc.pending_ops(), before);

  auto s = f.snap();
  ASSERT_EQ(s.fields.size(), 1u);
  EXPECT_EQ(s.fields[0].region, Region::Footer);
  EXPECT_EQ(s.fields[0].offset, 5u);
  EXPECT_EQ(s.fields[0].kind, "page-number");
  EXPECT_EQ(s.region(Region::Footer).blocks[0].text, "Page \xEF\xBF\xBC");
  ASSERT_EQ(s.bookmarks.size(), 1u);
  EXPECT_EQ(s.bookmarks[0].name, "intro");
  EXPECT_EQ(s.bookmarks[0].offset, 4u);
  ASSERT_EQ(s.notes.size(), 1u);
  EXPECT_EQ(s.notes[0].marker, "1");
  EXPECT_EQ(s.notes[0].pieces, pieces);
  EXPECT_EQ(s.meta.at("title"), "Report");
}

TEST(Ids, UniqueAcrossActorsAndGeneratorsAndSafeInResourceIds) {
  Fresh alice("alice");
  // The fork shares the history but writes as another actor, so both generators mint in the same
  // document history without clashing.
  auto bob_doc = alice.doc.fork(crdt::ActorId::from_string("bob"));
  std::set<std::string> seen;
  auto gen_a1 = seeded_id_gen(alice.doc);
  auto gen_b = seeded_id_gen(bob_doc);
  for (int i = 0; i < 100; ++i) {
    EXPECT_TRUE(seen.insert(gen_a1.mint()).second);
    EXPECT_TRUE(seen.insert(gen_b.mint()).second);
  }
  // A generator seeded after a write never repeats an earlier one's ids.
  alice.para("a write");
  auto gen_a2 = seeded_id_gen(alice.doc);
  alice.doc.commit();
  auto gen_a3 = seeded_id_gen(alice.doc);
  IdGen fresh("616c696365");
  for (int i = 0; i < 100; ++i)
    for (auto* g : {&gen_a2, &gen_a3, &fresh}) EXPECT_TRUE(seen.insert(g->mint()).second);
  // No id holds ':', '#' or a space.
  for (const auto& id : seen) EXPECT_EQ(id.find_first_of(":# "), std::string::npos) << id;
}

TEST(Reading, MissingAndMistypedValuesAreTolerated) {
  Fresh f;
  auto good = f.para("good");
  auto odd = f.para("odd", good);
  // Write what a careless peer might: a number in the order list, an id without a block, a kind
  // that is not a text, a text held as a plain string, attributes that are not a map.
  auto& d = f.doc;
  const auto& body = *f.model.region(Region::Body);
  // The order list gets a number and an id with no block at its front.
  ASSERT_TRUE(d.insert(body.order, 0, int64_t{7}));
  ASSERT_TRUE(d.insert(body.order, 0, std::string("ghost")));
  auto bmap = *block_obj(d, f.model, odd);
  // The block's kind is set to a number and its attributes to a string.
  ASSERT_TRUE(d.put(bmap, key::kind, int64_t{3}));
  ASSERT_TRUE(d.put(bmap, key::attrs, std::string("nope")));
  auto plain = *d.put_object(body.blocks, "plain", crdt::ObjType::Map);
  ASSERT_TRUE(d.put(plain, key::text, std::string("plain string")));
  ASSERT_TRUE(d.insert(body.order, d.length(body.order), std::string("plain")));
  // A second entry for good goes at the end of the order list.
  ASSERT_TRUE(d.insert(body.order, d.length(body.order), std::string(good)));  // a duplicate

  auto s = f.snap();
  // The number, the id with no block and the duplicate are skipped, leaving good, odd and plain in
  // that order.
  ASSERT_EQ(s.body().blocks.size(), 3u);
  EXPECT_EQ(s.body().blocks[0].id, good);
  // A kind that is not a string reads as "paragraph", and attributes that are not a map read as
  // empty.
  EXPECT_EQ(s.body().blocks[1].kind, "paragraph");
  EXPECT_TRUE(s.body().blocks[1].attrs.empty());
  EXPECT_EQ(s.body().blocks[2].text, "plain string");
  EXPECT_EQ(block_text(d, f.model, "plain"), "plain string");
  // A writer upgrades the plain string to a text object, keeping its text.
  ASSERT_TRUE(f.mut.splice_text("plain", 12, 0, "!"));
  EXPECT_EQ(block_text(d, f.model, "plain"), "plain string!");
}

TEST(Reading, ARereadOverTheBlocksOfAnEarlierSnapshotKeepsNothingOfThem) {
  // Long texts, marks with a long value, attributes and a heading kind, then fewer blocks with
  // less: a plain string text, a block with no text at all, no marks, no attributes.
  Fresh rich;
  auto h = rich.para("a heading long enough to leave the string's own bytes");
  ASSERT_TRUE(rich.mut.set_kind(h, block_kind::heading));
  ASSERT_TRUE(rich.mut.set_attr_in(Region::Body, h, attr::level, int64_t{2}));
  ASSERT_TRUE(rich.mut.set_mark_in(Region::Body, h, 0, 9, mark::link,
                                   std::string("https://example.org/a/long/target")));
  ASSERT_TRUE(rich.mut.set_mark_in(Region::Body, h, 2, 9, mark::bold, true));
  auto second = rich.para("a second paragraph, also long and marked", h);
  ASSERT_TRUE(rich.mut.set_mark_in(Region::Body, second, 0, 5, mark::italic, true));
  rich.para("a third one that the second read has no place for", second);

  Fresh plain("bob");
  auto& d = plain.doc;
  const auto& body = *plain.model.region(Region::Body);
  auto map = *d.put_object(body.blocks, "plain", crdt::ObjType::Map);
  ASSERT_TRUE(d.put(map, key::text, std::string("plain string")));
  ASSERT_TRUE(d.insert(body.order, 0, std::string("plain")));
  // An empty text skips the splice in para, so this block has no text entry at all.
  auto bare = plain.para("", std::string_view("plain"));

  (void)detail::take_recycled_blocks(1 << 20);  // nothing kept from an earlier read of this thread
  const char* first_text = nullptr;
  {
    auto s = rich.snap();
    ASSERT_EQ(s.body().blocks.size(), 3u);
    ASSERT_EQ(s.body().blocks[0].marks.size(), 2u);
    ASSERT_EQ(s.body().blocks[0].attrs.size(), 1u);
    // The text is long enough to be held outside the string object, so its buffer address can be
    // recognised later.
    first_text = s.body().blocks[0].text.data();
  }
  auto s = plain.snap();
  const auto& blocks = s.body().blocks;
  ASSERT_EQ(blocks.size(), 2u);
  // The earlier snapshot's blocks were handed back when it went out of scope, and this read reuses
  // them, so the first text sits in the same buffer; every field must still be overwritten.
  ASSERT_EQ(blocks[0].text.data(), first_text) << "the read wrote over the blocks let go";
  EXPECT_EQ(blocks[0].id, "plain");
  EXPECT_EQ(blocks[0].kind, "paragraph");
  EXPECT_EQ(blocks[0].text, "plain string");
  EXPECT_TRUE(blocks[0].marks.empty());
  EXPECT_TRUE(blocks[0].attrs.empty());
  EXPECT_EQ(blocks[1].id, bare);
  EXPECT_EQ(blocks[1].text, "");
  EXPECT_TRUE(blocks[1].marks.empty());
  // And the earlier document reads as it did, over the later one's blocks or not.
  auto again = rich.snap();
  ASSERT_EQ(again.body().blocks.size(), 3u);
  EXPECT_EQ(again.body().blocks[0].kind, "heading");
  EXPECT_EQ(again.body().blocks[0].text, "a heading long enough to leave the string's own bytes");
  EXPECT_EQ(again.body().blocks[0].marks.size(), 2u);
  EXPECT_EQ(again.body().blocks[0].attr_int(attr::level), 2);
  EXPECT_EQ(again.body().blocks[1].marks.size(), 1u);
  EXPECT_EQ(again.body().blocks[2].text, "a third one that the second read has no place for");
}

TEST(Reading, WhatAThreadKeepsForItsNextReadIsBounded) {
  struct Case {
    size_t blocks, text_bytes;
    bool kept;
  };
  // The bound lies between 32768 and 32769 blocks and between 7 and 9 MiB of text; blocks over
  // either bound are left with the caller.
  const Case cases[] = {{32768, 0, true}, {32769, 0, false}, {1, 7 << 20, true}, {1, 9 << 20, false}};
  for (const auto& c : cases) {
    (void)detail::take_recycled_blocks(1 << 20);
    std::vector<Block> blocks(c.blocks);
    blocks[0].text.assign(c.text_bytes, 'x');
    detail::recycle_blocks(blocks);
    // recycle_blocks empties the caller's vector only when it keeps the blocks.
    EXPECT_EQ(blocks.empty(), c.kept) << c.blocks << " blocks, " << c.text_bytes << " bytes";
    EXPECT_EQ(detail::take_recycled_blocks(1 << 20).size(), c.kept ? c.blocks : 0u);
  }
  // Reserving room for 40000 blocks puts the vector over the block bound, so it is not kept
  // although it holds one block.
  std::vector<Block> roomy(1);
  roomy.reserve(40000);
  detail::recycle_blocks(roomy);
  EXPECT_FALSE(roomy.empty()) << "the room for 40,000 blocks counts, not the one block held";
}

TEST(Reading, WhatAThreadKeptWaitsForAReadItSuits) {
  (void)detail::take_recycled_blocks(1 << 20);
  std::vector<Block> blocks(1000);
  detail::recycle_blocks(blocks);
  ASSERT_TRUE(blocks.empty());
  // Room for 1,000 blocks suits a read of 468 or more, not of 467: that read allocates its own,
  // and the kept blocks stay for the next one.
  EXPECT_TRUE(detail::take_recycled_blocks(3).empty());
  EXPECT_TRUE(detail::take_recycled_blocks(467).empty());
  EXPECT_EQ(detail::take_recycled_blocks(468).size(), 1000u);
  // Once taken, the kept blocks are gone until something is recycled again.
  EXPECT_TRUE(detail::take_recycled_blocks(1 << 20).empty()) << "taken once";
}

}  // namespace
}  // namespace pelto::model
