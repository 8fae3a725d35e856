/*
 * Tests diff_texts and splice_text_diffed. diff_texts reduces two texts to one splice placed after
 * their shared prefix and before their shared suffix. Its position and removal count are counted
 * in characters, not bytes, and the inserted text is given as a byte range of the new text.
 * splice_text_diffed applies that single splice to a CRDT text object. The fixture-based tests
 * check that equal text writes nothing, that marks outside the change keep their place, that a
 * concurrent edit elsewhere survives a merge, and that invalid UTF-8 or a non-text target is
 * refused before anything is written.
 */
#include "interfaces/ui/text_diff.h"

#include <gtest/gtest.h>

namespace pelto::ui::doc {
namespace {

using crdt::Document;
using crdt::ObjId;
using crdt::ObjType;

// at and remove are in characters; inserted is the text that the splice's byte range picks out of
// after.
struct DiffCase {
  std::string before;
  std::string after;
  size_t at;
  size_t remove;
  std::string inserted;
};

TEST(TextDiffTest, OneSpliceBetweenSharedPrefixAndSuffixCountedInCharacters) {
  // The shared prefix is taken first, so "aaa" to "aa" removes the last "a" at 2 rather than the
  // first at 0. The UTF-8 cases check that a shared lead or trailing byte is never counted as a
  // shared character.
  const DiffCase cases[] = {
      {"", "", 0, 0, ""},
      {"same", "same", 4, 0, ""},
      {"", "new", 0, 0, "new"},
      {"old", "", 0, 3, ""},
      {"world", "hello world", 0, 0, "hello "},
      {"hello", "hello world", 5, 0, " world"},
      {"hello world", "world", 0, 6, ""},
      {"hello world", "hello", 5, 6, ""},
      {"the cat sat", "the dog sat", 4, 3, "dog"},
      {"aaa", "aa", 2, 1, ""},
      {"aa", "aaa", 2, 0, "a"},
      // Characters that share leading bytes: é is C3 A9, è is C3 A8.
      {"café au lait", "cafè au lait", 3, 1, "è"},
      // Characters that share trailing bytes: Ä is C3 84, Ą is C4 84.
      {"Äx", "Ąx", 0, 1, "Ą"},
      {"x😀y", "x😁y", 1, 1, "😁"},
      {"日本語のテキスト", "日本語テキスト", 3, 1, ""},
      {"ääää", "ääöää", 2, 0, "ö"},
      {"🎉 done", "done", 0, 2, ""},
      {"done", "done 🎉", 4, 0, " 🎉"},
  };
  for (const auto& c : cases) {
    TextSplice s = diff_texts(c.before, c.after);
    EXPECT_EQ(s.at, c.at) << c.before << " -> " << c.after;
    EXPECT_EQ(s.remove, c.remove) << c.before << " -> " << c.after;
    // insert_begin and insert_end are byte offsets into after, unlike at and remove.
    EXPECT_EQ(c.after.substr(s.insert_begin, s.insert_end - s.insert_begin), c.inserted)
        << c.before << " -> " << c.after;
  }
}

class SpliceTextDiffedTest : public ::testing::Test {
 protected:
  // Every test starts from a committed text "Grüße aus Köln", so pending_ops counts only what the
  // call under test wrote.
  SpliceTextDiffedTest() : doc(crdt::ActorId::from_string("alice")) {
    text = *doc.put_object(ObjId::root(), "text", ObjType::Text);
    EXPECT_TRUE(doc.splice_text(text, 0, 0, "Grüße aus Köln"));
    doc.commit();
  }
  Document doc;
  ObjId text;
};

TEST_F(SpliceTextDiffedTest, EqualTextWritesNothing) {
  ASSERT_TRUE(splice_text_diffed(doc, text, "Grüße aus Köln"));
  EXPECT_EQ(doc.pending_ops(), 0u);
  // With nothing pending, commit has no change to record and returns std::nullopt.
  EXPECT_EQ(doc.commit(), std::nullopt);
}

TEST_F(SpliceTextDiffedTest, EditsAtBothEndsAndInTheMiddle) {
  // Each step edits the start, the end or the middle, down to empty text and back, and each must
  // write some operation.
  const char* steps[] = {"» Grüße aus Köln",
                         "» Grüße aus Köln «",
                         "Grüße aus Köln «",
                         "Grüße aus Köln",
                         "Grüße aus Düsseldorf",
                         "Grüße",
                         "",
                         "neu"};
  for (const char* next : steps) {
    ASSERT_TRUE(splice_text_diffed(doc, text, next)) << next;
    EXPECT_GT(doc.pending_ops(), 0u) << next;
    EXPECT_EQ(doc.text(text), next);
    doc.commit();
  }
}

TEST_F(SpliceTextDiffedTest, MarksOutsideTheChangedStretchStay) {
  // Character offsets 10 to 14 cover "Köln".
  ASSERT_TRUE(doc.mark(text, 10, 14, "bold", true, crdt::Expand::None));  // "Köln"
  doc.commit();
  ASSERT_TRUE(splice_text_diffed(doc, text, "Liebe Grüße aus Köln"));
  auto marks = doc.marks(text);
  ASSERT_EQ(marks.size(), 1u);
  // Prepending "Liebe " (6 characters) moves the mark from 10..14 to 16..20, so it was shifted
  // rather than rewritten.
  EXPECT_EQ(marks[0].start, 16u);
  EXPECT_EQ(marks[0].end, 20u);
}

// A whole-text rewrite would wipe out what another replica typed meanwhile; one splice keeps it.
TEST_F(SpliceTextDiffedTest, ConcurrentEditElsewhereSurvivesTheMerge) {
  Document bob = doc.fork(crdt::ActorId::from_string("bob"));
  ASSERT_TRUE(bob.splice_text(text, 0, 0, "Viele "));
  bob.commit();
  // The shared prefix "Grüße aus " and suffix "n" leave a splice of "Köl" to "Bon", which does not
  // touch Bob's insert at 0.
  ASSERT_TRUE(splice_text_diffed(doc, text, "Grüße aus Bonn"));
  doc.commit();
  ASSERT_TRUE(doc.merge(bob));
  ASSERT_TRUE(bob.merge(doc));
  EXPECT_EQ(doc.text(text), "Viele Grüße aus Bonn");
  EXPECT_EQ(bob.text(text), "Viele Grüße aus Bonn");
}

TEST_F(SpliceTextDiffedTest, RefusesWithoutWritingWhenTargetOrTextIsBad) {
  // A truncated sequence, an encoded surrogate and an overlong form are all refused as invalid
  // UTF-8. The root map and a list are refused as targets that are not text.
  EXPECT_FALSE(splice_text_diffed(doc, text, "Grüße aus K\xC3"));
  EXPECT_FALSE(splice_text_diffed(doc, text, "\xED\xA0\x80 surrogate"));
  EXPECT_FALSE(splice_text_diffed(doc, text, "\xC0\xAF overlong"));
  EXPECT_FALSE(splice_text_diffed(doc, ObjId::root(), "x"));
  ObjId list = *doc.put_object(ObjId::root(), "list", ObjType::List);
  doc.commit();
  EXPECT_FALSE(splice_text_diffed(doc, list, "x"));
  // No refused call may leave operations behind or change the text.
  EXPECT_EQ(doc.pending_ops(), 0u);
  EXPECT_EQ(doc.text(text), "Grüße aus Köln");
}

}  // namespace
}  // namespace pelto::ui::doc
