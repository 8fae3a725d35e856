#include "interfaces/docmodel/read.h"

#include <algorithm>
#include <tuple>
#include <unordered_map>
#include <unordered_set>

#include "interfaces/docmodel/detail.h"
#include "interfaces/docmodel/recycle.h"

namespace pelto::model {

namespace {

using detail::flag;
using detail::obj;
using detail::str;

// Whether any of the marks is a field's, so a reader knows whether to look for fields at all.
bool convert_marks(const std::vector<crdt::MarkSpan>& in, std::vector<MarkSpan>& out) {
  out.reserve(in.size());
  bool field = false;
  for (const auto& m : in) {
    if (m.start >= m.end) continue;
    auto value = MarkValue::from_scalar(m.value);
    if (!value) continue;
    // Made in place: a span built aside and moved in costs a second name and value.
    MarkSpan& span = out.emplace_back();
    span.start = m.start;
    span.end = m.end;
    span.name = m.name;
    span.value = std::move(*value);
    field = field || span.name == mark::field;
  }
  return field;
}

Attrs read_attrs(const crdt::Document& doc, const crdt::ObjRef& map) {
  Attrs out;
  doc.for_each_entry(map, [&](std::string_view k, const crdt::Scalar* v, const crdt::ObjRef*) {
    if (v) out.emplace_hint(out.end(), std::string(k), *v);
  });
  return out;
}

Attrs read_attrs(const crdt::Document& doc, const crdt::ObjId& map) {
  auto r = doc.ref(map);
  return r ? read_attrs(doc, *r) : Attrs{};
}

// The extent of the marks `name` = `id` in one live body block.
std::optional<Range> anchored_range(const crdt::Document& doc, const Model& model, const crdt::ObjId& entry,
                                    std::string_view name, std::string_view id) {
  auto block = str(doc, entry, key::block);
  if (!block) return std::nullopt;
  auto bmap = block_obj(doc, model, *block);
  if (!bmap) return std::nullopt;
  auto t = obj(doc, *bmap, key::text, crdt::ObjType::Text);
  if (!t) return std::nullopt;
  std::optional<Range> r;
  for (const auto& m : doc.marks(*t)) {
    auto s = std::get_if<std::string>(&m.value);
    if (m.name != name || !s || *s != id || m.start >= m.end) continue;
    if (!r) r = Range{*block, m.start, m.end};
    r->start = std::min(r->start, m.start);
    r->end = std::max(r->end, m.end);
  }
  return r;
}

std::optional<ChangeKind> kind_of(const crdt::Document& doc, const crdt::ObjId& entry) {
  auto k = str(doc, entry, key::kind);
  if (k == tracked_change::insertion) return ChangeKind::Insertion;
  if (k == tracked_change::deletion) return ChangeKind::Deletion;
  return std::nullopt;
}

std::optional<crdt::ObjId> open_change_entry(const crdt::Document& doc, const Model& model,
                                             std::string_view id) {
  if (!model.changes) return std::nullopt;
  auto c = obj(doc, *model.changes, id, crdt::ObjType::Map);
  if (!c || flag(doc, *c, key::resolved) || !kind_of(doc, *c)) return std::nullopt;
  return c;
}

std::optional<crdt::ObjId> live_comment(const crdt::Document& doc, const Model& model, std::string_view id) {
  if (!model.comments) return std::nullopt;
  auto c = obj(doc, *model.comments, id, crdt::ObjType::Map);
  if (!c || flag(doc, *c, key::deleted)) return std::nullopt;
  return c;
}

std::vector<Reply> read_replies(const crdt::Document& doc, const crdt::ObjId& comment) {
  std::vector<Reply> out;
  auto order = obj(doc, comment, key::reply_order, crdt::ObjType::List);
  auto replies = obj(doc, comment, key::replies, crdt::ObjType::Map);
  if (!order || !replies) return out;
  std::unordered_set<std::string> seen;
  for (auto& id : detail::strings(doc, *order)) {
    if (!seen.insert(id).second) continue;
    auto r = obj(doc, *replies, id, crdt::ObjType::Map);
    if (!r || flag(doc, *r, key::deleted)) continue;
    out.push_back(Reply{id, str(doc, *r, key::author).value_or(""), str(doc, *r, key::date).value_or(""),
                        detail::text_value(doc, *r, key::text).value_or("")});
  }
  return out;
}

}  // namespace

namespace detail {

namespace {
// Takes one key of a block map into `f`.
void take_field(BlockFields& f, std::string_view k, const crdt::Scalar* v, const crdt::ObjRef* o) {
  if (k == key::text) {
    if (o && o->type == crdt::ObjType::Text) f.text = *o;
    else if (v) f.plain_text = std::get_if<std::string>(v);
  } else if (k == key::kind) {
    if (v) f.kind = std::get_if<std::string>(v);
  } else if (k == key::attrs) {
    if (o && o->type == crdt::ObjType::Map) f.attrs = *o;
  } else if (k == key::deleted) {
    const bool* b = v ? std::get_if<bool>(v) : nullptr;
    f.deleted = b && *b;
  }
}
}  // namespace

BlockFields block_fields(const crdt::Document& doc, const crdt::ObjRef& block_map) {
  // One pass over the block's few keys instead of a search for each.
  BlockFields f;
  doc.for_each_entry(block_map, [&](std::string_view k, const crdt::Scalar* v, const crdt::ObjRef* o) {
    take_field(f, k, v, o);
  });
  return f;
}

Block& read_block(const crdt::Document& doc, const BlockFields& f, Block& b, std::vector<crdt::MarkSpan>& marks) {
  b.kind = f.kind ? *f.kind : std::string(block_kind::paragraph);
  if (f.text) {
    b.text = doc.text(*f.text);
    doc.marks(*f.text, marks);
    convert_marks(marks, b.marks);
  } else if (f.plain_text) {
    b.text = *f.plain_text;
  }
  if (f.attrs) b.attrs = read_attrs(doc, *f.attrs);
  return b;
}

Block read_block(const crdt::Document& doc, const crdt::ObjRef& block_map, std::string id,
                 BlockObjects* objects) {
  BlockFields f = block_fields(doc, block_map);
  Block b;
  b.id = std::move(id);
  std::vector<crdt::MarkSpan> marks;
  read_block(doc, f, b, marks);
  if (objects) {
    objects->text = f.text ? std::optional(doc.id(*f.text)) : std::nullopt;
    objects->attrs = f.attrs ? std::optional(doc.id(*f.attrs)) : std::nullopt;
  }
  return b;
}

namespace {

// The block maps of a blocks map by id, gathered in one pass over it, so that a read of a whole
// order looks each id up in a flat table instead of searching the map once per block. Open
// addressing over slots of eight bytes (a part of the id's hash and where the block is), so the
// table is small and a probe that misses rarely reads a key; the views point into the document
// and live as long as its ObjRefs.
class BlockIndex {
 public:
  struct Found {
    std::string_view id;
    crdt::ObjRef map;
    bool seen = false;
  };

  BlockIndex(const crdt::Document& doc, const crdt::ObjRef& blocks, size_t expected) {
    size_t cap = 16;
    while (cap < expected * 2) cap *= 2;
    slots_.assign(cap, 0);
    found_.reserve(expected);
    doc.for_each_entry(blocks, [&](std::string_view id, const crdt::Scalar*, const crdt::ObjRef* b) {
      if (!b || b->type != crdt::ObjType::Map) return;
      found_.push_back(Found{id, *b, false});
      if (found_.size() * 2 > slots_.size()) {
        slots_.assign(slots_.size() * 2, 0);
        for (size_t i = 0; i + 1 < found_.size(); ++i) put(i, hash(found_[i].id));
      }
      put(found_.size() - 1, hash(id));
    });
  }
  // The block map of `id` (whose hash is `h`), or null; `seen` tells whether an earlier call
  // returned it already.
  Found* find(std::string_view id, size_t h) {
    for (size_t i = h;; ++i) {
      uint64_t slot = slots_[i & (slots_.size() - 1)];
      if (!slot) return nullptr;
      if (slot >> 32 == tag(h)) {
        Found& f = found_[(slot & 0xffffffffu) - 1];
        if (f.id == id) return &f;
      }
    }
  }
  // Asks for the slot where a search for hash `h` starts, ahead of the search.
  void prefetch(size_t h) const { __builtin_prefetch(&slots_[h & (slots_.size() - 1)]); }
  static size_t hash(std::string_view id) { return std::hash<std::string_view>()(id); }

 private:
  static uint64_t tag(size_t h) { return static_cast<uint64_t>(h) >> 32; }
  // `at` indexes found_: a document cannot hold 2^32 blocks in memory.
  void put(size_t at, size_t h) {
    for (size_t i = h;; ++i) {
      uint64_t& slot = slots_[i & (slots_.size() - 1)];
      if (!slot) {
        slot = tag(h) << 32 | static_cast<uint64_t>(at + 1);
        return;
      }
    }
  }

  std::vector<uint64_t> slots_;  // 0: free
  std::vector<Found> found_;
};

// A live block of a list: its id (lent by the document) and what its map holds.
struct LiveBlock {
  const std::string* id;
  BlockFields fields;
};

// The live blocks of a list in order, each once (an id the order names twice shows at its first
// place).
//
// Done in passes, each a short loop whose steps do not wait on one another (the ids the order
// names, then where each block map is, then what each holds), so the processor follows many
// blocks' pointers at once instead of one block's chain after another.
std::vector<LiveBlock> live_blocks(const crdt::Document& doc, const BlockList& list) {
  std::vector<LiveBlock> out;
  auto order = doc.ref(list.order);
  auto blocks = doc.ref(list.blocks);
  if (!order || !blocks) return out;
  size_t length = doc.length(list.order);
  std::vector<const std::string*> named;
  named.reserve(length);
  doc.for_each_element(*order, [&](const crdt::Scalar* v) {
    if (const auto* id = v ? std::get_if<std::string>(v) : nullptr) named.push_back(id);
  });
  BlockIndex index(doc, *blocks, length);
  std::vector<size_t> hashes(named.size());
  for (size_t i = 0; i < named.size(); ++i) hashes[i] = BlockIndex::hash(*named[i]);
  std::vector<crdt::ObjRef> maps;
  maps.reserve(named.size());
  out.reserve(named.size());
  for (size_t i = 0; i < named.size(); ++i) {
    if (i + 8 < named.size()) index.prefetch(hashes[i + 8]);
    auto* b = index.find(*named[i], hashes[i]);
    if (!b || b->seen) continue;  // the first place an id is named counts
    b->seen = true;
    out.push_back(LiveBlock{named[i], {}});
    maps.push_back(b->map);
  }
  doc.for_each_entry_of(maps, [&](size_t i, std::string_view k, const crdt::Scalar* v, const crdt::ObjRef* o) {
    take_field(out[i].fields, k, v, o);
  });
  std::erase_if(out, [](const LiveBlock& b) { return b.fields.deleted; });
  return out;
}

// `reuse`: writes over the blocks a region snapshot of this thread left behind, when they suit.
std::vector<Block> read_blocks(const crdt::Document& doc, const BlockList& list, bool* fields = nullptr,
                               bool reuse = false) {
  auto live = live_blocks(doc, list);
  std::vector<Block> out = reuse ? take_recycled_blocks(live.size()) : std::vector<Block>{};
  out.resize(live.size());
  // A pass per part of a block, for the same reason as above. Every part is assigned, so what
  // the block held before keeps only its storage.
  for (size_t i = 0; i < live.size(); ++i) {
    Block& b = out[i];
    b.id.assign(*live[i].id);
    const auto* kind = live[i].fields.kind;
    if (kind) b.kind.assign(*kind);
    else b.kind.assign(block_kind::paragraph);
    b.marks.clear();
  }
  std::vector<crdt::ObjRef> texts;
  std::vector<size_t> with_text;
  texts.reserve(live.size());
  with_text.reserve(live.size());
  for (size_t i = 0; i < live.size(); ++i) {
    const auto& f = live[i].fields;
    if (f.text) {
      texts.push_back(*f.text);
      with_text.push_back(i);
    } else if (f.plain_text) {
      out[i].text.assign(*f.plain_text);
    } else {
      out[i].text.clear();
    }
  }
  doc.read_texts(texts, [&](size_t t, std::string&& text, const std::vector<crdt::MarkSpan>& marks) {
    Block& b = out[with_text[t]];
    b.text.assign(text);  // a copy into the block's own storage; the reader's buffer serves the next
    if (convert_marks(marks, b.marks) && fields) *fields = true;
  });
  for (size_t i = 0; i < live.size(); ++i) {
    if (live[i].fields.attrs) out[i].attrs = read_attrs(doc, *live[i].fields.attrs);
    else out[i].attrs.clear();
  }
  return out;
}

}  // namespace

void read_fields(Snapshot& s) {
  s.fields.clear();
  for (Region r : kRegions)
    for (const auto& b : s.region(r).blocks)
      for (const auto& m : b.marks)
        if (m.name == mark::field)
          if (auto kind = std::get_if<std::string>(&m.value.v))
            for (size_t at = m.start; at < m.end; ++at) s.fields.push_back(Field{r, b.id, at, *kind});
}

void read_outside_regions(const crdt::Document& doc, const Model& model, Snapshot& s) {
  s.comments.clear();
  s.changes.clear();
  s.styles.clear();
  s.notes.clear();
  s.bookmarks.clear();
  s.meta.clear();
  if (model.comments) {
    for (const auto& id : doc.keys(*model.comments)) {
      auto c = live_comment(doc, model, id);
      if (!c) continue;
      Comment comment{
          id, str(doc, *c, key::author).value_or(""), str(doc, *c, key::date).value_or(""), {}, {}, {}};
      if (auto list = detail::block_list(doc, *c)) comment.blocks = read_blocks(doc, *list);
      comment.replies = read_replies(doc, *c);
      comment.range = anchored_range(doc, model, *c, mark::comment, id);
      s.comments.push_back(std::move(comment));
    }
  }
  if (model.changes) {
    for (const auto& id : doc.keys(*model.changes)) {
      auto c = open_change_entry(doc, model, id);
      if (!c) continue;
      TrackedChange change{id,
                           *kind_of(doc, *c),
                           str(doc, *c, key::author).value_or(""),
                           str(doc, *c, key::date).value_or(""),
                           {}};
      change.range = anchored_range(
          doc, model, *c, change.kind == ChangeKind::Insertion ? mark::insertion : mark::deletion, id);
      s.changes.push_back(std::move(change));
    }
  }
  if (model.styles) {
    for (const auto& id : doc.keys(*model.styles)) {
      auto st = obj(doc, *model.styles, id, crdt::ObjType::Map);
      if (!st || flag(doc, *st, key::deleted)) continue;
      Style style{id, {}};
      if (auto props = obj(doc, *st, key::props, crdt::ObjType::Map)) style.props = read_attrs(doc, *props);
      s.styles.push_back(std::move(style));
    }
  }
  if (model.notes) {
    for (const auto& id : doc.keys(*model.notes)) {
      auto n = obj(doc, *model.notes, id, crdt::ObjType::Map);
      if (!n || flag(doc, *n, key::deleted)) continue;
      Note note{id, str(doc, *n, key::marker).value_or(""), {}};
      if (auto pieces = obj(doc, *n, key::pieces, crdt::ObjType::List))
        note.pieces = detail::strings(doc, *pieces);
      s.notes.push_back(std::move(note));
    }
  }
  if (model.bookmarks) {
    for (const auto& name : doc.keys(*model.bookmarks)) {
      auto b = obj(doc, *model.bookmarks, name, crdt::ObjType::Map);
      if (!b || flag(doc, *b, key::deleted)) continue;
      auto block = str(doc, *b, key::block);
      if (!block) continue;
      auto off = doc.get(*b, key::offset);
      s.bookmarks.push_back(
          Bookmark{name, *block, off ? static_cast<size_t>(off->as_uint().value_or(0)) : 0});
    }
  }
  if (model.meta) {
    for (const auto& k : doc.keys(*model.meta))
      if (auto v = str(doc, *model.meta, k)) s.meta.emplace(k, std::move(*v));
  }
}

}  // namespace detail

std::optional<std::string> Block::attr_str(std::string_view key) const {
  auto it = attrs.find(key);
  if (it == attrs.end()) return std::nullopt;
  if (auto s = std::get_if<std::string>(&it->second)) return *s;
  return std::nullopt;
}
std::optional<int64_t> Block::attr_int(std::string_view key) const {
  auto it = attrs.find(key);
  if (it == attrs.end()) return std::nullopt;
  return crdt::Value{it->second}.as_int();
}
std::optional<double> Block::attr_f64(std::string_view key) const {
  auto it = attrs.find(key);
  if (it == attrs.end()) return std::nullopt;
  return crdt::Value{it->second}.as_f64();
}
std::optional<bool> Block::attr_bool(std::string_view key) const {
  auto it = attrs.find(key);
  if (it == attrs.end()) return std::nullopt;
  if (auto b = std::get_if<bool>(&it->second)) return *b;
  return std::nullopt;
}

RegionSnapshot::~RegionSnapshot() { detail::recycle_blocks(blocks); }

const Block* RegionSnapshot::find(std::string_view id) const {
  for (const auto& b : blocks)
    if (b.id == id) return &b;
  return nullptr;
}
std::optional<size_t> RegionSnapshot::index_of(std::string_view id) const {
  for (size_t i = 0; i < blocks.size(); ++i)
    if (blocks[i].id == id) return i;
  return std::nullopt;
}

std::string Comment::text() const {
  std::string out;
  for (size_t i = 0; i < blocks.size(); ++i) {
    if (i) out += '\n';
    out += blocks[i].text;
  }
  return out;
}

std::string Style::name() const {
  auto it = props.find(style_prop::name);
  if (it != props.end())
    if (auto s = std::get_if<std::string>(&it->second); s && !s->empty()) return *s;
  return id;
}

const Comment* Snapshot::comment(std::string_view id) const {
  for (const auto& c : comments)
    if (c.id == id) return &c;
  return nullptr;
}
const TrackedChange* Snapshot::change(std::string_view id) const {
  for (const auto& c : changes)
    if (c.id == id) return &c;
  return nullptr;
}
const Style* Snapshot::style(std::string_view id) const {
  for (const auto& s : styles)
    if (s.id == id) return &s;
  return nullptr;
}

namespace {
// `fields` is set when some block has a field's mark.
RegionSnapshot read_region(const crdt::Document& doc, const Model& model, Region region, bool* fields) {
  RegionSnapshot out;
  if (const auto& list = model.region(region))
    out.blocks = detail::read_blocks(doc, *list, fields, /*reuse=*/true);
  return out;
}
}  // namespace

RegionSnapshot materialize_region(const crdt::Document& doc, const Model& model, Region region) {
  return read_region(doc, model, region, nullptr);
}

Snapshot materialize(const crdt::Document& doc, const Model& model) {
  Snapshot s;
  // Fields are looked for only when some block has a field's mark: most documents have none, and
  // the look is a second pass over every block's marks.
  bool fields = false;
  for (Region r : kRegions) s.regions[static_cast<size_t>(r)] = read_region(doc, model, r, &fields);
  if (fields) detail::read_fields(s);
  detail::read_outside_regions(doc, model, s);
  return s;
}

std::vector<std::string> blocks_in_order_in(const crdt::Document& doc, const Model& model, Region region) {
  std::vector<std::string> out;
  if (const auto& list = model.region(region))
    for (const auto& b : detail::live_blocks(doc, *list)) out.push_back(*b.id);
  return out;
}

std::vector<std::string> blocks_in_order(const crdt::Document& doc, const Model& model) {
  return blocks_in_order_in(doc, model, Region::Body);
}

std::optional<std::string> block_text(const crdt::Document& doc, const Model& model, std::string_view block) {
  return block_text_in(doc, model, Region::Body, block);
}

std::optional<std::string> block_text_in(const crdt::Document& doc, const Model& model, Region region,
                                         std::string_view block) {
  const auto& list = model.region(region);
  auto blocks = list ? doc.ref(list->blocks) : std::nullopt;
  auto b = blocks ? doc.child(*blocks, block, crdt::ObjType::Map) : std::nullopt;
  if (!b || flag(doc, *b, key::deleted)) return std::nullopt;
  return detail::text_value(doc, *b, key::text);
}

std::vector<std::string> change_ids(const crdt::Document& doc, const Model& model) {
  std::vector<std::string> out;
  if (!model.changes) return out;
  for (auto& id : doc.keys(*model.changes))
    if (open_change_entry(doc, model, id)) out.push_back(std::move(id));
  return out;
}

std::vector<std::string> change_ids_in_block_order(const crdt::Document& doc, const Model& model) {
  auto ids = change_ids(doc, model);
  auto body = blocks_in_order(doc, model);
  std::unordered_map<std::string_view, size_t> place;
  for (size_t i = 0; i < body.size(); ++i) place.emplace(body[i], i);
  struct Keyed {
    size_t block, offset;
    std::string id;
  };
  std::vector<Keyed> keyed;
  keyed.reserve(ids.size());
  for (auto& id : ids) {
    Keyed k{body.size(), 0, std::move(id)};
    // The block the change was made in places it, even once none of its text is left to mark.
    if (auto c = open_change_entry(doc, model, k.id))
      if (auto block = str(doc, *c, key::block))
        if (auto it = place.find(*block); it != place.end()) k.block = it->second;
    if (auto r = change_range(doc, model, k.id)) k.offset = r->start;
    keyed.push_back(std::move(k));
  }
  // Ids are unique, so the order is total without a stable sort.
  std::sort(keyed.begin(), keyed.end(), [](const Keyed& x, const Keyed& y) {
    return std::tie(x.block, x.offset, x.id) < std::tie(y.block, y.offset, y.id);
  });
  std::vector<std::string> out;
  out.reserve(keyed.size());
  for (auto& k : keyed) out.push_back(std::move(k.id));
  return out;
}

std::optional<Range> change_range(const crdt::Document& doc, const Model& model, std::string_view id) {
  auto c = open_change_entry(doc, model, id);
  if (!c) return std::nullopt;
  auto kind = *kind_of(doc, *c);
  return anchored_range(doc, model, *c, kind == ChangeKind::Insertion ? mark::insertion : mark::deletion, id);
}

std::optional<ChangeKind> change_kind(const crdt::Document& doc, const Model& model, std::string_view id) {
  auto c = open_change_entry(doc, model, id);
  if (!c) return std::nullopt;
  return kind_of(doc, *c);
}

std::optional<Range> comment_range(const crdt::Document& doc, const Model& model, std::string_view id) {
  // A resolved comment still tells where it was anchored, so resolving can clear its mark.
  if (!model.comments) return std::nullopt;
  auto c = obj(doc, *model.comments, id, crdt::ObjType::Map);
  if (!c) return std::nullopt;
  return anchored_range(doc, model, *c, mark::comment, id);
}

std::vector<std::string> comment_reply_ids(const crdt::Document& doc, const Model& model,
                                           std::string_view comment) {
  std::vector<std::string> out;
  if (!model.comments) return out;
  auto c = obj(doc, *model.comments, comment, crdt::ObjType::Map);
  if (!c) return out;
  for (auto& r : read_replies(doc, *c)) out.push_back(std::move(r.id));
  return out;
}

std::vector<std::string> style_ids(const crdt::Document& doc, const Model& model) {
  std::vector<std::string> out;
  if (!model.styles) return out;
  for (auto& id : doc.keys(*model.styles))
    if (obj(doc, *model.styles, id, crdt::ObjType::Map)) out.push_back(std::move(id));
  return out;
}

bool style_is_tombstoned(const crdt::Document& doc, const Model& model, std::string_view style) {
  if (!model.styles) return false;
  auto st = obj(doc, *model.styles, style, crdt::ObjType::Map);
  return st && flag(doc, *st, key::deleted);
}

std::optional<crdt::ObjId> block_obj(const crdt::Document& doc, const Model& model, std::string_view block) {
  return region_obj(doc, model, Region::Body, block);
}

std::optional<crdt::ObjId> region_obj(const Model& model, Region region) {
  if (const auto& list = model.region(region)) return list->map;
  return std::nullopt;
}

std::optional<crdt::ObjId> region_obj(const crdt::Document& doc, const Model& model, Region region,
                                      std::string_view block) {
  const auto& list = model.region(region);
  if (!list) return std::nullopt;
  return detail::live_block(doc, *list, block);
}

}  // namespace pelto::model
