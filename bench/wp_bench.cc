// The word processor on a large document (1,000 paragraphs, 20 tables, 50 comments, 100 revisions):
// its resource tree built and surveyed, and the largest edits the safe limits accept, each applied
// once to a fork of the document. Prints one JSON object of figures as its last line.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "apps/word_processor/executor.h"
#include "apps/word_processor/limits.h"
#include "apps/word_processor/surface.h"
#include "interfaces/actions/door.h"
#include "interfaces/docmodel/mutate.h"
#include "interfaces/docmodel/schema.h"

namespace {

using namespace pelto;

// Unwraps a Result or ends the benchmark. On error it prints "wp-bench: <what>: <message>" to
// stderr and exits with status 1, so every later step can assume the step before it succeeded. On
// success the value is moved out of the result.
template <class T>
T must(Result<T> r, const char* what) {
  if (!r) {
    fmt::print(stderr, "wp-bench: {}: {}\n", what, r.error().display());
    std::exit(1);
  }
  return std::move(*r);
}
// The Result<void> form makes the same check but has no value to return.
void must(Result<void> r, const char* what) {
  if (!r) {
    fmt::print(stderr, "wp-bench: {}: {}\n", what, r.error().display());
    std::exit(1);
  }
}

// Builds the measured document. It has 1000 body blocks, 20 tables of nine cells and 50 anchored
// comments, and it commits every tenth block. The blocks come first so the comments can anchor on
// paragraph ids gathered along the way.
crdt::Document build() {
  auto doc = must(model::new_document(crdt::ActorId::from_string("wp-bench")), "new document");
  auto m = must(model::open(doc), "open");
  auto ids = model::seeded_id_gen(doc);
  model::DocMut mut(doc, m, ids);
  // Starts empty for the first block, then names the block just inserted. Each insertion is
  // anchored on its predecessor, which chains the blocks in loop order.
  std::optional<std::string> last;
  std::vector<std::string> paragraphs;
  int revision = 0;
  // Pre-increments, so the first commit is "edit 1" with time_ms 1, and `revision` always equals
  // the number of commits made.
  auto commit = [&] { doc.commit({.message = fmt::format("edit {}", ++revision), .time_ms = revision}); };
  for (int i = 0; i < 1000; ++i) {
    // i % 50 == 0 picks i = 0, 50, …, 950, which gives 20 headings and 980 paragraphs.
    std::string_view kind = i % 50 == 0 ? model::block_kind::heading : model::block_kind::paragraph;
    std::string id = must(mut.insert_block(last, kind), "insert block");
    must(mut.splice_text(id, 0, 0, fmt::format("Paragraph {} with some ordinary words in it.", i)), "text");
    paragraphs.push_back(id);
    last = id;
    // True for i = 49, 99, …, 999, so 20 tables follow the paragraphs that end each run of fifty.
    if (i % 50 == 49) {
      // A 3 x 3 table after every fiftieth paragraph.
      std::string table = ids.mint();
      for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) {
          std::string cell = must(mut.insert_block(last, model::block_kind::cell), "cell");
          must(mut.set_attr_in(model::Region::Body, cell, model::attr::table, table), "table");
          must(mut.set_attr_in(model::Region::Body, cell, model::attr::row, int64_t{r}), "row");
          must(mut.set_attr_in(model::Region::Body, cell, model::attr::col, int64_t{c}), "col");
          // Advances `last` past each cell, so the next paragraph comes after the whole table.
          last = cell;
        }
    }
    // Fires at i = 9, 19, …, 999, which makes 100 commits inside this loop.
    if (i % 10 == 9) commit();
  }
  for (int i = 0; i < 50; ++i) {
    std::string c = must(mut.insert_comment(fmt::format("Reviewer {}", i), "2026-01-01"), "comment");
    std::string b =
        must(mut.insert_comment_block(c, std::nullopt, model::block_kind::paragraph), "comment block");
    must(mut.splice_comment_text(c, b, 0, 0, "Please look at this sentence again."), "comment text");
    // Comment i anchors on characters 0 to 9 of paragraph 20·i. For i = 49 that is paragraph 980,
    // which stays inside the 1000 collected ids.
    must(mut.add_comment_mark(paragraphs[static_cast<size_t>(i) * 20], 0, 9, c), "anchor");
  }
  while (revision < 100) {
    must(mut.splice_text(paragraphs[static_cast<size_t>(revision)], 0, 0, "x"), "edit");
    commit();
  }
  return doc;
}

// Edits at the safe limits: spans, clip blocks and table sides at their maximum. The marked and
// pasted-into blocks are added to the document first; every edit starts from that same document.
struct WorstCase {
  // Printed as the edit's label, and used as the "<name>_ms" key in the final JSON line.
  const char* name;
  word_processor::WordProcessorAction action;
};

// Adds the blocks the worst-case edits need to `doc`, then commits them. It returns actions that
// name those blocks, so it must run on the document that main later forks.
std::vector<WorstCase> worst_cases(crdt::Document& doc) {
  using namespace word_processor;
  auto m = must(model::open(doc), "open");
  auto ids = model::seeded_id_gen(doc);
  model::DocMut mut(doc, m, ids);
  // Holds 2·kMaxSpans characters, so the widest span built below, [2i, 2i+2) for i = kMaxSpans −
  // 1, ends exactly at the text's end.
  const std::string text(2 * kMaxSpans, 'a');
  std::string body = must(mut.insert_block(std::nullopt, model::block_kind::paragraph), "body block");
  must(mut.splice_text(body, 0, 0, text), "body text");
  std::string header = must(
      mut.insert_block_in(model::Region::Header, std::nullopt, model::block_kind::paragraph), "header block");
  must(mut.splice_text_in(model::Region::Header, header, 0, 0, text), "header text");
  // A block already marked in as many runs as a SetMark may name.
  std::string marked = must(mut.insert_block(body, model::block_kind::paragraph), "marked block");
  must(mut.splice_text(marked, 0, 0, text), "marked text");
  std::vector<std::pair<size_t, size_t>> runs;
  // Marks kMaxSpans one-character runs (0–1, 2–3, …) with an unmarked character between each pair.
  // The marked block then holds as many separate italic runs as a SetMark may name.
  for (size_t i = 0; i < kMaxSpans; ++i) runs.emplace_back(2 * i, 2 * i + 1);
  must(mut.restyle_spans_in(model::Region::Body, marked, runs, {}, "italic", crdt::Scalar(true)),
       "marked runs");
  // Commits the setup as one change with time_ms 1000.
  doc.commit({.message = "worst cases", .time_ms = 1000});

  std::vector<Span> spans, marked_spans;
  for (uint64_t i = 0; i < kMaxSpans; ++i) {
    spans.push_back(Span{body, 2 * i, 2 * i + 1});
    // Each marked span covers two characters: one italic character and the gap after it. Clearing
    // or re-marking therefore crosses a run boundary in every span.
    marked_spans.push_back(Span{marked, 2 * i, 2 * i + 2});
  }
  ClipBlock clip;
  clip.kind = model::block_kind::paragraph;
  clip.text = "clip";
  clip.marks = {{0, 2, "bold", MarkValue::Bool(true)}};
  // Makes kMaxClipBlocks copies of a one-block clip "clip" with bold on characters 0 to 2.
  std::vector<ClipBlock> clips(kMaxClipBlocks, clip);
  auto paste = [&](model::Region region, const std::string& block) {
    return act::PasteFragment{region, block, 5, block, 5, clips, false};
  };
  return {
      {"set_mark_spans", act::SetMark{model::Region::Body, spans, "bold", MarkValue::Bool(true), {"italic"}}},
      {"clear_mark_spans", act::SetMark{model::Region::Body, marked_spans, "italic", std::nullopt, {}}},
      {"remark_marked_spans",
       act::SetMark{model::Region::Body, marked_spans, "bold", MarkValue::Bool(true), {"italic"}}},
      {"paste_clips_body", paste(model::Region::Body, body)},
      {"paste_clips_header", paste(model::Region::Header, header)},
      {"insert_table", act::InsertTable{body, kMaxTableSide, kMaxTableSide}},
  };
}

}  // namespace

int main() {
  // The directory name includes the process id, so concurrent runs do not share a store. It is
  // removed at the end.
  blobstore::Store store("/tmp/pelto-wp-bench-" + std::to_string(::getpid()));
  crdt::Document doc = build();
  word_processor::ViewState view;
  view.caret_block = "none";
  std::vector<double> ms;
  size_t descriptors = 0, resources = 0;
  // Runs 15 times and sorts the times. After sorting, ms[7] is the median and ms.front() the best.
  // The descriptor and resource counts come from the last run.
  for (int run = 0; run < 15; ++run) {
    auto start = std::chrono::steady_clock::now();
    actions::Resource root = word_processor::resource_tree(doc, view, store);
    descriptors = actions::door::survey(root).size();
    auto end = std::chrono::steady_clock::now();
    ms.push_back(std::chrono::duration<double, std::milli>(end - start).count());
    resources = root.children.size();
  }
  std::sort(ms.begin(), ms.end());
  fmt::print(
      "resource tree of 1000 paragraphs, 20 tables, 50 comments, 100 revisions: median {:.2f} ms, "
      "best {:.2f} ms ({} descriptors, {} top-level resources)\n",
      ms[ms.size() / 2], ms.front(), descriptors, resources);
  std::string edits;
  for (auto& [name, action] : worst_cases(doc)) {
    // Each edit gets a fresh fork, so every edit starts from the same document. The fork happens
    // before the clock starts and is not timed.
    crdt::Document copy = doc.fork();
    auto start = std::chrono::steady_clock::now();
    auto done = word_processor::apply(copy, action, store);
    auto end = std::chrono::steady_clock::now();
    // Checked after the clock stops, so an error exit costs no measured time.
    must(std::move(done), name);
    double edit_ms = std::chrono::duration<double, std::milli>(end - start).count();
    fmt::print("{}: {:.1f} ms ({} operations)\n", name, edit_ms, copy.pending_ops());
    // Builds ", \"name_ms\": x" fragments that the final JSON line splices in after "descriptors".
    edits += fmt::format(", \"{}_ms\": {:.3f}", name, edit_ms);
  }
  // Doubled braces are fmt's escape for literal { and }.
  fmt::print("{{\"tree_ms\": {:.3f}, \"tree_best_ms\": {:.3f}, \"descriptors\": {}{}}}\n", ms[ms.size() / 2],
             ms.front(), descriptors, edits);
  // The error_code overload reports a failed removal instead of throwing, and that report is
  // ignored.
  std::error_code ignored;
  std::filesystem::remove_all(store.dir(), ignored);
  return 0;
}
