/*
 * Builds the tree of resources and actions an agent is offered for a word-processor document, from
 * the view state and, when the document can be read, a snapshot of it. The root always holds the
 * application operations and the selection edits. Search hits, caret edits, review, revisions,
 * notes, bookmarks, styles, images, tables and headings are added only from a snapshot. Each
 * action's encoder turns its arguments into a payload of either the edit type or the operation
 * type. register_actions connects the edit type to apply on a document, and edit_context lists the
 * blocks, tables, styles, comments, changes and headings an edit names.
 */
#include "apps/word_processor/surface.h"

#include <algorithm>
#include <initializer_list>
#include <memory>
#include <set>
#include <tuple>
#include <utility>

#include "apps/word_processor/executor.h"
#include "apps/word_processor/limits.h"
#include "apps/word_processor/tables.h"
#include "apps/word_processor/text.h"
#include "interfaces/base/apps.h"
#include "interfaces/base/byte_size.h"
#include "interfaces/base/utf8.h"
#include "interfaces/docmodel/blobstore.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/image_header.h"
#include "interfaces/docmodel/read.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::word_processor {
namespace {

using actions::ActionArgs;
using actions::ActionError;
using actions::ActionParam;
using actions::ActionSpec;
using actions::Encoded;
using actions::Resource;
using json = nlohmann::json;
namespace attr = model::attr;
namespace block_kind = model::block_kind;

// Shown when an author trims to nothing, through preview's fallback.
constexpr std::string_view kUnknownAuthor = "Unknown author";

// The document itself: the root of the tree and the resource the agent's own edits act on.
actions::ActionResource document_resource() {
  // The same triple is the root resource of the tree and the resource of every edit's context in
  // edit_context.
  return {"word-processor.document", "word_processor.document", "Document"};
}

// An action producing an edit; "delete" and "remove" are marked destructive.
ActionSpec edit(std::string id, std::string label, std::function<Encoded(const ActionArgs&)> encode) {
  // The id is copied rather than moved here because it is compared just below.
  ActionSpec declared(id, std::move(label));
  declared = declared.with_encoder(std::move(encode)).with_contract({std::string(kActionType), {}});
  // The match is exact: "delete-row", "delete-column" and "reset-crop" are not marked destructive.
  if (id == "delete" || id == "remove") declared = declared.destructive();
  return declared;
}
// An action whose edit is fixed when the tree is built.
ActionSpec fixed_edit(std::string id, std::string label, WordProcessorAction action) {
  // The action is captured by value when the tree is built, so later changes to the view do not
  // alter it. The arguments are ignored.
  return edit(std::move(id), std::move(label),
              [action = std::move(action)](const ActionArgs&) { return encode_action(action); });
}
// An application operation with fixed arguments.
ActionSpec operation(std::string id, std::string label, json arguments = json::object()) {
  // Operations act on the application rather than on the document, and are declared with read
  // permission.
  ActionSpec declared(id, std::move(label));
  return declared
      .with_encoder([id, arguments = std::move(arguments)](const ActionArgs&) {
        return encode_operation(id, arguments);
      })
      .with_contract({std::string(kOperationType), {}})
      .with_permission(actions::Permission::Read);
}
std::unexpected<ActionError> invalid(std::string message) {
  return std::unexpected(ActionError::invalid_arguments(std::move(message)));
}

// The argument shape of the go-to operation for a search hit.
json span_args(const std::string& block, uint64_t start, uint64_t end) {
  return json{{"block", block}, {"start", start}, {"end", end}};
}

ActionSpec align(std::string id, std::string label, const std::string& block, std::string_view value) {
  // Always names a body block, whatever region the block belongs to.
  return fixed_edit(
      std::move(id), std::move(label),
      act::SetBlockAttr{Region::Body, {block}, std::string(attr::align), AttrValue::Str(std::string(value))});
}

// ---- what needs no snapshot: the application operations, the root edits, the selection ----

void add_operations(Resource& root) {
  // Only "save-as" takes an argument. The loop gives it its own spec and gives every other entry a
  // plain operation.
  const std::pair<const char*, const char*> plain[] = {
      {"open", "Open document"},
      {"save", "Save document"},
      {"save-as", "Save document as"},
      {"find", "Find in document"},
      {"zoom-in", "Zoom in"},
      {"zoom-out", "Zoom out"},
      {"zoom-reset", "Reset zoom to 100%"},
      {"spellcheck", "Toggle spellcheck"},
      {"markup", "Toggle review markup"},
      {"styles", "Toggle styles panel"},
      {"ruler", "Toggle ruler"},
      {"outline", "Toggle outline"},
      {"history", "Toggle history"},
  };
  for (const auto& [id, label] : plain) {
    if (std::string_view(id) != "save-as") {
      root.actions.push_back(operation(id, label));
      continue;
    }
    ActionSpec save_as(id, label);
    root.actions.push_back(
        save_as
            .with_param(ActionParam::text(
                "path", "Direct filesystem path; omit to open the system file picker", false))
            .with_input_summary("path (omit to use the system file picker)")
            .with_encoder([](const ActionArgs& args) {
              json arguments = json::object();
              // With no path, the arguments stay an empty object, which the parameter describes as
              // opening the system file picker.
              if (auto path = args.text("path")) arguments["path"] = *path;
              return encode_operation("save-as", arguments);
            })
            .with_contract({std::string(kOperationType), {}}));
  }
}

Encoded encode_replace(const ViewState::Selection& sel, const ActionArgs& args) {
  auto text = args.text("text");
  // A missing argument is refused, but an empty text is passed on, which the parameter describes
  // as deleting the selection.
  if (!text) return invalid("replacement text is required");
  return encode_action(
      act::ReplaceSelection{sel.region, sel.start_block, sel.start, sel.end_block, sel.end, *text});
}

void add_root_edits(Resource& root, const ViewState& view) {
  // Always offered. It inserts a 2 by 2 table at the caret block.
  root.actions.push_back(
      fixed_edit("insert-table", "Insert table", act::InsertTable{view.caret_block, 2, 2}));
  if (!view.selected_spans.empty()) {
    // Spans can be selected without a selection range, and then the mark is set in the body.
    Region region = view.selection ? view.selection->region : Region::Body;
    root.actions.push_back(
        edit("set-hyperlink", "Add or change hyperlink",
             [region, spans = view.selected_spans](const ActionArgs& args) -> Encoded {
               // A missing target becomes empty and fails the target check. Surrounding spaces are
               // trimmed first, so "  #intro " is checked as "#intro".
               std::string target(utf8::trim(args.text("target").value_or("")));
               if (!is_hyperlink_target(target))
                 return invalid("hyperlink target must use https:, mailto:, or #bookmark");
               return encode_action(
                   act::SetMark{region, spans, std::string(model::mark::link), MarkValue::Str(target), {}});
             })
            .with_description("Web URL (https://… or mailto:…) or #bookmark")
            .with_param(ActionParam::text(
                "target", "A safe external URL, mail address, or document-local #bookmark target", true)));
  }
  if (view.selection) {
    // Both this root action and the selection child's "replace" encode the selection as it was
    // when the tree was built.
    root.actions.push_back(
        edit("replace-selection", "Replace selection",
             [sel = *view.selection](const ActionArgs& args) { return encode_replace(sel, args); })
            .with_description("Replacement text for the selected document range")
            .with_param(ActionParam::text(
                "text", "Text that replaces the current selection (empty deletes it)", true)));
  }
}

void add_selection(Resource& root, const ViewState& view) {
  if (!view.selection) return;
  const auto& sel = *view.selection;
  // The id carries the selection's bounds, so a different selection gives a different resource id.
  Resource child(
      fmt::format("word-processor.selection:{}:{}:{}:{}", sel.start_block, sel.start, sel.end_block, sel.end),
      "word_processor.selection", "Current selection");
  child.actions.push_back(edit("replace", "Replace selection",
                               [sel](const ActionArgs& args) { return encode_replace(sel, args); })
                              .with_description("Replacement text for this exact selection")
                              .with_param(ActionParam::text("text", "Replacement text", true)));
  // Comments are offered only on a non-empty range inside one body block. A caret (start equal to
  // end) or a range over two blocks gets none.
  if (sel.region == Region::Body && sel.start_block == sel.end_block && sel.start < sel.end) {
    child.actions.push_back(
        edit("add-comment", "Add comment",
             [sel](const ActionArgs& args) -> Encoded {
               // Missing arguments become empty strings. An empty author fails the author rule,
               // and the same message is returned whichever check failed.
               std::string author = args.text("author").value_or(""), text = args.text("text").value_or("");
               std::string date = args.text("date").value_or("");
               if (!passes_author_rule(author, date) || !within_text_limit(text))
                 return invalid("comment author is required and comment text is too long");
               return encode_action(act::AddComment{sel.start_block, sel.start, sel.end, author, date, text});
             })
            .with_description("Comment text and author for the selected text")
            .with_param(ActionParam::text("author", "Comment author", true))
            .with_param(ActionParam::text("text", "Comment text", true))
            .with_param(ActionParam::text("date", "ISO-8601 comment date", false)));
  }
  root.children.push_back(std::move(child));
}

// ---- from the snapshot: search hits, caret edits, review, revisions, notes and bookmarks, styles,
// images, tables and sections ----

void add_search(Resource& root, const ViewState& view, const model::Snapshot& snap) {
  // With no hits, no search-results resource is added at all.
  if (view.search_hits.empty()) return;
  Resource results("word-processor.search-results", "word_processor.search-results", "Search results");
  // A hit is named by its place: a repeated hit is the same result, listed once so ids stay unique.
  std::set<std::tuple<std::string_view, uint64_t, uint64_t>> listed;
  size_t n = 0;
  for (const auto& hit : view.search_hits) {
    // The cap counts distinct hits, because repeated hits are skipped before n is raised.
    if (n == kMaxSearchResults) break;
    if (!listed.emplace(hit.block, hit.start, hit.end).second) continue;
    ++n;
    // A hit whose block is not in the body still gets a resource, labelled by its 1-based number
    // among distinct hits, such as "Result 3".
    const model::Block* b = snap.body().find(hit.block);
    std::string label = b ? "Result: " + preview(text::char_slice(b->text, hit.start, hit.end), "Empty match")
                          : fmt::format("Result {}", n);
    Resource r(fmt::format("word-processor.search-hit:{}:{}:{}", hit.block, hit.start, hit.end),
               "word_processor.search-hit", std::move(label));
    r.actions.push_back(operation("go-to", "Go to result", span_args(hit.block, hit.start, hit.end)));
    results.children.push_back(std::move(r));
  }
  root.children.push_back(std::move(results));
}

// An image placed here is applied in this process: its bytes go into the payload as one JSON binary
// value, which the executor reads as it reads an array of byte values, instead of a JSON number per
// byte (sixteen times the image). Writing the action out (to_json) still gives the array.
Encoded encode_image(act::InsertImage image) {
  // The bytes are taken out before encoding, so encode_action does not write them as an array of
  // numbers. They are then set under the action's tag as one binary value. If encoding fails, the
  // bytes are dropped with the error.
  std::vector<uint8_t> bytes = std::exchange(image.bytes, {});
  auto encoded = encode_action(image);
  if (encoded)
    encoded->payload[std::string(act::InsertImage::kTag)]["bytes"] =
        nlohmann::ordered_json::binary(std::move(bytes));
  return encoded;
}

void add_caret_edits(Resource& root, const ViewState& view, const blobstore::Store& store) {
  root.actions.push_back(
      edit("place-image", "Place image",
           [block = view.caret_block, at = view.caret_offset, store](const ActionArgs& args) -> Encoded {
             std::string hash = args.text("content hash").value_or("");
             // The read is capped at the image limit. A refusal means the content is larger than
             // that, and any other error means the content is missing.
             auto bytes = store.read(hash, kMaxImageBytes);
             if (!bytes && bytes.error().is_refused())
               return invalid(fmt::format("content `{}` is larger than the {} an image may hold", hash,
                                          byte_size_text(kMaxImageBytes)));
             if (!bytes) return invalid(fmt::format("content `{}` is not available on this machine", hash));
             auto sniffed = image::sniff(*bytes);
             act::InsertImage insert{block, at, std::move(*bytes), std::nullopt, std::nullopt};
             // Dimensions the header does not give stay unset, and no check is made here that the
             // bytes are an image.
             if (sniffed.width != 0) insert.width = sniffed.width;
             if (sniffed.height != 0) insert.height = sniffed.height;
             return encode_image(std::move(insert));
           })
          .with_description(
              "Place the single content result of the immediately preceding action at the caret")
          .with_param(
              ActionParam::text("content hash", "Image content produced by the preceding action", true)));
  // The page break always goes into the body at the caret.
  root.actions.push_back(fixed_edit("insert-page-break", "Insert page break",
                                    act::InsertPageBreak{Region::Body, view.caret_block, view.caret_offset}));
  root.actions.push_back(align("align-left", "Align left", view.caret_block, model::align::left));
  root.actions.push_back(align("align-center", "Align centre", view.caret_block, model::align::center));
  root.actions.push_back(align("align-right", "Align right", view.caret_block, model::align::right));
  root.actions.push_back(align("align-justify", "Justify", view.caret_block, model::align::justify));
}

Resource comment_resource(const model::Comment& c) {
  Resource r("word-processor.comment:" + c.id, "word_processor.comment",
             fmt::format("Comment by {}: {}", preview(c.author, kUnknownAuthor),
                         preview(c.text(), "Empty comment")));
  // Resolving and going to the comment are fixed at build time by the comment's id.
  r.actions.push_back(fixed_edit("resolve", "Resolve comment", act::ResolveComment{c.id}));
  r.actions.push_back(operation("go-to-anchor", "Go to commented text", json{{"comment", c.id}}));
  for (const auto& reply : c.replies) {
    Resource child(fmt::format("word-processor.comment-reply:{}:{}", c.id, reply.id),
                   "word_processor.comment-reply",
                   fmt::format("Reply by {}: {}", preview(reply.author, kUnknownAuthor),
                               preview(reply.text, "Empty reply")));
    child.actions.push_back(edit("reply", "Reply to comment",
                                 [comment = c.id](const ActionArgs& args) -> Encoded {
                                   std::string author = args.text("author").value_or(""),
                                               text = args.text("text").value_or("");
                                   std::string date = args.text("date").value_or("");
                                   // The same author and text rules as add-comment, and the same
                                   // single message for either failure.
                                   if (!passes_author_rule(author, date) || !within_text_limit(text))
                                     return invalid("reply author is required and reply text is too long");
                                   return encode_action(act::ReplyToComment{comment, author, date, text});
                                 })
                                .with_param(ActionParam::text("author", "Reply author", true))
                                .with_param(ActionParam::text("text", "Reply text", true))
                                .with_param(ActionParam::text("date", "ISO-8601 reply date", false)));
    r.children.push_back(std::move(child));
  }
  return r;
}

void add_review(Resource& root, const model::Snapshot& snap) {
  Resource review("word-processor.review", "word_processor.review", "Review");
  // An empty change id means every tracked change. These two actions are offered even when there
  // are no changes.
  review.actions.push_back(fixed_edit("accept-all", "Accept all changes", act::AcceptChanges{std::nullopt}));
  review.actions.push_back(fixed_edit("reject-all", "Reject all changes", act::RejectChanges{std::nullopt}));
  for (const auto& c : snap.comments) review.children.push_back(comment_resource(c));
  for (const auto& c : snap.changes) {
    Resource r("word-processor.change:" + c.id, "word_processor.change",
               fmt::format("{} by {}", c.kind == model::ChangeKind::Insertion ? "Insertion" : "Deletion",
                           preview(c.author, kUnknownAuthor)));
    r.actions.push_back(fixed_edit("accept", "Accept change", act::AcceptChanges{c.id}));
    r.actions.push_back(fixed_edit("reject", "Reject change", act::RejectChanges{c.id}));
    review.children.push_back(std::move(r));
  }
  root.children.push_back(std::move(review));
}

void add_revisions(Resource& root, const crdt::Document& doc) {
  // The genesis change is history too: a new document lists it alone.
  const auto changes = doc.changes();
  // With no changes, no revisions resource is added.
  if (changes.empty()) return;
  Resource revisions("word-processor.revisions", "word_processor.revisions", "Revision history");
  // Only the newest kMaxRevisions changes are listed. With five more changes than the cap, the
  // first five are skipped.
  size_t first = changes.size() > kMaxRevisions ? changes.size() - kMaxRevisions : 0;
  for (size_t i = first, n = 1; i < changes.size(); ++i, ++n) {
    // Only the listed changes' messages are read, and not their contexts.
    auto message = history::version_message(changes[i]);
    std::string hash = changes[i].hash.hex();
    // n counts from 1 within the listed window, so "Revision 1" is the oldest listed change, not
    // the genesis change once the window has moved.
    std::string label = message ? preview(*message, "Revision") : fmt::format("Revision {}", n);
    Resource r("word-processor.revision:" + hash, "word_processor.revision", std::move(label));
    r.actions.push_back(operation("show", "Show revision", json{{"hash", hash}}));
    revisions.children.push_back(std::move(r));
  }
  root.children.push_back(std::move(revisions));
}

void add_notes_and_bookmarks(Resource& root, const model::Snapshot& snap) {
  if (!snap.notes.empty()) {
    Resource notes("word-processor.notes", "word_processor.notes", "Notes");
    for (const auto& n : snap.notes) {
      std::string joined;
      // Pieces are joined with single spaces. An empty first piece leaves joined empty, so the
      // next piece gets no leading space.
      for (const auto& piece : n.pieces) joined += (joined.empty() ? "" : " ") + piece;
      notes.children.emplace_back("word-processor.note:" + n.id, "word_processor.note",
                                  fmt::format("{}: {}", n.marker, preview(joined, "Empty note")));
    }
    root.children.push_back(std::move(notes));
  }
  if (!snap.bookmarks.empty()) {
    Resource marks("word-processor.bookmarks", "word_processor.bookmarks", "Bookmarks");
    for (const auto& b : snap.bookmarks)
      marks.children.emplace_back("word-processor.bookmark:" + b.name, "word_processor.bookmark", b.name);
    root.children.push_back(std::move(marks));
  }
}

void add_styles(Resource& root, const model::Snapshot& snap) {
  Resource styles("word-processor.styles", "word_processor.styles", "Paragraph styles");
  for (const auto& s : snap.styles) {
    Resource r("word-processor.style:" + s.id, "word_processor.style", s.name());
    auto bold = s.props.find(model::style_prop::bold);
    // Bold counts only when the property is exactly true. A missing or other value offers "Make
    // bold".
    bool is_bold = bold != s.props.end() && bold->second == crdt::Scalar(true);
    r.actions.push_back(fixed_edit(
        "toggle-bold", is_bold ? "Remove bold" : "Make bold",
        act::SetStyleProperty{s.id, std::string(model::style_prop::bold), AttrValue::Bool(!is_bold)}));
    // Built-in styles get no delete action. For other styles, every body block using the style is
    // listed as it stands now, and the limits check refuses the deletion if a listed block no
    // longer uses the style.
    if (!model::is_builtin_style(s.id)) {
      std::vector<std::string> users;
      for (const auto& b : snap.body().blocks)
        if (b.attr_str(attr::style) == s.id) users.push_back(b.id);
      r.actions.push_back(fixed_edit("delete", "Delete style", act::DeleteStyle{s.id, std::move(users)}));
    }
    styles.children.push_back(std::move(r));
  }
  root.children.push_back(std::move(styles));
}

void add_image(Resource& root, const model::Block& b) {
  Resource r("word-processor.image:" + b.id, "word_processor.image", "Image");
  r.actions.push_back(fixed_edit("delete", "Delete image", act::RemoveBlocks{{b.id}}));
  // A missing inset counts as 0.
  int64_t left = b.attr_int(attr::crop_left).value_or(0), top = b.attr_int(attr::crop_top).value_or(0);
  int64_t right = b.attr_int(attr::crop_right).value_or(0),
          bottom = b.attr_int(attr::crop_bottom).value_or(0);
  // A peer may have written any inset: they are added up only when each is one an edit could write.
  const bool insets_in_range = std::ranges::all_of(std::initializer_list<int64_t>{left, top, right, bottom},
                                                   [](int64_t v) { return v >= 0 && v <= kCropTotal; });
  // Each inset grows by 250, so opposite sums of at most 8500 become at most 9000, under
  // kCropTotal. For example, left 4000 and right 4500 become 4250 and 4750.
  if (insets_in_range && left + right <= 8500 && top + bottom <= 8500)
    r.actions.push_back(
        fixed_edit("crop-inset", "Crop image by 5%",
                   act::SetImageCrop{b.id, left + 250, top + 250, right + 250, bottom + 250}));
  // Reset is offered when any inset is non-zero, including insets too large to crop further.
  if (left != 0 || top != 0 || right != 0 || bottom != 0)
    r.actions.push_back(fixed_edit("reset-crop", "Reset crop", act::SetImageCrop{b.id, 0, 0, 0, 0}));
  // Each placement resets its three numeric fields to zero.
  auto place = [&](std::string_view anchor, std::string_view wrap) {
    return act::SetImagePlacement{b.id, std::string(anchor), std::string(wrap), 0, 0, 0};
  };
  r.actions.push_back(
      fixed_edit("free-position", "Place freely on page", place(model::anchor::page, model::wrap::none)));
  r.actions.push_back(
      fixed_edit("flow-left", "Wrap text on right", place(model::anchor::paragraph, model::wrap::left)));
  r.actions.push_back(
      fixed_edit("flow-right", "Wrap text on left", place(model::anchor::paragraph, model::wrap::right)));
  root.children.push_back(std::move(r));
}

void add_table(Resource& root, const Table& t) {
  Resource r("word-processor.table:" + t.id, "word_processor.table", "Table");
  r.actions.push_back(
      fixed_edit("append-row", "Add row", act::EditTable{t.id, {table_edit::InsertRow{t.rows}}}));
  r.actions.push_back(
      fixed_edit("append-column", "Add column", act::EditTable{t.id, {table_edit::InsertColumn{t.cols}}}));
  r.actions.push_back(fixed_edit("delete", "Delete table", act::EditTable{t.id, {table_edit::Delete{}}}));
  for (const auto& cell : t.cells) {
    Resource c("word-processor.cell:" + cell.block, "word_processor.table-cell",
               fmt::format("Cell {}, {}", cell.row + 1, cell.col + 1));
    // Negative positions are clamped to 0 before the unsigned cast so they cannot wrap. The label
    // still shows the raw position plus one.
    auto row = static_cast<uint64_t>(std::max<int64_t>(cell.row, 0));
    auto col = static_cast<uint64_t>(std::max<int64_t>(cell.col, 0));
    c.actions.push_back(
        fixed_edit("delete-row", "Delete row", act::EditTable{t.id, {table_edit::DeleteRow{row}}}));
    c.actions.push_back(
        fixed_edit("delete-column", "Delete column", act::EditTable{t.id, {table_edit::DeleteColumn{col}}}));
    c.actions.push_back(operation("go-to", "Go to cell", json{{"block", cell.block}}));
    r.children.push_back(std::move(c));
  }
  root.children.push_back(std::move(r));
}

void add_section(Resource& root, const model::Block& b) {
  // Headings get three alignments, with no justify option unlike at the caret.
  Resource r("word-processor.section:" + b.id, "word_processor.section", preview(b.text, "Heading"));
  r.actions.push_back(align("align-left", "Align left", b.id, model::align::left));
  r.actions.push_back(align("align-center", "Align centre", b.id, model::align::center));
  r.actions.push_back(align("align-right", "Align right", b.id, model::align::right));
  root.children.push_back(std::move(r));
}

void add_facet(actions::ActionContext& ctx, std::string key, const std::string& value) {
  // An empty value adds no facet, so an action with an empty block field does not list a block.
  if (!value.empty()) ctx.facets.push_back({std::move(key), value});
}

// The root with what needs no read of the document.
Resource unread_root(const ViewState& view) {
  // Built without reading the document, so it is also the whole tree when the document fails to
  // open.
  actions::ActionResource document = document_resource();
  Resource root(document.id, document.kind, document.label);
  add_operations(root);
  add_root_edits(root, view);
  add_selection(root, view);
  return root;
}

// ---- what is read from the document: the snapshot's parts and the history ----

void add_read_parts(Resource& root, const crdt::Document& doc, const model::Snapshot& snap,
                    const ViewState& view, const blobstore::Store& store) {
  // Children appear in call order: search, review, revisions, notes, bookmarks, styles, images,
  // tables, then headings. The caret edits go among the root's own actions.
  add_search(root, view, snap);
  add_caret_edits(root, view, store);
  add_review(root, snap);
  add_revisions(root, doc);
  add_notes_and_bookmarks(root, snap);
  add_styles(root, snap);
  // Images and headings are added in body block order.
  for (const auto& b : snap.body().blocks)
    if (b.kind == block_kind::image) add_image(root, b);
  for (const auto& t : body_tables(snap)) add_table(root, t);
  for (const auto& b : snap.body().blocks)
    if (b.kind == block_kind::heading) add_section(root, b);
}

bool body_denotes_content(const model::RegionSnapshot& body) {
  return std::any_of(body.blocks.begin(), body.blocks.end(), [](const model::Block& b) {
    // A body of only blank or white-space paragraphs has no content. One image block is enough.
    return b.kind == block_kind::image || !utf8::trim(b.text).empty();
  });
}

}  // namespace

std::string preview(std::string_view text, std::string_view fallback) {
  // Runs of spaces are squashed and the ends trimmed before measuring. A text of over 48
  // characters keeps its first 45 and gains "…". For example, 60 characters become 46.
  std::string joined(utf8::trim(text::squash_spaces(text)));
  if (joined.empty()) return std::string(fallback);
  if (!text::at_most_chars(joined, 48)) return std::string(text::char_prefix(joined, 45)) + "…";
  return joined;
}

actions::Resource resource_tree(const crdt::Document& doc, const ViewState& view,
                                const blobstore::Store& store) {
  // If the document does not open, only the parts that need no read are returned, without an
  // error.
  auto opened = model::open(doc);
  Resource root = unread_root(view);
  if (opened) add_read_parts(root, doc, model::materialize(doc, *opened), view, store);
  return root;
}

actions::Resource resource_tree(const crdt::Document& doc, const model::Snapshot& snap, const ViewState& view,
                                const blobstore::Store& store) {
  // The caller's snapshot is used as given, but the revisions are still read from the document's
  // own changes.
  Resource root = unread_root(view);
  add_read_parts(root, doc, snap, view, store);
  return root;
}

bool denotes_content(const crdt::Document& doc) {
  auto opened = model::open(doc);
  // A document that does not open counts as having no content.
  if (!opened) return false;
  return body_denotes_content(model::materialize_region(doc, *opened, Region::Body));
}

bool denotes_content(const model::Snapshot& snap) { return body_denotes_content(snap.body()); }

actions::Encoded encode_action(const WordProcessorAction& action) {
  // Through the text a receiver reads, so a record that cannot be written is refused here; the
  // fields keep their declared order.
  nlohmann::ordered_json payload;
  try {
    // Dumping and parsing the action's JSON refuses records that cannot be written as text; for
    // example, a string that is not valid UTF-8 makes dump throw.
    payload = nlohmann::ordered_json::parse(to_json(action).dump());
  } catch (const std::exception& e) {
    return std::unexpected(ActionError::invalid_arguments(fmt::format("{}: {}", kActionType, e.what())));
  }
  return actions::resource::enforce_operation_type(kActionType, std::move(payload));
}

actions::Encoded encode_operation(std::string_view operation, json arguments) {
  // The operation payload has two keys, "operation" with the id and "arguments" with the given
  // object.
  return actions::resource::enforce_operation_type(
      kOperationType,
      nlohmann::ordered_json{{"operation", std::string(operation)}, {"arguments", std::move(arguments)}});
}

actions::ActionContext edit_context(const WordProcessorAction& action) {
  actions::ActionContext ctx;
  ctx.action_label = "word-processor.edit";
  ctx.app = actions::ActionApp{std::string(apps::kWordProcessor.ns), "Word Processor"};
  ctx.resource = document_resource();
  std::visit(
      [&](const auto& a) {
        using A = std::decay_t<decltype(a)>;
        // Each check runs only for action types that have the member. An end block equal to the
        // start block is not listed twice.
        if constexpr (requires { a.block; }) add_facet(ctx, "block", a.block);
        if constexpr (requires { a.start_block; }) add_facet(ctx, "block", a.start_block);
        if constexpr (requires { a.end_block; }) {
          if (a.end_block != a.start_block) add_facet(ctx, "block", a.end_block);
        }
        if constexpr (requires { a.after; }) add_facet(ctx, "block", a.after);
        if constexpr (std::is_same_v<A, act::SetMark>) {
          std::set<std::string> seen;
          // Span blocks are listed once each, in the order they first appear.
          for (const auto& s : a.spans)
            if (seen.insert(s.block).second) add_facet(ctx, "block", s.block);
        }
        if constexpr (requires { a.blocks; }) {
          // Only a member named blocks that is a vector of strings adds facets. Other members of
          // that name are skipped.
          if constexpr (std::is_same_v<std::decay_t<decltype(a.blocks)>, std::vector<std::string>>)
            for (const auto& b : a.blocks) add_facet(ctx, "block", b);
        }
        if constexpr (std::is_same_v<A, act::DeleteStyle>)
          for (const auto& b : a.fallback_blocks) add_facet(ctx, "block", b);
        if constexpr (requires { a.table; }) add_facet(ctx, "table", a.table);
        if constexpr (requires { a.style; }) add_facet(ctx, "style", a.style);
        if constexpr (requires { a.comment; }) add_facet(ctx, "comment", a.comment);
        if constexpr (std::is_same_v<A, act::ResolveComment>) add_facet(ctx, "comment", a.id);
        if constexpr (std::is_same_v<A, act::AcceptChanges> || std::is_same_v<A, act::RejectChanges>) {
          // An action on all changes carries no id and adds no change facet.
          if (a.id) add_facet(ctx, "change", *a.id);
        }
        if constexpr (std::is_same_v<A, act::GenerateToc>)
          for (const auto& e : a.entries) add_facet(ctx, "heading", e.heading);
      },
      action);
  return ctx;
}

Result<void> register_actions(actions::ActionRegistry& registry, const blobstore::Store& store) {
  return registry.add(std::string(kActionType),
                      [store](crdt::Document& doc,
                              const actions::ExecutionRequest& request) -> Result<actions::ExecutorAnswer> {
                        // A payload that does not parse as an action gets the fixed refusal text,
                        // not a parse detail.
                        auto action = action_from_json(request.payload);
                        if (!action) return actions::ExecutorAnswer::refused(std::string(kActionRefused));
                        auto done = word_processor::apply(doc, *action, store);
                        if (done) return actions::ExecutorAnswer::done();
                        // Refusals from apply are answered with their text. Any other error is
                        // returned as a failure of the executor itself.
                        if (done.error().is_refused())
                          return actions::ExecutorAnswer::refused(done.error().display());
                        return fail(std::move(done.error()));
                      });
}

}  // namespace pelto::word_processor
