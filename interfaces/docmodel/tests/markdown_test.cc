// Markdown import: every block construct and inline mark the codec knows.
#include "interfaces/docmodel/markdown.h"

#include <gtest/gtest.h>

#include "interfaces/docmodel/tests/fixture.h"

namespace pelto::model {
namespace {

// The line break after the first paragraph line is soft and becomes a space in the block text. The
// two trailing spaces after "soft break." make a hard break, which is expected as "\n".
constexpr std::string_view kSample = R"(# Title with *style*

A paragraph with **strong**, *emphasis*, `code` and a [link](https://example.org/x).
It goes on after a soft break.  
And after a hard one.

## Second level

- first bullet
- second bullet
  - nested bullet

1. one
2. two

> Quoted wisdom.

```cpp
int main() {}
```

---

Last paragraph.
)";

// The kind and plain text expected for one imported body block, in body order.
struct Want {
  const char* kind;
  const char* text;
};

// The body already holds a paragraph, so the test also shows that import adds blocks after it and
// leaves it in place.
TEST(Markdown, ImportsEveryConstruct) {
  testing::Fresh f;
  auto existing = f.para("kept before the import");
  auto n = FormatProvider::import(kSample, f.mut);
  ASSERT_TRUE(n) << n.error().display();
  auto s = f.snap();
  const auto& blocks = s.body().blocks;
  const std::vector<Want> want = {
      {"paragraph", "kept before the import"},
      {"heading", "Title with style"},
      {"paragraph",
       "A paragraph with strong, emphasis, code and a link. It goes on after a soft break.\nAnd after a hard "
       "one."},
      {"heading", "Second level"},
      {"list_item", "first bullet"},
      {"list_item", "second bullet"},
      {"list_item", "nested bullet"},
      {"list_item", "one"},
      {"list_item", "two"},
      {"quote", "Quoted wisdom."},
      {"code", "int main() {}"},
      {"rule", ""},
      {"paragraph", "Last paragraph."},
  };
  ASSERT_EQ(blocks.size(), want.size());
  // The count returned by import leaves out the block that was there before: 13 blocks are
  // expected and 12 are imported.
  EXPECT_EQ(*n, want.size() - 1);
  EXPECT_EQ(blocks[0].id, existing);
  for (size_t i = 0; i < want.size(); ++i) {
    EXPECT_EQ(blocks[i].kind, want[i].kind) << i;
    EXPECT_EQ(blocks[i].text, want[i].text) << i;
  }
  EXPECT_EQ(blocks[1].attr_int("level"), 1);
  EXPECT_EQ(blocks[3].attr_int("level"), 2);
  // Mark offsets count characters of the text with the Markdown syntax removed. "Title with " has
  // 11 characters, so "style" spans 11 to 16, with the end exclusive.
  EXPECT_EQ(blocks[1].marks, (std::vector<MarkSpan>{{11, 16, "italic", MarkValue::Bool(true)}}));
  // Traced through "A paragraph with strong, emphasis, code and a link": strong is 17 to 23,
  // emphasis 25 to 33, code 35 to 39 and link 46 to 50. The link mark holds its target as a string
  // value.
  EXPECT_EQ(blocks[2].marks,
            (std::vector<MarkSpan>{{17, 23, "bold", MarkValue::Bool(true)},
                                   {25, 33, "italic", MarkValue::Bool(true)},
                                   {35, 39, "code", MarkValue::Bool(true)},
                                   {46, 50, "link", MarkValue::Str("https://example.org/x")}}));
  // A bullet list leaves the "ordered" attribute absent rather than setting it to false. The
  // numbered items at index 7 set it to true.
  EXPECT_EQ(blocks[4].attr_bool("ordered"), std::nullopt);
  EXPECT_EQ(blocks[6].attr_int("level"), 1) << "nested list item";
  EXPECT_EQ(blocks[7].attr_bool("ordered"), true);
  // The fence's info word is kept as the code block's "info" attribute.
  EXPECT_EQ(blocks[10].attr_str("info"), "cpp");
}

// An empty input imports no blocks and adds no pending operations to the document.
TEST(Markdown, EmptyInputWritesNothingAndStagingIsFlushed) {
  testing::Fresh f;
  size_t before = f.doc.pending_ops();
  auto n = FormatProvider::import("", f.mut);
  ASSERT_TRUE(n);
  EXPECT_EQ(*n, 0u);
  EXPECT_EQ(f.doc.pending_ops(), before);

  // With staging on, the bold mark is still in the snapshot and nothing remains staged, so import
  // flushes what it staged before it returns.
  f.ids.set_staging(true);
  ASSERT_TRUE(FormatProvider::import("**all bold**", f.mut));
  EXPECT_EQ(f.mut.staged_count(), 0u);
  EXPECT_EQ(f.snap().body().blocks.at(0).marks,
            (std::vector<MarkSpan>{{0, 8, "bold", MarkValue::Bool(true)}}));
}

// Reserves the final size up front. A count of zero gives an empty string.
std::string repeat(std::string_view piece, size_t times) {
  std::string out;
  out.reserve(piece.size() * times);
  for (size_t i = 0; i < times; ++i) out += piece;
  return out;
}

// Nesting as deep as a text of a million characters allows imports without exhausting the stack;
// emphasis nested in emphasis of its own kind writes one mark, not one per level.
TEST(Markdown, DeepNestingImports) {
  struct Case {
    const char* name;
    std::string markdown;
    Want block;
    std::optional<int64_t> level;
    std::vector<MarkSpan> marks;
  };
  // For lists, 100'000 "- " markers give level 99'999, so the outermost level is 0. An even run of
  // asterisks pairs off into strong emphasis only and gives just a bold mark. An odd run leaves
  // one emphasis over and adds an italic mark.
  const std::vector<Case> cases = {
      {"quotes", repeat(">", 30'000) + " deep", {"quote", "deep"}, std::nullopt, {}},
      {"lists", repeat("- ", 100'000) + "item", {"list_item", "item"}, 99'999, {}},
      {"strong emphasis",
       repeat("*", 100'000) + "word" + repeat("*", 100'000),
       {"paragraph", "word"},
       std::nullopt,
       {{0, 4, "bold", MarkValue::Bool(true)}}},
      {"emphasis and strong emphasis",
       repeat("*", 100'001) + "word" + repeat("*", 100'001),
       {"paragraph", "word"},
       std::nullopt,
       {{0, 4, "bold", MarkValue::Bool(true)}, {0, 4, "italic", MarkValue::Bool(true)}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    testing::Fresh f;
    auto n = FormatProvider::import(c.markdown, f.mut);
    ASSERT_TRUE(n) << n.error().display();
    // However deep the nesting, each input yields exactly one block.
    EXPECT_EQ(*n, 1u);
    auto s = f.snap();
    ASSERT_EQ(s.body().blocks.size(), 1u);
    const auto& b = s.body().blocks[0];
    EXPECT_EQ(b.kind, c.block.kind);
    EXPECT_EQ(b.text, c.block.text);
    EXPECT_EQ(b.attr_int("level"), c.level);
    EXPECT_EQ(b.marks, c.marks);
  }
}

}  // namespace
}  // namespace pelto::model
