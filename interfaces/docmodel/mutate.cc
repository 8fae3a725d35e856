/*
 * DocMut writes the folio model into a CRDT document: per-region ordered block lists with text,
 * attributes and marks, tracked changes, comments with their own blocks and replies, notes,
 * bookmarks, blobs, metadata and styles. Top-level containers are found or created on first use
 * and cached in `model_` slots. Removal sets a `deleted` flag on the entry rather than erasing it.
 * Many writers first compare with what is already stored (put_if_differs, fully_marked, the
 * overlap scans), so repeating a call writes nothing. When `ids_.stages_writes()` holds, attribute
 * and mark writes are buffered and only applied by flush_staged.
 */
#include "interfaces/docmodel/mutate.h"

#include <algorithm>

#include "interfaces/base/utf8.h"
#include "interfaces/docmodel/blobstore.h"
#include "interfaces/docmodel/detail.h"

namespace pelto::model {

namespace {

using detail::flag;
using detail::obj;

// Region name used in error messages.
std::string_view where(Region r) { return region_key(r); }

// Comparing `del` with `length - at` rather than `at + del` with `length` cannot overflow. For
// example, with length 5, at 3 and del 3, the check fails because 3 > 2.
Result<void> check_splice(size_t length, size_t at, size_t del) {
  if (at > length) return failf("offset {} is beyond the text's {} characters", at, length);
  if (del > length - at) return failf("cannot delete {} characters at {} of a text of {}", del, at, length);
  return {};
}

// `allow_empty` lets start == end pass, which is used when removing marks. A reversed span always
// fails, and so does an end past the text.
Result<void> check_span(size_t length, size_t start, size_t end, bool allow_empty) {
  if (start > end || (!allow_empty && start == end))
    return failf("the span [{}, {}) is empty or reversed", start, end);
  if (end > length)
    return failf("the span [{}, {}) ends beyond the text's {} characters", start, end, length);
  return {};
}

// A value that is not a scalar, such as an object, never counts as equal, so put_if_differs
// overwrites it.
bool same_scalar(const crdt::Value& v, const crdt::Scalar& s) {
  const crdt::Scalar* have = v.scalar();
  return have && *have == s;
}

// Whether [start, end) already carries `name` = `value` throughout.
bool fully_marked(const std::vector<crdt::MarkSpan>& marks, size_t start, size_t end, std::string_view name,
                  const crdt::Scalar& value) {
  // Sweeps the matching spans in start order, extending `covered` until a gap appears. Spans [0,3)
  // and [2,6) for the range [1,5) move `covered` from 1 to 3 to 6, which gives true. Spans [0,2)
  // and [3,6) stop at covered 2 because the next span starts at 3, which gives false.
  size_t covered = start;
  std::vector<const crdt::MarkSpan*> spans;
  for (const auto& m : marks)
    if (m.name == name && m.value == value) spans.push_back(&m);
  std::sort(spans.begin(), spans.end(), [](auto* a, auto* b) { return a->start < b->start; });
  for (auto* m : spans) {
    if (m->start > covered) break;
    covered = std::max(covered, m->end);
    if (covered >= end) return true;
  }
  return covered >= end;
}

// The object under `k`, created when missing (or when something of another type is there).
Result<crdt::ObjId> child_or_create(crdt::Document& doc, const crdt::ObjId& map, std::string_view k,
                                    crdt::ObjType type) {
  // `obj` only returns an object of the requested type, so anything else under `k` is replaced by
  // the new object.
  if (auto existing = obj(doc, map, k, type)) return *existing;
  return with_context(doc.put_object(map, k, type), fmt::format("create \"{}\"", k));
}

}  // namespace

// Returns true only when a write happened. An equal scalar already under `key` leaves the document
// untouched.
Result<bool> put_if_differs(crdt::Document& doc, const crdt::ObjId& map, std::string_view key,
                            crdt::Scalar value) {
  if (auto have = doc.get(map, key); have && same_scalar(*have, value)) return false;
  PELTO_CHECK(doc.put(map, key, std::move(value)), fmt::format("write \"{}\"", key));
  return true;
}

// ---- containers ----

Result<crdt::ObjId> DocMut::ensure_container(std::optional<crdt::ObjId>& slot, std::string_view k,
                                             crdt::ObjType type) {
  // The cached slot is used first. Otherwise an existing object of the right type in the folio is
  // adopted before a new one is created, so a loaded document's container is reused rather than
  // replaced.
  if (slot) return *slot;
  if (auto existing = obj(doc_, model_.folio, k, type)) return *(slot = existing);
  PELTO_TRY(auto created, doc_.put_object(model_.folio, k, type), fmt::format("create \"{}\"", k));
  slot = created;
  return created;
}

Result<BlockList> DocMut::ensure_region(Region region) {
  // Regions are indexed by their enum value. A region is a map holding an `order` list of block
  // ids and a `blocks` map from id to block, and the three ids are cached together as a BlockList.
  auto& slot = model_.regions[static_cast<size_t>(region)];
  if (slot) return *slot;
  PELTO_TRY(auto map, child_or_create(doc_, model_.folio, region_key(region), crdt::ObjType::Map),
            "create a region");
  PELTO_TRY(auto order, child_or_create(doc_, map, key::order, crdt::ObjType::List),
            "create a region's order");
  PELTO_TRY(auto blocks, child_or_create(doc_, map, key::blocks, crdt::ObjType::Map),
            "create a region's blocks");
  slot = BlockList{map, order, blocks};
  return *slot;
}

Result<crdt::ObjId> DocMut::live_block(const BlockList& list, std::string_view block, std::string_view what) {
  // Fails with the region or comment name when detail::live_block finds no such block.
  if (auto b = detail::live_block(doc_, list, block)) return *b;
  return failf("no block \"{}\" in the {}", block, what);
}

Result<crdt::ObjId> DocMut::block_text_of(const crdt::ObjId& block_map) {
  if (auto t = obj(doc_, block_map, key::text, crdt::ObjType::Text)) return *t;
  // An older or foreign block without a text object: give it one, keeping a plain string's text.
  std::string old = detail::str(doc_, block_map, key::text).value_or("");
  // put_object replaces the plain string under key::text, which is why the old string was read
  // into `old` first.
  PELTO_TRY(auto t, doc_.put_object(block_map, key::text, crdt::ObjType::Text), "create a block's text");
  if (!old.empty()) PELTO_CHECK(doc_.splice_text(t, 0, 0, old), "keep a block's text");
  return t;
}

// ---- text objects ----

Result<crdt::ObjId> DocMut::text_obj(std::string_view block) { return region_text_obj(Region::Body, block); }

Result<crdt::ObjId> DocMut::region_text_obj(Region region, std::string_view block) {
  PELTO_TRY(auto list, ensure_region(region), "open the region");
  PELTO_TRY(auto b, live_block(list, block, where(region)), "find the block");
  return block_text_of(b);
}

// ---- blocks ----

Result<void> DocMut::splice_text(std::string_view block, size_t at, size_t del, std::string_view text) {
  return splice_text_in(Region::Body, block, at, del, text);
}

Result<void> DocMut::splice_text_in(Region region, std::string_view block, size_t at, size_t del,
                                    std::string_view text) {
  PELTO_TRY(auto t, region_text_obj(region, block), "splice a block's text");
  PELTO_CHECK(check_splice(doc_.length(t), at, del), "splice a block's text");
  // The offsets are validated before this no-op shortcut, so an out-of-range empty splice still
  // fails.
  if (del == 0 && text.empty()) return {};
  return with_context(doc_.splice_text(t, at, del, text), "splice a block's text");
}

Result<std::string> DocMut::insert_block_into(const BlockList& list, std::optional<std::string_view> after,
                                              std::string_view kind, std::string_view what) {
  if (kind.empty()) return fail("a block needs a kind");
  size_t index = 0;
  if (after) {
    std::optional<size_t> found;
    // `hint_` remembers the last block this object inserted and where it went. Inserting a run of
    // blocks, each after the previous one, then skips scanning the order list. The stored index is
    // re-read to confirm it still holds that id, because the list may have changed since.
    if (hint_ && hint_->order == list.order && hint_->id == *after) {
      auto v = doc_.get(list.order, hint_->index);
      if (v && v->as_string() == *after) found = hint_->index;
    }
    if (!found) {
      auto ids = doc_.values(list.order);
      // Falls back to a linear scan of the order list, taking the first position that holds the
      // id.
      for (size_t i = 0; i < ids.size() && !found; ++i)
        if (ids[i].as_string() == *after) found = i;
    }
    // The anchor must be both in the order list and present as a map in `blocks`. Only presence is
    // checked here, so a tombstoned block still works as an anchor.
    if (!found || !obj(doc_, list.blocks, *after, crdt::ObjType::Map))
      return failf("no block \"{}\" in the {} to insert after", *after, what);
    // The new block goes right after the anchor. With no anchor, `index` stays 0 and the block
    // becomes the first one.
    index = *found + 1;
  }
  // New ids are minted until one is not already used as a key in `blocks`.
  std::string id = ids_.mint();
  while (doc_.get(list.blocks, id)) id = ids_.mint();
  // The block map is filled with its kind, an empty text and an empty attribute map before its id
  // is inserted into the order list.
  PELTO_TRY(auto b, doc_.put_object(list.blocks, id, crdt::ObjType::Map), "create a block");
  PELTO_CHECK(doc_.put(b, key::kind, std::string(kind)), "write the block's kind");
  PELTO_CHECK(doc_.put_object(b, key::text, crdt::ObjType::Text), "create the block's text");
  PELTO_CHECK(doc_.put_object(b, key::attrs, crdt::ObjType::Map), "create the block's attributes");
  PELTO_CHECK(doc_.insert(list.order, index, id), "place the block");
  // Points the hint at the new block, so the next insert after it can skip the scan.
  hint_ = Hint{list.order, id, index};
  return id;
}

Result<std::string> DocMut::insert_block(std::optional<std::string_view> after, std::string_view kind) {
  return insert_block_in(Region::Body, after, kind);
}

Result<std::string> DocMut::insert_block_in(Region region, std::optional<std::string_view> after,
                                            std::string_view kind) {
  PELTO_TRY(auto list, ensure_region(region), "open the region");
  return with_context(insert_block_into(list, after, kind, where(region)), "insert a block");
}

Result<void> DocMut::tombstone_block_in(Region region, std::string_view block) {
  PELTO_TRY(auto list, ensure_region(region), "open the region");
  // Uses `obj` rather than live_block, so tombstoning an already tombstoned block succeeds and
  // put_if_differs writes nothing.
  auto b = obj(doc_, list.blocks, block, crdt::ObjType::Map);
  if (!b) return failf("no block \"{}\" in the {}", block, where(region));
  PELTO_CHECK(put_if_differs(doc_, *b, key::deleted, true), "tombstone a block");
  return {};
}

Result<void> DocMut::set_kind_in(Region region, std::string_view block, std::string_view kind) {
  if (kind.empty()) return fail("a block needs a kind");
  PELTO_TRY(auto list, ensure_region(region), "open the region");
  PELTO_TRY(auto b, live_block(list, block, where(region)), "set a block's kind");
  PELTO_CHECK(put_if_differs(doc_, b, key::kind, std::string(kind)), "set a block's kind");
  return {};
}

Result<void> DocMut::set_attr_in(Region region, std::string_view block, std::string_view k,
                                 crdt::Scalar value) {
  if (k.empty()) return fail("an attribute needs a key");
  PELTO_TRY(auto list, ensure_region(region), "open the region");
  PELTO_TRY(auto b, live_block(list, block, where(region)), "set a block attribute");
  // A block without an attribute map, or with something else under that key, gets a new map here.
  PELTO_TRY(auto attrs, child_or_create(doc_, b, key::attrs, crdt::ObjType::Map),
            "create the block's attributes");
  PELTO_CHECK(put_if_differs(doc_, attrs, k, std::move(value)), "set a block attribute");
  return {};
}

Result<void> DocMut::set_mark_in(Region region, std::string_view block, size_t start, size_t end,
                                 std::string_view name, crdt::Scalar value) {
  if (name.empty()) return fail("a mark needs a name");
  PELTO_TRY(auto t, region_text_obj(region, block), "mark a block's text");
  // Empty spans are rejected for marking.
  PELTO_CHECK(check_span(doc_.length(t), start, end, false), "mark a block's text");
  // When the whole range already carries this name and value, nothing is written.
  if (fully_marked(doc_.marks(t), start, end, name, value)) return {};
  return with_context(doc_.mark(t, start, end, name, std::move(value), expand_for(name)),
                      "mark a block's text");
}

Result<void> DocMut::remove_mark_in(Region region, std::string_view block, size_t start, size_t end,
                                    std::string_view name) {
  PELTO_TRY(auto t, region_text_obj(region, block), "unmark a block's text");
  PELTO_CHECK(check_span(doc_.length(t), start, end, true), "unmark a block's text");
  bool present = false;
  // Unmarks only if some span with this name overlaps [start, end), whatever its value. An empty
  // range can never overlap, so it returns without writing.
  for (const auto& m : doc_.marks(t))
    if (m.name == name && m.start < end && start < m.end) present = true;
  if (!present) return {};
  return with_context(doc_.unmark(t, start, end, name, expand_for(name)), "unmark a block's text");
}

Result<void> DocMut::restyle_spans_in(Region region, std::string_view block,
                                      std::span<const std::pair<size_t, size_t>> spans,
                                      std::span<const std::string> clear, std::string_view name,
                                      const std::optional<crdt::Scalar>& value) {
  // Every name in `clear` must be non-empty as well as `name`.
  if (name.empty() || std::ranges::any_of(clear, [](const std::string& c) { return c.empty(); }))
    return fail("a mark needs a name");
  PELTO_TRY(auto t, region_text_obj(region, block), "restyle a block's text");
  const size_t length = doc_.length(t);
  // Empty spans are allowed only when no new value is given, that is, when the call only clears.
  for (const auto& [start, end] : spans)
    PELTO_CHECK(check_span(length, start, end, !value), "restyle a block's text");
  // Where each name was marked before the first write, as sorted disjoint runs. The writes below
  // only remove marks, or add `name` where they removed it first, so a run found here that is gone
  // by now costs one unmark that changes nothing, and a name not found here is absent unless this
  // call marked it, in which case marking it again gives the same result.
  std::map<std::string_view, std::vector<std::pair<size_t, size_t>>, std::less<>> runs;
  const std::vector<crdt::MarkSpan> before = doc_.marks(t);
  for (const auto& m : before) runs[m.name].emplace_back(m.start, m.end);
  auto present = [&](std::string_view n, size_t start, size_t end) {
    auto it = runs.find(n);
    if (it == runs.end()) return false;
    // upper_bound on run ends finds the first run ending after `start`, and it overlaps when it
    // begins before `end`. With runs [0,2) and [5,8), the query [3,6) finds [5,8) and 5 < 6 gives
    // true.
    auto run = std::ranges::upper_bound(it->second, start, {}, [](const auto& r) { return r.second; });
    return run != it->second.end() && run->first < end;
  };
  auto unmark = [&](std::string_view n, size_t start, size_t end) -> Result<void> {
    // An empty span, or one where the name had no run before the first write, costs no write.
    if (start == end || !present(n, start, end)) return {};
    return with_context(doc_.unmark(t, start, end, n, expand_for(n)), "unmark a block's text");
  };
  for (const auto& [start, end] : spans) {
    // Clears the listed names, then `name` itself, then writes the new value. The new value
    // therefore replaces any older value of `name` on the span instead of overlapping it.
    for (const auto& c : clear) PELTO_CHECK(unmark(c, start, end), c);
    PELTO_CHECK(unmark(name, start, end), name);
    if (value) PELTO_CHECK(doc_.mark(t, start, end, name, *value, expand_for(name)), "mark a block's text");
  }
  return {};
}

// ---- staged writes ----

Result<void> DocMut::stage_attr(std::string_view block, std::string_view k, crdt::Scalar value) {
  // Without staging, the write goes straight to the document.
  if (!ids_.stages_writes()) return set_attr_in(Region::Body, block, k, std::move(value));
  if (k.empty()) return fail("an attribute needs a key");
  PELTO_TRY(auto list, ensure_region(Region::Body), "open the region");
  // The block is checked now, so an unknown block fails at staging time, not at flush.
  PELTO_CHECK(live_block(list, block, where(Region::Body)), "stage a block attribute");
  // Keyed by (block, attribute), so a later stage of the same pair replaces the earlier value.
  staged_attrs_[{std::string(block), std::string(k)}] = std::move(value);
  return {};
}

Result<void> DocMut::stage_mark(Region region, std::string_view block, size_t start, size_t end,
                                std::string_view name, crdt::Scalar value) {
  if (!ids_.stages_writes()) return set_mark_in(region, block, start, end, name, std::move(value));
  if (name.empty()) return fail("a mark needs a name");
  PELTO_TRY(auto t, region_text_obj(region, block), "stage a mark");
  PELTO_CHECK(check_span(doc_.length(t), start, end, false), "stage a mark");
  auto& last = staged_marks_;
  // Merges only with the most recently staged mark, and only for the same region, block, name and
  // value with overlapping or touching ranges. For example, [2,5) followed by [5,9) becomes [2,9).
  if (!last.empty()) {
    auto& prev = last.back();
    if (prev.region == region && prev.block == block && prev.name == name && prev.value == value &&
        start <= prev.end && prev.start <= end) {
      prev.start = std::min(prev.start, start);
      prev.end = std::max(prev.end, end);
      return {};
    }
  }
  last.push_back(StagedMark{region, std::string(block), start, end, std::string(name), std::move(value)});
  return {};
}

Result<void> DocMut::flush_staged() {
  // The buffers are moved out and cleared before any write, so they are empty when flushing
  // starts. If a write fails, the entries after it are dropped, not kept for a later flush.
  auto attrs = std::move(staged_attrs_);
  auto marks = std::move(staged_marks_);
  staged_attrs_.clear();
  staged_marks_.clear();
  // Attributes are written before marks, in the map's key order. Marks are written in staging
  // order.
  for (auto& [where_key, value] : attrs)
    PELTO_CHECK(set_attr_in(Region::Body, where_key.first, where_key.second, std::move(value)),
                "write a staged attribute");
  for (auto& m : marks)
    PELTO_CHECK(set_mark_in(m.region, m.block, m.start, m.end, m.name, std::move(m.value)),
                "write a staged mark");
  return {};
}

// ---- tracked changes ----

Result<std::string> DocMut::record_change(ChangeKind kind, std::string_view block, std::string_view author,
                                          std::string_view date) {
  PELTO_TRY(auto changes, ensure_container(model_.changes, key::changes, crdt::ObjType::Map),
            "open the changes");
  // New ids are minted until one is not already a key in the changes map.
  std::string id = ids_.mint();
  while (doc_.get(changes, id)) id = ids_.mint();
  PELTO_TRY(auto c, doc_.put_object(changes, id, crdt::ObjType::Map), "record a tracked change");
  std::string_view kind_word =
      kind == ChangeKind::Insertion ? tracked_change::insertion : tracked_change::deletion;
  PELTO_CHECK(doc_.put(c, key::kind, std::string(kind_word)), "kind");
  PELTO_CHECK(doc_.put(c, key::author, std::string(author)), "author");
  PELTO_CHECK(doc_.put(c, key::date, std::string(date)), "date");
  PELTO_CHECK(doc_.put(c, key::block, std::string(block)), "block");
  return id;
}

Result<std::string> DocMut::insert_tracked(std::string_view block, size_t at, std::string_view text,
                                           std::string_view author, std::string_view date) {
  if (text.empty()) return fail("a tracked insertion needs text");
  PELTO_TRY(auto t, text_obj(block), "insert tracked text");
  PELTO_CHECK(check_splice(doc_.length(t), at, 0), "insert tracked text");
  PELTO_CHECK(doc_.splice_text(t, at, 0, text), "insert tracked text");
  PELTO_TRY(auto id, record_change(ChangeKind::Insertion, block, author, date), "insert tracked text");
  // The mark's end is measured in characters with utf8::length, matching the character offsets
  // used for `at`. Inserting a two-character text at 4 marks [4,6).
  PELTO_CHECK(doc_.mark(t, at, at + utf8::length(text), mark::insertion, id, expand_for(mark::insertion)),
              "mark the tracked insertion");
  return id;
}

Result<std::string> DocMut::delete_tracked(std::string_view block, size_t start, size_t end,
                                           std::string_view author, std::string_view date) {
  PELTO_TRY(auto t, text_obj(block), "delete tracked text");
  PELTO_CHECK(check_span(doc_.length(t), start, end, false), "delete tracked text");
  // A tracked deletion only marks the text, and the characters stay until the change is resolved.
  PELTO_TRY(auto id, record_change(ChangeKind::Deletion, block, author, date), "delete tracked text");
  PELTO_CHECK(doc_.mark(t, start, end, mark::deletion, id, expand_for(mark::deletion)),
              "mark the tracked deletion");
  return id;
}

Result<crdt::ObjId> DocMut::open_change(std::string_view id, ChangeKind& kind) {
  // A failed change_kind lookup is reported as there being no open change with this id.
  auto k = change_kind(doc_, model_, id);
  if (!k) return failf("no open tracked change \"{}\"", id);
  kind = *k;
  return *obj(doc_, *model_.changes, id, crdt::ObjType::Map);
}

Result<void> DocMut::resolve_change(std::string_view id, bool accept) {
  ChangeKind kind;
  PELTO_TRY(auto entry, open_change(id, kind), accept ? "accept a change" : "reject a change");
  std::string_view name = kind == ChangeKind::Insertion ? mark::insertion : mark::deletion;
  // Text is removed when an insertion is rejected or a deletion is accepted. In the other two
  // cases the text stays and only its mark is cleared.
  bool remove_text = (kind == ChangeKind::Insertion) != accept;
  auto block = detail::str(doc_, entry, key::block);
  // If the block or its text cannot be found, no text is touched but the change is still marked
  // resolved below.
  auto bmap = block ? block_obj(doc_, model_, *block) : std::nullopt;
  auto t = bmap ? obj(doc_, *bmap, key::text, crdt::ObjType::Text) : std::nullopt;
  if (t) {
    std::vector<crdt::MarkSpan> spans;
    for (auto& m : doc_.marks(*t)) {
      auto s = std::get_if<std::string>(&m.value);
      if (m.name == name && s && *s == id && m.start < m.end) spans.push_back(std::move(m));
    }
    // Spans are handled from the highest start down, so removing text cannot shift spans not yet
    // handled. With [2,4) and [7,9), deleting 7..9 first leaves [2,4) still valid.
    std::sort(spans.begin(), spans.end(), [](const auto& a, const auto& b) { return a.start > b.start; });
    for (const auto& m : spans) {
      if (remove_text)
        PELTO_CHECK(doc_.splice_text(*t, m.start, m.end - m.start, ""), "remove the change's text");
      else
        PELTO_CHECK(doc_.unmark(*t, m.start, m.end, name, expand_for(name)), "clear the change's mark");
    }
  }
  // Marked resolved even when no marked spans were found.
  PELTO_CHECK(put_if_differs(doc_, entry, key::resolved, true), "resolve the change");
  return {};
}

Result<void> DocMut::accept_change(std::string_view id) { return resolve_change(id, true); }
Result<void> DocMut::reject_change(std::string_view id) { return resolve_change(id, false); }

// ---- comments ----

Result<crdt::ObjId> DocMut::comment_obj(std::string_view comment) {
  // A tombstoned comment is treated as missing.
  if (model_.comments)
    if (auto c = obj(doc_, *model_.comments, comment, crdt::ObjType::Map); c && !flag(doc_, *c, key::deleted))
      return *c;
  return failf("no comment \"{}\"", comment);
}

Result<BlockList> DocMut::comment_blocks(std::string_view comment) {
  PELTO_TRY(auto c, comment_obj(comment), "open the comment");
  // A comment that already has its block list uses it. Otherwise any missing order list or blocks
  // map is created here.
  if (auto list = detail::block_list(doc_, c)) return *list;
  PELTO_TRY(auto order, child_or_create(doc_, c, key::order, crdt::ObjType::List),
            "create the comment's order");
  PELTO_TRY(auto blocks, child_or_create(doc_, c, key::blocks, crdt::ObjType::Map),
            "create the comment's blocks");
  return BlockList{c, order, blocks};
}

Result<std::string> DocMut::insert_comment(std::string_view author, std::string_view date) {
  PELTO_TRY(auto comments, ensure_container(model_.comments, key::comments, crdt::ObjType::Map),
            "open the comments");
  std::string id = ids_.mint();
  while (doc_.get(comments, id)) id = ids_.mint();
  PELTO_TRY(auto c, doc_.put_object(comments, id, crdt::ObjType::Map), "create a comment");
  PELTO_CHECK(doc_.put(c, key::author, std::string(author)), "comment author");
  PELTO_CHECK(doc_.put(c, key::date, std::string(date)), "comment date");
  PELTO_CHECK(doc_.put_object(c, key::order, crdt::ObjType::List), "comment order");
  PELTO_CHECK(doc_.put_object(c, key::blocks, crdt::ObjType::Map), "comment blocks");
  // Reply containers are created up front, and add_comment_reply still creates them if they are
  // missing.
  PELTO_CHECK(doc_.put_object(c, key::reply_order, crdt::ObjType::List), "comment reply order");
  PELTO_CHECK(doc_.put_object(c, key::replies, crdt::ObjType::Map), "comment replies");
  return id;
}

Result<std::string> DocMut::insert_comment_block(std::string_view comment,
                                                 std::optional<std::string_view> after,
                                                 std::string_view kind) {
  PELTO_TRY(auto list, comment_blocks(comment), "insert a comment block");
  return with_context(insert_block_into(list, after, kind, "comment"), "insert a comment block");
}

Result<void> DocMut::splice_comment_text(std::string_view comment, std::string_view block, size_t at,
                                         size_t del, std::string_view text) {
  PELTO_TRY(auto list, comment_blocks(comment), "splice a comment's text");
  PELTO_TRY(auto b, live_block(list, block, "comment"), "splice a comment's text");
  PELTO_TRY(auto t, block_text_of(b), "splice a comment's text");
  PELTO_CHECK(check_splice(doc_.length(t), at, del), "splice a comment's text");
  if (del == 0 && text.empty()) return {};
  return with_context(doc_.splice_text(t, at, del, text), "splice a comment's text");
}

Result<void> DocMut::add_comment_mark(std::string_view block, size_t start, size_t end,
                                      std::string_view comment) {
  PELTO_TRY(auto c, comment_obj(comment), "anchor a comment");
  PELTO_TRY(auto t, text_obj(block), "anchor a comment");
  PELTO_CHECK(check_span(doc_.length(t), start, end, false), "anchor a comment");
  // The comment records the block it was last anchored to. The mark's value is the comment id.
  PELTO_CHECK(put_if_differs(doc_, c, key::block, std::string(block)), "anchor a comment");
  PELTO_CHECK(doc_.mark(t, start, end, mark::comment, std::string(comment), expand_for(mark::comment)),
              "anchor a comment");
  return {};
}

Result<std::string> DocMut::add_comment_reply(std::string_view comment, std::string_view author,
                                              std::string_view date, std::string_view text) {
  PELTO_TRY(auto c, comment_obj(comment), "reply to a comment");
  PELTO_TRY(auto order, child_or_create(doc_, c, key::reply_order, crdt::ObjType::List),
            "create the reply order");
  PELTO_TRY(auto replies, child_or_create(doc_, c, key::replies, crdt::ObjType::Map), "create the replies");
  std::string id = ids_.mint();
  while (doc_.get(replies, id)) id = ids_.mint();
  PELTO_TRY(auto r, doc_.put_object(replies, id, crdt::ObjType::Map), "create a reply");
  PELTO_CHECK(doc_.put(r, key::author, std::string(author)), "reply author");
  PELTO_CHECK(doc_.put(r, key::date, std::string(date)), "reply date");
  PELTO_TRY(auto t, doc_.put_object(r, key::text, crdt::ObjType::Text), "reply text");
  // Each reply has its own text object, and an empty reply text skips the splice.
  if (!text.empty()) PELTO_CHECK(doc_.splice_text(t, 0, 0, text), "reply text");
  // Replies are appended at the end of the reply order.
  PELTO_CHECK(doc_.insert(order, doc_.length(order), id), "place the reply");
  return id;
}

Result<void> DocMut::remove_comment_reply(std::string_view comment, std::string_view reply) {
  // Looks the comment up directly, so replies can be removed even from a tombstoned comment.
  auto c = model_.comments ? obj(doc_, *model_.comments, comment, crdt::ObjType::Map) : std::nullopt;
  auto replies = c ? obj(doc_, *c, key::replies, crdt::ObjType::Map) : std::nullopt;
  auto r = replies ? obj(doc_, *replies, reply, crdt::ObjType::Map) : std::nullopt;
  if (!r) return failf("no reply \"{}\" to comment \"{}\"", reply, comment);
  PELTO_CHECK(put_if_differs(doc_, *r, key::deleted, true), "remove a reply");
  return {};
}

Result<void> DocMut::tombstone_comment(std::string_view id) {
  auto c = model_.comments ? obj(doc_, *model_.comments, id, crdt::ObjType::Map) : std::nullopt;
  if (!c) return failf("no comment \"{}\"", id);
  PELTO_CHECK(put_if_differs(doc_, *c, key::deleted, true), "tombstone a comment");
  return {};
}

// ---- fields, notes, bookmarks, blobs, metadata, styles ----

Result<void> DocMut::insert_page_number_field(Region region, std::string_view block, size_t at) {
  PELTO_TRY(auto t, region_text_obj(region, block), "insert a page-number field");
  PELTO_CHECK(check_splice(doc_.length(t), at, 0), "insert a page-number field");
  // The field is the field character inserted into the text, marked over one position with the
  // field mark whose value is mark::page_number.
  PELTO_CHECK(doc_.splice_text(t, at, 0, mark::field_char), "insert a page-number field");
  PELTO_CHECK(doc_.mark(t, at, at + 1, mark::field, std::string(mark::page_number), expand_for(mark::field)),
              "mark the page-number field");
  return {};
}

Result<std::string> DocMut::insert_note(std::string_view marker, std::span<const std::string> pieces) {
  PELTO_TRY(auto notes, ensure_container(model_.notes, key::notes, crdt::ObjType::Map), "open the notes");
  std::string id = ids_.mint();
  while (doc_.get(notes, id)) id = ids_.mint();
  PELTO_TRY(auto n, doc_.put_object(notes, id, crdt::ObjType::Map), "create a note");
  PELTO_CHECK(doc_.put(n, key::marker, std::string(marker)), "note marker");
  PELTO_TRY(auto list, doc_.put_object(n, key::pieces, crdt::ObjType::List), "note pieces");
  // Pieces are stored in the given order as list entries.
  for (size_t i = 0; i < pieces.size(); ++i) PELTO_CHECK(doc_.insert(list, i, pieces[i]), "note piece");
  return id;
}

Result<void> DocMut::tombstone_note(std::string_view id) {
  auto n = model_.notes ? obj(doc_, *model_.notes, id, crdt::ObjType::Map) : std::nullopt;
  if (!n) return failf("no note \"{}\"", id);
  PELTO_CHECK(put_if_differs(doc_, *n, key::deleted, true), "tombstone a note");
  return {};
}

Result<void> DocMut::set_bookmark(std::string_view name, std::string_view block, size_t offset) {
  if (name.empty()) return fail("a bookmark needs a name");
  PELTO_TRY(auto t, text_obj(block), "set a bookmark");
  PELTO_CHECK(check_splice(doc_.length(t), offset, 0), "set a bookmark");
  PELTO_TRY(auto marks, ensure_container(model_.bookmarks, key::bookmarks, crdt::ObjType::Map),
            "open the bookmarks");
  // A bookmark is keyed by name, so setting an existing name moves it instead of adding a second
  // one.
  PELTO_TRY(auto b, child_or_create(doc_, marks, name, crdt::ObjType::Map), "create a bookmark");
  PELTO_CHECK(put_if_differs(doc_, b, key::block, std::string(block)), "bookmark block");
  // The offset is stored as int64_t.
  PELTO_CHECK(put_if_differs(doc_, b, key::offset, static_cast<int64_t>(offset)), "bookmark offset");
  // Setting a bookmark that was removed clears its deleted flag again.
  if (flag(doc_, b, key::deleted)) PELTO_CHECK(doc_.put(b, key::deleted, false), "revive a bookmark");
  return {};
}

Result<void> DocMut::remove_bookmark(std::string_view name) {
  auto b = model_.bookmarks ? obj(doc_, *model_.bookmarks, name, crdt::ObjType::Map) : std::nullopt;
  if (!b) return failf("no bookmark \"{}\"", name);
  PELTO_CHECK(put_if_differs(doc_, *b, key::deleted, true), "remove a bookmark");
  return {};
}

Result<std::string> DocMut::put_blob(const blobstore::Store& store, std::span<const uint8_t> bytes) {
  // The bytes go to the local store first. The returned hash is the key, so bytes already present
  // as Bytes under that hash are not written again.
  PELTO_TRY(auto hash, store.put(bytes), "store the blob on this machine");
  PELTO_TRY(auto blobs, ensure_container(model_.blobs, key::blobs, crdt::ObjType::Map), "open the blobs");
  if (auto have = doc_.get(blobs, hash);
      have && have->scalar() && std::holds_alternative<crdt::Bytes>(*have->scalar()))
    return hash;
  PELTO_CHECK(doc_.put(blobs, hash, crdt::Bytes(bytes.begin(), bytes.end())), "put the blob in the document");
  return hash;
}

Result<void> DocMut::set_meta_str(std::string_view k, std::string_view text) {
  if (k.empty()) return fail("a metadata entry needs a key");
  PELTO_TRY(auto meta, ensure_container(model_.meta, key::meta, crdt::ObjType::Map), "open the metadata");
  PELTO_CHECK(put_if_differs(doc_, meta, k, std::string(text)), "set a metadata entry");
  return {};
}

Result<void> DocMut::set_style(std::string_view style, const Attrs& properties) {
  if (style.empty()) return fail("a style needs an id");
  PELTO_TRY(auto styles, ensure_container(model_.styles, key::styles, crdt::ObjType::Map), "open the styles");
  auto s = obj(doc_, styles, style, crdt::ObjType::Map);
  // A deleted style is refused rather than revived, unlike a bookmark.
  if (s && flag(doc_, *s, key::deleted)) return failf("style \"{}\" is deleted", style);
  if (!s) {
    PELTO_TRY(auto created, doc_.put_object(styles, style, crdt::ObjType::Map), "create a style");
    s = created;
  }
  PELTO_TRY(auto props, child_or_create(doc_, *s, key::props, crdt::ObjType::Map),
            "create a style's properties");
  // Only the given properties are written, and properties not listed keep their current values.
  for (const auto& [k, v] : properties)
    PELTO_CHECK(put_if_differs(doc_, props, k, v), "set a style property");
  return {};
}

Result<void> DocMut::tombstone_style(std::string_view style) {
  // Built-in styles are refused before any lookup.
  if (is_builtin_style(style)) return failf("the built-in style \"{}\" cannot be deleted", style);
  auto s = model_.styles ? obj(doc_, *model_.styles, style, crdt::ObjType::Map) : std::nullopt;
  if (!s) return failf("no style \"{}\"", style);
  PELTO_CHECK(put_if_differs(doc_, *s, key::deleted, true), "tombstone a style");
  return {};
}

}  // namespace pelto::model
