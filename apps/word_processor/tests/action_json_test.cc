// The JSON form of word-processor actions: one sample per variant round-trips, the tagging is the
// external form, optional fields read absent and null alike, and malformed payloads are refused
// with a message naming the field.
#include <gtest/gtest.h>

#include "apps/word_processor/action.h"

namespace pelto::word_processor {
namespace {

using nlohmann::json;

// Builds one sample per variant, in the same order as the variants are indexed. The round-trip
// test needs sample i to be the variant with index i, so a new variant needs its sample at its
// matching place. The samples also cover non-ASCII text, negative crop and placement numbers, a
// float attribute, nested table edits, and optional fields both set and empty.
std::vector<WordProcessorAction> one_of_each() {
  return {
      act::SpliceText{Region::Header, "b1", 1, 2, "héllo"},
      act::ReplaceSelection{Region::Body, "b1", 0, "b2", 3, "x"},
      act::SetMark{Region::Body, {{"b1", 0, 2}}, "bold", MarkValue::Bool(true), {"italic"}},
      act::SetParagraphStyle{Region::Footer, {"b1"}, "heading", 2, std::nullopt},
      act::ApplyNamedStyle{Region::Body, {"b1", "b2"}, "quote", "quote", std::nullopt, true},
      act::SetBlockAttr{Region::Body, {"b1"}, "indent", AttrValue::Float(1.5)},
      act::SetPageMargins{72.0, 72.5, 4.0, 10000.0},
      act::SetStyleProperty{"custom", "color", AttrValue::Str("#00ff00")},
      act::DeleteStyle{"custom", {"b3"}},
      act::SetImageCrop{"img", 250, 0, 9000, -1},
      act::SetImageSize{"img", 640, 480},
      act::SetImagePlacement{"img", "page", "none", -5, 6, 0},
      act::InsertTable{"b1", 2, 3},
      act::EditTable{"t1", TableEdit{table_edit::DeleteColumn{1}}},
      act::InsertImage{"b1", 2, {0, 127, 255}, 10, std::nullopt},
      act::InsertPageBreak{Region::Body, "b1", 0},
      act::SplitBlock{Region::Header, "b1", 1, "list_item", false},
      act::InsertField{Region::Footer, "f1", 0, "page-number"},
      act::GenerateToc{{{"h1", 1, "Intro", 7}, {"h2", 3, "Deep", std::nullopt}}},
      act::PasteFragment{Region::Body,
                         "b1",
                         1,
                         "b1",
                         1,
                         {{"paragraph", "ab", {{0, 1, "link", MarkValue::Str("#top")}}, 2, true, "center"},
                          {"list_item", "", {}, std::nullopt, std::nullopt, std::nullopt}},
                         true},
      act::InsertParagraph{"b1", "new"},
      act::RemoveBlocks{{"b1", "b2"}},
      act::ReplaceBody{"# Title\n\ntext"},
      act::AcceptChanges{std::nullopt},
      act::RejectChanges{"c1"},
      act::ResolveComment{"k1"},
      act::AddComment{"b1", 0, 3, "Ana", "2026-01-01", "Looks good"},
      act::ReplyToComment{"k1", "Ben", "2026-01-02", "Thanks"},
  };
}

// For each variant this checks three things. Its index matches its place in variant_names().
// to_json gives an object with exactly one key, the variant's own name. Parsing the dumped text
// gives back an equal action.
TEST(ActionJson, EveryVariantRoundTripsUnderItsOwnName) {
  auto samples = one_of_each();
  auto names = variant_names();
  // 28 is the number of samples and of names. Both are asserted before the loop, so a new variant
  // without a sample stops here instead of indexing names past its end.
  ASSERT_EQ(samples.size(), 28u);
  ASSERT_EQ(names.size(), 28u);
  for (size_t i = 0; i < samples.size(); ++i) {
    SCOPED_TRACE(names[i]);
    EXPECT_EQ(samples[i].index(), i);
    EXPECT_EQ(variant_name(samples[i]), names[i]);
    auto j = to_json(samples[i]);
    ASSERT_TRUE(j.is_object());
    ASSERT_EQ(j.size(), 1u);
    EXPECT_EQ(j.begin().key(), names[i]);
    // The round trip goes through the dumped text, not the json value, so both the writer and the
    // text parser are exercised.
    auto back = action_from_json_text(j.dump());
    ASSERT_TRUE(back) << back.error().display();
    EXPECT_EQ(*back, samples[i]);
  }
}

// Pins the exact text of the payload. The region is written as its enumerator name, spans as
// objects, the mark value tagged as {"Bool":true}, and an empty also_clear as [] rather than left
// out.
TEST(ActionJson, BoldMarkHasTheExternallyTaggedShape) {
  auto j = to_json(act::SetMark{Region::Body, {{"b1", 0, 4}}, "bold", MarkValue::Bool(true), {}});
  EXPECT_EQ(j.dump(),
            R"({"SetMark":{"region":"Body","spans":[{"block":"b1","start":0,"end":4}],"name":"bold",)"
            R"("value":{"Bool":true},"also_clear":[]}})");
}

// A table edit without fields is written as a bare string ("Delete"), while one with fields is an
// object with one key. A region is the bare enumerator name, here "Footer".
TEST(ActionJson, FieldlessVariantsAreBareNames) {
  auto j = to_json(act::EditTable{"t1", TableEdit{table_edit::Delete{}}});
  EXPECT_EQ(j.dump(), R"({"EditTable":{"table":"t1","edit":"Delete"}})");
  EXPECT_EQ(to_json(act::InsertPageBreak{Region::Footer, "b", 0})["InsertPageBreak"]["region"], "Footer");
  EXPECT_EQ(to_json(act::EditTable{"t", TableEdit{table_edit::InsertRow{2}}}).dump(),
            R"({"EditTable":{"table":"t","edit":{"InsertRow":{"at":2}}}})");
}

TEST(ActionJson, AbsentAndNullOptionalsBothMeanNone) {
  // Both forms must parse to the same empty id: the key left out, and the key present as null.
  for (const char* text : {R"({"AcceptChanges":{}})", R"({"AcceptChanges":{"id":null}})"}) {
    auto a = action_from_json_text(text);
    ASSERT_TRUE(a) << a.error().display();
    EXPECT_EQ(std::get<act::AcceptChanges>(*a).id, std::nullopt) << text;
  }
  // A SetMark without "value" parses with an empty value, which is how clearing a mark is
  // expressed.
  auto clear = action_from_json_text(
      R"({"SetMark":{"region":"Body","spans":[{"block":"b","start":0,"end":1}],"name":"link","also_clear":[]}})");
  ASSERT_TRUE(clear) << clear.error().display();
  EXPECT_EQ(std::get<act::SetMark>(*clear).value, std::nullopt);
  // An unknown key inside a variant's fields is ignored, not refused.
  auto extra = action_from_json_text(R"({"ResolveComment":{"id":"k","note":"ignored"}})");
  ASSERT_TRUE(extra);
}

// Each case pairs a payload with text its error must contain. Offsets must be unsigned integers,
// so -1 and 1.5 fail. Region names are case-sensitive. A width at the largest 64-bit unsigned
// value is refused, as is a byte of 256. A float that is a string is refused, and so are an
// unknown tag, fields given to a fieldless edit, and an unknown edit name.
TEST(ActionJson, MalformedPayloadsAreRefusedWithTheField) {
  struct Case {
    const char* json;
    const char* mentions;
  };
  const Case cases[] = {
      {R"(not json)", "not valid JSON"},
      {R"({"Nope":{}})", "unknown variant \"Nope\""},
      {R"("SpliceText")", "needs its fields"},
      {R"({"ResolveComment":{"id":"a"},"AddComment":{}})", "one key"},
      {R"({"SpliceText":{"region":"Body","block":"b","at":0,"ins":""}})", "SpliceText.del: missing"},
      {R"({"SpliceText":{"region":"Body","block":"b","at":-1,"del":0,"ins":""}})", "SpliceText.at"},
      {R"({"SpliceText":{"region":"Body","block":"b","at":1.5,"del":0,"ins":""}})", "SpliceText.at"},
      {R"({"SpliceText":{"region":"body","block":"b","at":0,"del":0,"ins":""}})", "SpliceText.region"},
      {R"({"SetImageSize":{"block":"i","width":18446744073709551615,"height":1}})", "SetImageSize.width"},
      {R"({"InsertImage":{"block":"b","at":0,"bytes":[1,256]}})", "InsertImage.bytes"},
      {R"({"SetBlockAttr":{"region":"Body","blocks":[],"key":"k","value":{"Float":"x"}}})", "Float"},
      {R"({"SetBlockAttr":{"region":"Body","blocks":[],"key":"k","value":{"Double":1}}})", "unknown variant"},
      {R"({"EditTable":{"table":"t","edit":{"Delete":{"x":1}}}})", "has no fields"},
      {R"({"EditTable":{"table":"t","edit":"Explode"}})", "unknown variant \"Explode\""},
  };
  // ASSERT_FALSE stops at the first payload that parses. The message is matched as a substring, so
  // wording may grow around the named field.
  for (const auto& c : cases) {
    auto a = action_from_json_text(c.json);
    ASSERT_FALSE(a) << c.json;
    EXPECT_NE(a.error().display().find(c.mentions), std::string::npos)
        << c.json << " -> " << a.error().display();
  }
}

// Float fields take JSON integers (72 reads as 72.0), and signed fields take negatives (x of
// -100000).
TEST(ActionJson, FloatFieldsTakeIntegersAndSignedFieldsTakeNegatives) {
  auto m = action_from_json_text(R"({"SetPageMargins":{"top":72,"right":72.5,"bottom":4,"left":10000}})");
  ASSERT_TRUE(m) << m.error().display();
  EXPECT_EQ(std::get<act::SetPageMargins>(*m).top, 72.0);
  auto p = action_from_json_text(
      R"({"SetImagePlacement":{"block":"i","anchor":"page","wrap":"none","x":-100000,"y":0,"page":0}})");
  ASSERT_TRUE(p) << p.error().display();
  EXPECT_EQ(std::get<act::SetImagePlacement>(*p).x, -100000);
}

}  // namespace
}  // namespace pelto::word_processor
