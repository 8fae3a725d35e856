#pragma once
// The folio schema: the word-processor document laid over a CRDT engine document.
//
// A `Model` is a handle on one document's schema objects. It holds engine object ids only (no
// pointers into the document), so it may be copied freely; it stays valid while the document keeps
// the same root (objects are never replaced, only tombstoned). Writers (DocMut) create containers an
// older document lacks and refresh the handle they were given.
//
// Layout (under the root key "folio"; every removal is a tombstone or a false flag):
//
//   folio                     map
//     schema                  int, layout version (1)
//     id                      str, the document's identity (see document_id)
//     body, header, footer    region: map { order: list of block ids, blocks: map id -> block }
//       block                 map { kind: str, text: text (with marks), attrs: map, deleted: bool }
//     comments                map id -> { author, date: str, order, blocks (as a region),
//                                         reply_order: list of ids, replies: map id ->
//                                         { author, date: str, text: text, deleted: bool },
//                                         block: str (the anchored body block), deleted: bool }
//     changes                 map id -> { kind: "insertion" | "deletion", author, date: str,
//                                         block: str (body), resolved: bool }
//     styles                  map id -> { props: map of scalars, deleted: bool }
//     meta                    map key -> str
//     notes                   map id -> { marker: str, pieces: list of str, deleted: bool }
//     bookmarks               map name -> { block: str, offset: int, deleted: bool }
//     blobs                   map sha-256 hex -> bytes
//     runs                    list of { run_id, request, decision, assigned_by, author (actor hex),
//                                       outcome: str, time_ms: int }
//
// Anchors inside a text are marks on it: "comment" = comment id, "insertion"/"deletion" = change
// id; a page-number field is one U+FFFC character marked "field" = "page-number".
// Readers skip missing or mistyped values; writers write only values that differ.
#include <array>
#include <optional>
#include <string>
#include <string_view>

#include "interfaces/base/error.h"
#include "interfaces/crdt/document.h"

namespace pelto::model {

inline constexpr std::string_view kRootKey = "folio";
inline constexpr int64_t kSchemaVersion = 1;
// The message of the genesis change. With the genesis actor and time 0 it marks the genesis
// change; the document id it writes makes each document's genesis its own.
inline constexpr std::string_view kGenesisMessage = "folio schema genesis";
inline constexpr std::string_view kGenesisActor = "folio-genesis";

// The styles every document has from its genesis change; they cannot be deleted.
inline constexpr std::array<std::string_view, 6> kBuiltinStyles = {"body",     "heading1", "heading2",
                                                                   "heading3", "list",     "quote"};
bool is_builtin_style(std::string_view style);

enum class Region { Body, Header, Footer };
inline constexpr std::array<Region, 3> kRegions = {Region::Body, Region::Header, Region::Footer};
std::string_view region_key(Region region);   // "body", "header", "footer"
std::string_view region_name(Region region);  // "Body", "Header", "Footer"
std::optional<Region> region_from_name(std::string_view name);

// Keys inside the schema objects (one place for each).
namespace key {
inline constexpr std::string_view schema = "schema";
inline constexpr std::string_view id = "id";
inline constexpr std::string_view order = "order";
inline constexpr std::string_view blocks = "blocks";
inline constexpr std::string_view kind = "kind";
inline constexpr std::string_view text = "text";
inline constexpr std::string_view attrs = "attrs";
inline constexpr std::string_view deleted = "deleted";
inline constexpr std::string_view comments = "comments";
inline constexpr std::string_view author = "author";
inline constexpr std::string_view date = "date";
inline constexpr std::string_view replies = "replies";
inline constexpr std::string_view reply_order = "reply_order";
inline constexpr std::string_view block = "block";
inline constexpr std::string_view changes = "changes";
inline constexpr std::string_view resolved = "resolved";
inline constexpr std::string_view styles = "styles";
inline constexpr std::string_view props = "props";
inline constexpr std::string_view meta = "meta";
inline constexpr std::string_view notes = "notes";
inline constexpr std::string_view marker = "marker";
inline constexpr std::string_view pieces = "pieces";
inline constexpr std::string_view bookmarks = "bookmarks";
inline constexpr std::string_view offset = "offset";
inline constexpr std::string_view blobs = "blobs";
inline constexpr std::string_view runs = "runs";
}  // namespace key

// Mark names the schema itself uses.
namespace mark {
inline constexpr std::string_view comment = "comment";
inline constexpr std::string_view insertion = "insertion";
inline constexpr std::string_view deletion = "deletion";
inline constexpr std::string_view field = "field";
inline constexpr std::string_view page_number = "page-number";
inline constexpr std::string_view field_char = "\xEF\xBF\xBC";  // U+FFFC
}  // namespace mark

// The kind of a change entry: the same word as the mark that anchors it.
namespace tracked_change {
inline constexpr std::string_view insertion = mark::insertion;
inline constexpr std::string_view deletion = mark::deletion;
}  // namespace tracked_change

// Formatting marks on a block's text.
namespace mark {
inline constexpr std::string_view bold = "bold";
inline constexpr std::string_view italic = "italic";
inline constexpr std::string_view code = "code";
inline constexpr std::string_view link = "link";  // value: the target
}  // namespace mark

// Block kinds. A block without a kind reads as a paragraph.
namespace block_kind {
inline constexpr std::string_view paragraph = "paragraph";
inline constexpr std::string_view heading = "heading";
inline constexpr std::string_view list_item = "list_item";
inline constexpr std::string_view quote = "quote";
inline constexpr std::string_view code = "code";
inline constexpr std::string_view rule = "rule";
inline constexpr std::string_view cell = "cell";
inline constexpr std::string_view image = "image";
}  // namespace block_kind

// Keys of a block's "attrs" map.
namespace attr {
inline constexpr std::string_view level = "level";      // int: heading level, list nesting
inline constexpr std::string_view ordered = "ordered";  // bool: numbered list item
inline constexpr std::string_view style = "style";      // str: the named style ("" for none)
inline constexpr std::string_view align = "align";      // str: one of `align`
inline constexpr std::string_view info = "info";        // str: a code block's info string
inline constexpr std::string_view page_break_before = "page_break_before";
inline constexpr std::string_view indent = "indent";
inline constexpr std::string_view first_line_indent = "first_line_indent";
inline constexpr std::string_view line_spacing = "line_spacing";
inline constexpr std::string_view tab_stops = "tab_stops";
// Images: the content hash of their bytes, size, crop insets, flips and placement.
inline constexpr std::string_view blob = "blob";
inline constexpr std::string_view width = "width";
inline constexpr std::string_view height = "height";
inline constexpr std::string_view crop_left = "crop_left";
inline constexpr std::string_view crop_top = "crop_top";
inline constexpr std::string_view crop_right = "crop_right";
inline constexpr std::string_view crop_bottom = "crop_bottom";
inline constexpr std::string_view flip_h = "flip_h";
inline constexpr std::string_view flip_v = "flip_v";
inline constexpr std::string_view anchor = "anchor";  // str: one of `anchor`
inline constexpr std::string_view wrap = "wrap";      // str: one of `wrap`
inline constexpr std::string_view offset_x = "offset_x";
inline constexpr std::string_view offset_y = "offset_y";
inline constexpr std::string_view page = "page";
// Table cells: the table id they share and their place in it.
inline constexpr std::string_view table = "table";
inline constexpr std::string_view row = "row";
inline constexpr std::string_view col = "col";
// Table-of-contents lines: the flag, the entry's level and the heading block it points at.
inline constexpr std::string_view toc = "toc";
inline constexpr std::string_view toc_level = "toc_level";
inline constexpr std::string_view toc_heading = "toc_heading";
}  // namespace attr

// Values of the "align" attribute and style property.
namespace align {
inline constexpr std::string_view left = "left";
inline constexpr std::string_view center = "center";
inline constexpr std::string_view right = "right";
inline constexpr std::string_view justify = "justify";
}  // namespace align

// Values of an image's "anchor" attribute.
namespace anchor {
inline constexpr std::string_view in_line = "inline";
inline constexpr std::string_view paragraph = "paragraph";
inline constexpr std::string_view page = "page";
}  // namespace anchor

// Values of an image's "wrap" attribute: the sides text flows on.
namespace wrap {
inline constexpr std::string_view none = "none";
inline constexpr std::string_view left = "left";
inline constexpr std::string_view right = "right";
inline constexpr std::string_view both = "both";
}  // namespace wrap

// Keys of a style's "props" map.
namespace style_prop {
inline constexpr std::string_view name = "name";  // str: shown instead of the id
inline constexpr std::string_view font = "font";  // str: one of `font`
inline constexpr std::string_view size = "size";
inline constexpr std::string_view bold = mark::bold;
inline constexpr std::string_view italic = mark::italic;
inline constexpr std::string_view color = "color";
inline constexpr std::string_view align = attr::align;
inline constexpr std::string_view space_before = "space_before";
inline constexpr std::string_view space_after = "space_after";
inline constexpr std::string_view indent = attr::indent;
}  // namespace style_prop

// Values of the "font" style property.
namespace font {
inline constexpr std::string_view sans = "sans";
inline constexpr std::string_view serif = "serif";
inline constexpr std::string_view mono = "mono";
}  // namespace font

// Keys of the "meta" map.
namespace meta_key {
inline constexpr std::string_view page_margin_top = "page_margin_top";
inline constexpr std::string_view page_margin_right = "page_margin_right";
inline constexpr std::string_view page_margin_bottom = "page_margin_bottom";
inline constexpr std::string_view page_margin_left = "page_margin_left";
}  // namespace meta_key

// An ordered collection of blocks: a region, or a comment's own blocks.
struct BlockList {
  crdt::ObjId map;     // the region (or comment) map holding both
  crdt::ObjId order;   // list of block ids
  crdt::ObjId blocks;  // map id -> block
  friend bool operator==(const BlockList&, const BlockList&) = default;
};

struct Model {
  crdt::ObjId folio;
  std::array<std::optional<BlockList>, 3> regions;  // indexed by Region
  std::optional<crdt::ObjId> comments, changes, styles, meta, notes, bookmarks, blobs, runs;

  const std::optional<BlockList>& region(Region r) const { return regions[static_cast<size_t>(r)]; }
  friend bool operator==(const Model&, const Model&) = default;
};

// Opens the schema under `root` (the document's root map). Fails when the root key is missing or
// is not a map. Reads only: a blob the document carries is copied into a store by
// blobstore::Store::take, when something needs it.
Result<Model> open(const crdt::Document& doc, const crdt::ObjId& root = crdt::ObjId::root());

// Writes the genesis change of an empty document (three empty regions, the built-in styles and
// every container) and commits it. Fails when the document already holds the root key or has a
// pending change. The document's own actor is kept for later writes.
Result<Model> create(crdt::Document& doc);
// A new document of the schema, with `actor` for its later writes.
Result<crdt::Document> new_document(crdt::ActorId actor);

// A document's identity: a random (version 4) UUID its genesis change writes. Copies of a document
// (forks, saves and loads, the changes made on them) share it; documents created apart, even from
// the same text, have their own and do not merge. Nothing for a document saved before identities
// were written: such documents merge with each other as they always did.
std::optional<std::string> document_id(const crdt::Document& doc);

inline constexpr std::string_view kDifferentHistory = "not merged: a different history";
// Succeeds when `other` may merge into `doc`: both have the same identity, or neither has one.
// Fails with kDifferentHistory otherwise.
Result<void> same_document(const crdt::Document& doc, const crdt::Document& other);

}  // namespace pelto::model
