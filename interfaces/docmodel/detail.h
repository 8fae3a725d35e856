#pragma once
// Tolerant readers shared by the schema's readers and writers (not part of the interface): a
// missing or mistyped value reads as nothing.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/crdt/document.h"
#include "interfaces/docmodel/read.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::model::detail {

inline std::optional<crdt::ObjId> obj(const crdt::Document& doc, const crdt::ObjId& map, std::string_view k,
                                      crdt::ObjType type) {
  auto v = doc.get(map, k);
  if (!v || !v->is_object() || v->object_type != type) return std::nullopt;
  return *v->object();
}

inline std::optional<std::string> str(const crdt::Document& doc, const crdt::ObjId& map, std::string_view k) {
  auto v = doc.get(map, k);
  if (!v) return std::nullopt;
  return v->as_string();
}

inline bool flag(const crdt::Document& doc, const crdt::ObjId& map, std::string_view k) {
  auto v = doc.get(map, k);
  return v && v->as_bool().value_or(false);
}

// A text held either as a text object or as a plain string.
inline std::optional<std::string> text_value(const crdt::Document& doc, const crdt::ObjId& map,
                                             std::string_view k) {
  auto v = doc.get(map, k);
  if (!v) return std::nullopt;
  if (v->is_object()) {
    if (v->object_type != crdt::ObjType::Text) return std::nullopt;
    return doc.text(*v->object());
  }
  return v->as_string();
}

// The same read in place, from an object found once.
inline const std::string* str(const crdt::Document& doc, const crdt::ObjRef& map, std::string_view k) {
  const crdt::Scalar* s = doc.scalar(map, k);
  return s ? std::get_if<std::string>(s) : nullptr;
}

inline bool flag(const crdt::Document& doc, const crdt::ObjRef& map, std::string_view k) {
  const crdt::Scalar* s = doc.scalar(map, k);
  const bool* b = s ? std::get_if<bool>(s) : nullptr;
  return b && *b;
}

inline std::optional<std::string> text_value(const crdt::Document& doc, const crdt::ObjRef& map,
                                             std::string_view k) {
  if (auto t = doc.child(map, k, crdt::ObjType::Text)) return doc.text(*t);
  if (auto s = str(doc, map, k)) return *s;
  return std::nullopt;
}

// The string elements of a list, in order; other elements are skipped.
inline std::vector<std::string> strings(const crdt::Document& doc, const crdt::ObjId& list) {
  std::vector<std::string> out;
  auto values = doc.values(list);
  out.reserve(values.size());
  for (auto& v : values)
    if (auto s = v.as_string()) out.push_back(std::move(*s));
  return out;
}

// The live block map of `id` in a block list, or nothing.
inline std::optional<crdt::ObjId> live_block(const crdt::Document& doc, const BlockList& list,
                                             std::string_view id) {
  auto b = obj(doc, list.blocks, id, crdt::ObjType::Map);
  if (!b || flag(doc, *b, key::deleted)) return std::nullopt;
  return b;
}

inline std::optional<BlockList> block_list(const crdt::Document& doc, const crdt::ObjId& map) {
  auto order = obj(doc, map, key::order, crdt::ObjType::List);
  auto blocks = obj(doc, map, key::blocks, crdt::ObjType::Map);
  if (!order || !blocks) return std::nullopt;
  return BlockList{map, *order, *blocks};
}

// The engine objects a block's contents live in, where it has them.
struct BlockObjects {
  std::optional<crdt::ObjId> text;
  std::optional<crdt::ObjId> attrs;
};
// Reads a live block (its tombstone is the caller's to check); `objects` receives its objects.
Block read_block(const crdt::Document& doc, const crdt::ObjRef& block_map, std::string id,
                 BlockObjects* objects = nullptr);
// What a block map holds, found in one pass over its keys; values lent by the document.
struct BlockFields {
  const std::string* kind = nullptr;        // a string kind
  std::optional<crdt::ObjRef> text;         // a text object ...
  const std::string* plain_text = nullptr;  // ... or else a plain string
  std::optional<crdt::ObjRef> attrs;
  bool deleted = false;
};
BlockFields block_fields(const crdt::Document& doc, const crdt::ObjRef& block_map);
// Fills everything of `b` but its id; `marks` is a buffer to reuse between blocks.
Block& read_block(const crdt::Document& doc, const BlockFields& fields, Block& b,
                  std::vector<crdt::MarkSpan>& marks);
// The page-number fields of the regions' blocks, in document order.
void read_fields(Snapshot& s);
// Everything of a snapshot but the regions and fields: comments, changes, styles, notes,
// bookmarks, metadata.
void read_outside_regions(const crdt::Document& doc, const Model& model, Snapshot& s);

}  // namespace pelto::model::detail
