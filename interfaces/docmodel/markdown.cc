/*
 * Imports markdown into a document. cmark parses it, and Importer walks the tree with cmark's
 * iterator, turning headings, paragraphs, quotes, list items, code blocks, rules and HTML blocks
 * into blocks appended after the last existing one. Inline text builds up in in_ between a heading
 * or paragraph's enter and exit. open_ records where emphasis, links and images began, so
 * close_inline can write mark spans. Block kinds depend on the enclosing quote count and list
 * stack. Text is spliced as each block is emitted, while attributes and marks are staged and
 * flushed once after the walk.
 */
#include "interfaces/docmodel/markdown.h"

#include <cmark.h>
#include <memory>

#include "interfaces/base/utf8.h"

namespace pelto::model {

namespace {

// A null literal reads as an empty string.
std::string literal(cmark_node* node) {
  const char* s = cmark_node_get_literal(node);
  return s ? s : "";
}

struct Span {
  size_t start, end;
  std::string name;
  crdt::Scalar value;
};

struct Inline {
  std::string text;
  // chars grows by utf8::length of each piece while text grows by its bytes; mark spans are
  // measured in chars.
  size_t chars = 0;
  std::vector<Span> marks;

  void append(std::string_view s) {
    text += s;
    chars += utf8::length(s);
  }
};

// Walks cmark's tree with its iterator, never recursing: nesting as deep as the input allows costs
// heap for the open containers, not stack.
class Importer {
 public:
  Importer(DocMut& mut) : mut_(mut) {
    // Starts after the last id blocks_in_order returns, so an import appends to the document.
    auto order = blocks_in_order(mut.doc(), mut.model());
    if (!order.empty()) last_ = order.back();
  }

  Result<void> run(cmark_node* root) {
    std::unique_ptr<cmark_iter, decltype(&cmark_iter_free)> it(cmark_iter_new(root), &cmark_iter_free);
    if (!it) return fail("the markdown could not be walked");
    // Each ENTER event goes to enter and each EXIT to exit; the first failing step ends the walk
    // with its error.
    for (auto ev = cmark_iter_next(it.get()); ev != CMARK_EVENT_DONE; ev = cmark_iter_next(it.get())) {
      cmark_node* n = cmark_iter_get_node(it.get());
      if (ev == CMARK_EVENT_ENTER) {
        PELTO_CHECK(enter(n), "import a block");
      } else {
        PELTO_CHECK(exit(n), "import a block");
      }
    }
    return {};
  }

  size_t written() const { return written_; }

 private:
  // Leaf nodes have no exit event; containers have both.
  Result<void> enter(cmark_node* n) {
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_HEADING:
      case CMARK_NODE_PARAGRAPH:
        // A heading or paragraph starts fresh inline state, and its block is written on exit.
        in_ = Inline{};
        open_.clear();
        return {};
      case CMARK_NODE_BLOCK_QUOTE: ++quotes_; return {};
      case CMARK_NODE_LIST: lists_.push_back(cmark_node_get_list_type(n) == CMARK_ORDERED_LIST); return {};
      case CMARK_NODE_CODE_BLOCK: {
        Inline in;
        std::string code = literal(n);
        // One trailing newline is dropped from the code literal; non-empty fence info becomes the
        // info attribute.
        if (!code.empty() && code.back() == '\n') code.pop_back();
        in.append(code);
        const char* info = cmark_node_get_fence_info(n);
        std::vector<std::pair<std::string, crdt::Scalar>> attrs;
        if (info && *info) attrs.push_back({std::string(attr::info), std::string(info)});
        return emit(block_kind::code, in, attrs);
      }
      case CMARK_NODE_THEMATIC_BREAK: return emit(block_kind::rule, Inline{}, {});
      case CMARK_NODE_HTML_BLOCK: {
        Inline in;
        std::string html = literal(n);
        while (!html.empty() && html.back() == '\n') html.pop_back();
        in.append(html);
        return emit(block_kind::paragraph, in, {});
      }
      case CMARK_NODE_TEXT:
      case CMARK_NODE_HTML_INLINE: in_.append(literal(n)); return {};
      case CMARK_NODE_SOFTBREAK: in_.append(" "); return {};
      case CMARK_NODE_LINEBREAK: in_.append("\n"); return {};
      case CMARK_NODE_CODE: {
        size_t start = in_.chars;
        in_.append(literal(n));
        // Inline code is marked only when it added characters, so an empty code span writes no
        // mark.
        if (in_.chars > start) in_.marks.push_back({start, in_.chars, std::string(mark::code), true});
        return {};
      }
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG:
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE:
        // close_inline pops this start when the node exits, so spans nest like a stack.
        open_.push_back(in_.chars);
        if (cmark_node_get_type(n) == CMARK_NODE_EMPH) ++italic_;
        if (cmark_node_get_type(n) == CMARK_NODE_STRONG) ++bold_;
        return {};
      default:  // the document and anything else: only its content counts
        return {};
    }
  }

  Result<void> exit(cmark_node* n) {
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_HEADING: {
        int64_t level = cmark_node_get_heading_level(n);
        return emit(block_kind::heading, in_, {{std::string(attr::level), level}});
      }
      case CMARK_NODE_PARAGRAPH:
        // Any paragraph inside a list, at any depth, becomes a list item, even inside a block
        // quote.
        if (!lists_.empty()) return emit_item(in_);
        return emit(quotes_ > 0 ? block_kind::quote : block_kind::paragraph, in_, {});
      case CMARK_NODE_BLOCK_QUOTE: --quotes_; return {};
      case CMARK_NODE_LIST: lists_.pop_back(); return {};
      case CMARK_NODE_ITEM:
        // An item with no child has no paragraph to emit it, so the empty list item is written
        // here.
        if (!cmark_node_first_child(n)) return emit_item(Inline{});
        return {};
      case CMARK_NODE_EMPH:
      case CMARK_NODE_STRONG:
      case CMARK_NODE_LINK:
      case CMARK_NODE_IMAGE: close_inline(n); return {};
      default: return {};
    }
  }

  // Images read as their description and write no mark. Emphasis inside emphasis of its own kind
  // adds nothing, so only the outermost writes its mark: deep nesting writes one, not one per level.
  void close_inline(cmark_node* n) {
    if (open_.empty()) return;
    size_t start = open_.back();
    open_.pop_back();
    bool wrote = in_.chars > start;
    switch (cmark_node_get_type(n)) {
      case CMARK_NODE_EMPH:
        // With *a *b* c*, the inner close drops italic_ to 1 and writes nothing; the outer close
        // reaches 0 and marks the whole span.
        if (--italic_ == 0 && wrote) in_.marks.push_back({start, in_.chars, std::string(mark::italic), true});
        break;
      case CMARK_NODE_STRONG:
        if (--bold_ == 0 && wrote) in_.marks.push_back({start, in_.chars, std::string(mark::bold), true});
        break;
      case CMARK_NODE_LINK: {
        const char* url = cmark_node_get_url(n);
        // Links with no text or an empty URL write no mark; the URL becomes the mark's value.
        if (wrote && url && *url)
          in_.marks.push_back({start, in_.chars, std::string(mark::link), std::string(url)});
        break;
      }
      default: break;
    }
  }

  Result<void> emit_item(const Inline& in) {
    std::vector<std::pair<std::string, crdt::Scalar>> attrs;
    if (lists_.back()) attrs.push_back({std::string(attr::ordered), true});
    // The level is nesting depth minus one: an item in a list inside a list gets level 1, and a
    // top-level item gets none.
    if (lists_.size() > 1)
      attrs.push_back({std::string(attr::level), static_cast<int64_t>(lists_.size() - 1)});
    return emit(block_kind::list_item, in, attrs);
  }

  Result<void> emit(std::string_view kind, const Inline& in,
                    const std::vector<std::pair<std::string, crdt::Scalar>>& attrs) {
    // Each block goes after the previous one written, so blocks keep the markdown's order.
    std::optional<std::string_view> after;
    if (last_) after = *last_;
    PELTO_TRY(auto id, mut_.insert_block(after, kind), "insert an imported block");
    last_ = id;
    ++written_;
    if (!in.text.empty()) PELTO_CHECK(mut_.splice_text(id, 0, 0, in.text), "write an imported block's text");
    // Attributes and marks go through stage_attr and stage_mark, which import follows with
    // flush_staged once the walk ends.
    for (const auto& [k, v] : attrs) PELTO_CHECK(mut_.stage_attr(id, k, v), "write an imported attribute");
    for (const auto& m : in.marks)
      PELTO_CHECK(mut_.stage_mark(Region::Body, id, m.start, m.end, m.name, m.value),
                  "write an imported mark");
    return {};
  }

  DocMut& mut_;
  std::optional<std::string> last_;
  size_t written_ = 0;
  Inline in_;                     // the inline content of the heading or paragraph being read
  std::vector<size_t> open_;      // where each open emphasis, link or image starts
  size_t italic_ = 0, bold_ = 0;  // how many of open_ are emphasis and strong emphasis
  size_t quotes_ = 0;             // block quotes around the current node
  std::vector<bool> lists_;       // the lists around the current node, innermost last: ordered?
};

}  // namespace

Result<size_t> FormatProvider::import(std::string_view markdown, DocMut& mut) {
  std::unique_ptr<cmark_node, decltype(&cmark_node_free)> root(
      cmark_parse_document(markdown.data(), markdown.size(), CMARK_OPT_DEFAULT), &cmark_node_free);
  if (!root) return fail("the markdown could not be parsed");
  Importer importer(mut);
  PELTO_CHECK(importer.run(root.get()), "import markdown");
  // Staged attributes and marks are written only here; a failed walk returns before reaching this.
  PELTO_CHECK(mut.flush_staged(), "import markdown");
  // Returns how many blocks were inserted, empty ones included.
  return importer.written();
}

}  // namespace pelto::model
