/*
 * Keeps a Snapshot in step with a CRDT document by mapping each document object to the region and
 * block that owns it (owners_) and by keeping per-region order state (orders_). The constructor
 * drains the changed-object log and reads everything. refresh drains the log again, sorts changed
 * objects, keys and elements by owner, and then tries two cheap paths per region: placing new
 * order elements, then re-reading changed blocks in place. It falls back to read_region, which
 * re-reads the order but reuses untouched blocks. Positions avoid renumbering on every placement
 * by logging shifts that shift folds back in after kMaxShifts.
 */
#include "interfaces/docmodel/live.h"

#include <algorithm>
#include <unordered_set>

#include "interfaces/docmodel/detail.h"

namespace pelto::model {
namespace {

bool has_mark_named(const Block& b, std::initializer_list<std::string_view> names) {
  for (const auto& m : b.marks)
    for (auto n : names)
      if (m.name == n) return true;
  return false;
}

// Marks that something outside the regions reads: comment and tracked-change anchors.
bool has_anchor_marks(const Block& b) {
  return has_mark_named(b, {mark::comment, mark::insertion, mark::deletion});
}
bool has_field_marks(const Block& b) { return has_mark_named(b, {mark::field}); }

// Past this many shifts the shown blocks are numbered afresh: a position costs at most this many
// steps, and a renumbering (a pass over the blocks) comes once per this many placements.
constexpr size_t kMaxShifts = 64;

// Where the block shown at the order's element `at` sits among the region's blocks.
size_t shown_before(const std::vector<uint8_t>& shows, size_t at) {
  // Counts the shown elements strictly before `at`: with shows = {1,0,1,1} and at = 3, the block
  // sits at index 2.
  return static_cast<size_t>(std::count(shows.begin(), shows.begin() + static_cast<ptrdiff_t>(at), 1));
}

}  // namespace

size_t LiveSnapshot::ObjIdHash::operator()(const crdt::ObjId& id) const noexcept {
  // The counter is mixed by a multiply, then each actor byte is folded in with an xor followed by
  // a multiply, so ids that differ only in their actor still spread across buckets.
  size_t h = std::hash<uint64_t>()(id.counter * 0x9E3779B97F4A7C15ull);
  for (uint8_t b : id.actor.bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

LiveSnapshot::LiveSnapshot(crdt::Document& doc, const Model& model) : model_(model) {
  // Draining the log before the full read means the next refresh sees only writes made after it.
  doc.take_changed_objects();
  read_whole(doc);
}

void LiveSnapshot::own_block(Region region, const std::string& id, const crdt::ObjId& map,
                             const detail::BlockObjects& objects) {
  // Registers the block map and, when present, its text and attrs objects, so a later change to
  // any of them traces back to this block id.
  owners_[map] = Owner{Role::Block, region, id};
  if (objects.text) owners_[*objects.text] = Owner{Role::Text, region, id};
  if (objects.attrs) owners_[*objects.attrs] = Owner{Role::Attrs, region, id};
}

std::optional<size_t> LiveSnapshot::position(Region region, const std::string& id) const {
  const auto& state = orders_[static_cast<size_t>(region)];
  auto named = state.named.find(id);
  if (named == state.named.end() || !named->second.live) return std::nullopt;
  size_t at = named->second.index;
  // Replays the shifts logged since the block was numbered. A placement counts when it is at or
  // before the block, a removal only when strictly before. Example: a block numbered 5, then +1 at
  // 5 and -1 at 2, moves to 6 and back to 5.
  for (size_t j = named->second.numbered; j < state.shifts.size(); ++j) {
    auto [index, by] = state.shifts[j];
    if (by > 0 ? index <= at : index < at) at += static_cast<size_t>(by);
  }
  return at;
}

void LiveSnapshot::shift(Region region, size_t index, int by) {
  auto i = static_cast<size_t>(region);
  auto& state = orders_[i];
  state.shifts.emplace_back(index, by);
  // Past kMaxShifts, the log is cleared and every shown block is renumbered by its snapshot index
  // with numbered 0, so positions read directly again.
  if (state.shifts.size() <= kMaxShifts) return;
  state.shifts.clear();
  const auto& blocks = snapshot_.regions[i].blocks;
  for (size_t k = 0; k < blocks.size(); ++k) {
    auto& named = state.named[blocks[k].id];
    named.index = k;
    named.numbered = 0;
  }
}

void LiveSnapshot::read_whole(const crdt::Document& doc) {
  // Resets everything and registers each region's map, order and blocks map as owners so refresh
  // can classify changes to them. It then reads each region, the page-number fields and the parts
  // outside the regions.
  snapshot_ = Snapshot{};
  owners_.clear();
  for (Region r : kRegions) {
    orders_[static_cast<size_t>(r)] = {};
    const auto& list = model_.region(r);
    if (!list) continue;
    owners_[list->map] = Owner{Role::Region, r, {}};
    owners_[list->order] = Owner{Role::Order, r, {}};
    owners_[list->blocks] = Owner{Role::Blocks, r, {}};
    read_region(doc, r, nullptr);
  }
  detail::read_fields(snapshot_);
  detail::read_outside_regions(doc, model_, snapshot_);
}

void LiveSnapshot::read_region(const crdt::Document& doc, Region region, const RegionChanges* changes,
                               std::vector<std::string>* reread) {
  auto i = static_cast<size_t>(region);
  auto& blocks = snapshot_.regions[i].blocks;
  // The old state and blocks are moved aside so kept blocks can be moved out of old_blocks instead
  // of read again.
  OrderState old = std::move(orders_[i]);
  std::vector<Block> old_blocks = std::move(blocks);
  OrderState& state = orders_[i] = {};
  blocks = {};
  const auto& list = model_.region(region);
  auto order = list ? doc.ref(list->order) : std::nullopt;
  if (!order) return;
  auto map_of_blocks = doc.ref(list->blocks);

  // A block keeps its old read while nothing of it changed: the same map, live before and now.
  // Each is taken once (an id shows once), and leaves the index before it is moved away.
  std::unordered_map<std::string_view, size_t> old_index;
  if (changes) {
    old_index.reserve(old_blocks.size());
    for (size_t k = 0; k < old_blocks.size(); ++k) old_index.emplace(old_blocks[k].id, k);
  }
  auto old_read = [&](const std::string& id, const crdt::ObjId& map) -> Block* {
    // Reuse needs a changes set (a whole read passes none), no change to the block's own objects
    // or its blocks-map entry, and the same live map as before.
    if (!changes || changes->blocks.contains(id) || changes->rewritten.contains(id)) return nullptr;
    auto named = old.named.find(id);
    if (named == old.named.end() || !named->second.live || named->second.map != map) return nullptr;
    auto it = old_index.find(id);
    if (it == old_index.end()) return nullptr;
    Block* kept = &old_blocks[it->second];
    old_index.erase(it);
    return kept;
  };

  auto elems = doc.element_ids(*order);
  state.shows.assign(elems.size(), 0);
  state.named.reserve(elems.size());
  blocks.reserve(elems.size());
  size_t at = 0;
  // Visits every element, including ones that name no string id, so `here` stays aligned with
  // elems and with shows.
  doc.for_each_element(*order, [&](const crdt::Scalar* v) {
    size_t here = at++;
    const auto* id = v ? std::get_if<std::string>(v) : nullptr;
    if (!id || here >= elems.size()) return;
    Named& named = state.named[*id];
    if (named.names++ > 0) return;  // named twice: the first counts
    named.elem = elems[here];
    auto map = map_of_blocks ? doc.child(*map_of_blocks, *id, crdt::ObjType::Map) : std::nullopt;
    if (!map) return;
    named.map = doc.id(*map);
    named.live = !detail::flag(doc, *map, key::deleted);
    // A tombstoned block still has its map registered, so undeleting it arrives as a change to a
    // known block.
    if (!named.live) {
      owners_[*named.map] = Owner{Role::Block, region, *id};
      return;
    }
    // Only live blocks mark their element shown and take the next snapshot index.
    state.shows[here] = 1;
    named.index = blocks.size();
    if (Block* kept = old_read(*id, *named.map)) {
      blocks.push_back(std::move(*kept));
      return;
    }
    detail::BlockObjects objects;
    blocks.push_back(detail::read_block(doc, *map, *id, &objects));
    own_block(region, *id, *named.map, objects);
    if (reread) reread->push_back(*id);
  });
}

void LiveSnapshot::show_block(const crdt::Document& doc, Region region, const std::string& id,
                              const crdt::ObjRef& map, size_t at, MarksTouched& marks,
                              std::vector<std::string>& reread) {
  auto i = static_cast<size_t>(region);
  auto& state = orders_[i];
  auto& blocks = snapshot_.regions[i].blocks;
  state.shows[at] = 1;
  detail::BlockObjects objects;
  Block b = detail::read_block(doc, map, id, &objects);
  own_block(region, id, doc.id(map), objects);
  marks.anchors = marks.anchors || has_anchor_marks(b);
  marks.fields = marks.fields || has_field_marks(b);
  // The block goes in at the count of shown elements ahead of `at`, and a +1 shift at that index
  // is logged so blocks numbered earlier move past it.
  size_t index = shown_before(state.shows, at);
  blocks.insert(blocks.begin() + static_cast<ptrdiff_t>(index), std::move(b));
  reread.push_back(id);
  Named& named = state.named[id];
  named.index = index;
  named.numbered = state.shifts.size() + 1;  // after its own placing
  shift(region, index, +1);
}

bool LiveSnapshot::place_new_elements(const crdt::Document& doc, Region region,
                                      const std::vector<crdt::ElemId>& elements, MarksTouched& marks,
                                      size_t& placed_blocks, std::vector<std::string>& reread) {
  auto& state = orders_[static_cast<size_t>(region)];
  const auto& list = model_.region(region);
  auto order = list ? doc.ref(list->order) : std::nullopt;
  if (!order) return false;
  // Every element written became visible and no other changed: the order only gained these, so
  // the rest keep their places.
  if (doc.length(list->order) != state.shows.size() + elements.size()) return false;
  std::vector<std::pair<size_t, const crdt::ElemId*>> placed;
  placed.reserve(elements.size());
  for (const auto& e : elements) {
    auto at = doc.index_of(*order, e);
    if (!at) return false;
    placed.emplace_back(*at, &e);
  }
  // Placed from the front, each lands where it stands now.
  std::sort(placed.begin(), placed.end());
  auto map_of_blocks = doc.ref(list->blocks);
  for (const auto& [at, elem] : placed) {
    // An index beyond the known elements means the order is not the known one plus these, so a
    // full region read takes over.
    if (at > state.shows.size()) return false;
    // Each new element starts hidden so that later indices line up; show_block marks it shown if
    // its block is live.
    state.shows.insert(state.shows.begin() + static_cast<ptrdiff_t>(at), 0);
    auto v = doc.get(list->order, at);
    auto id = v ? v->as_string() : std::nullopt;
    // An element naming no string, like an id with no map below, keeps its slot but shows nothing.
    if (!id) continue;
    Named& named = state.named[*id];
    // A second naming may come before the first: which one shows is for a whole read to tell.
    if (named.names++ > 0) return false;
    named.elem = *elem;
    auto map = map_of_blocks ? doc.child(*map_of_blocks, *id, crdt::ObjType::Map) : std::nullopt;
    if (!map) continue;
    named.map = doc.id(*map);
    named.live = !detail::flag(doc, *map, key::deleted);
    if (named.live) {
      show_block(doc, region, *id, *map, at, marks, reread);
      ++placed_blocks;
    } else {
      owners_[*named.map] = Owner{Role::Block, region, *id};
    }
  }
  return true;
}

bool LiveSnapshot::read_block_in_place(const crdt::Document& doc, Region region, const std::string& id,
                                       MarksTouched& marks, bool& moved) {
  auto i = static_cast<size_t>(region);
  auto& state = orders_[i];
  const auto& list = model_.region(region);
  auto named = state.named.find(id);
  if (!list) return true;
  if (named == state.named.end()) {
    // Not in the order, so nothing shows; a comment or change may still be anchored in it.
    marks.anchors = true;
    return true;
  }
  auto map_of_blocks = doc.ref(list->blocks);
  auto map = map_of_blocks ? doc.child(*map_of_blocks, id, crdt::ObjType::Map) : std::nullopt;
  // A different map object under the id means the entry was replaced, and the caller re-reads the
  // region.
  if (!map || !named->second.map || doc.id(*map) != *named->second.map) return false;
  bool live = !detail::flag(doc, *map, key::deleted);
  if (!live && !named->second.live) return true;
  auto& blocks = snapshot_.regions[i].blocks;
  // Undeleted: the block is shown at its remembered element's current index in the order.
  if (live && !named->second.live) {
    auto order = doc.ref(list->order);
    auto at = order ? doc.index_of(*order, named->second.elem) : std::nullopt;
    if (!at || *at >= state.shows.size()) return false;
    named->second.live = true;
    moved = true;
    std::vector<std::string> shown;
    show_block(doc, region, id, *map, *at, marks, shown);
    return true;
  }
  auto index = position(region, id);
  // The shifted position must land on this very id; any mismatch hands the region to a full read.
  if (!index || *index >= blocks.size() || blocks[*index].id != id) return false;
  auto& slot = blocks[*index];
  // The old read's marks count too, because anchors or fields it carried may now be gone.
  marks.anchors = marks.anchors || has_anchor_marks(slot);
  marks.fields = marks.fields || has_field_marks(slot);
  // Newly deleted: its element is hidden, the block is removed, and a -1 shift is logged.
  if (!live) {
    auto order = doc.ref(list->order);
    auto at = order ? doc.index_of(*order, named->second.elem) : std::nullopt;
    if (!at || *at >= state.shows.size()) return false;
    named->second.live = false;
    moved = true;
    state.shows[*at] = 0;
    blocks.erase(blocks.begin() + static_cast<ptrdiff_t>(*index));
    shift(region, *index, -1);
    return true;
  }
  // Still live: the content is replaced in place and its objects are registered again, since new
  // text or attrs objects may exist.
  detail::BlockObjects objects;
  Block fresh = detail::read_block(doc, *map, id, &objects);
  own_block(region, id, *named->second.map, objects);
  marks.anchors = marks.anchors || has_anchor_marks(fresh);
  marks.fields = marks.fields || has_field_marks(fresh);
  slot = std::move(fresh);
  return true;
}

RefreshReport LiveSnapshot::refresh(crdt::Document& doc, const Model& model) {
  RefreshReport report;
  auto changed = doc.take_changed_objects();
  // A log flagged as all, or a different model, makes every cached owner and index suspect.
  if (changed.all || model != model_) {
    model_ = model;
    read_whole(doc);
    report.whole = true;
    return report;
  }
  std::array<RegionChanges, 3> regions;
  // Objects no block owned yet: new blocks' own objects, or something outside the regions.
  std::vector<const crdt::ObjId*> unowned;
  for (const auto& obj : changed.objects) {
    auto owner = owners_.find(obj);
    if (owner == owners_.end()) {
      unowned.push_back(&obj);
      continue;
    }
    auto& changes = regions[static_cast<size_t>(owner->second.region)];
    switch (owner->second.role) {
      case Role::Region: changes.whole = true; break;
      case Role::Order: changes.order = true; break;
      case Role::Blocks: break;  // its keys tell which ids
      case Role::Block:
      case Role::Text:
      case Role::Attrs: changes.blocks.insert(owner->second.block); break;
    }
  }
  // Written keys of a blocks map name ids whose map entry may have been replaced.
  for (const auto& [obj, key] : changed.keys) {
    auto owner = owners_.find(obj);
    if (owner != owners_.end() && owner->second.role == Role::Blocks)
      regions[static_cast<size_t>(owner->second.region)].rewritten.insert(key);
  }
  for (const auto& [obj, elem] : changed.elements) {
    auto owner = owners_.find(obj);
    if (owner != owners_.end() && owner->second.role == Role::Order)
      regions[static_cast<size_t>(owner->second.region)].elements.push_back(elem);
  }
  MarksTouched marks;
  for (Region r : kRegions) {
    const auto i = static_cast<size_t>(r);
    auto& changes = regions[i];
    auto& reread = report.reread[i];
    const auto& state = orders_[i];
    // A written entry of a block the order names replaces that block's map.
    bool afresh = changes.whole || std::ranges::any_of(changes.rewritten, [&](const std::string& id) {
                    auto it = state.named.find(id);
                    return it != state.named.end() && it->second.names > 0;
                  });
    size_t placed = 0;
    bool moved = false;
    // Order changes are applied before block re-reads, so positions already include newly placed
    // blocks.
    if (!afresh && changes.order)
      afresh = !place_new_elements(doc, r, changes.elements, marks, placed, reread);
    if (!afresh) {
      for (const auto& id : changes.blocks) {
        // The first block that cannot be re-read in place sends the whole region to read_region.
        if (read_block_in_place(doc, r, id, marks, moved)) {
          ++report.blocks;
          reread.push_back(id);
          continue;
        }
        afresh = true;
        break;
      }
    }
    if (afresh) {
      read_region(doc, r, &changes, &reread);
      // After a region read, any anchor or field may have changed, so both derived parts are
      // refreshed.
      marks = {true, true};
    } else {
      report.placed += placed;
    }
    if (afresh || changes.order) ++report.regions;
    report.order_reread[i] = afresh || changes.order || moved;
  }
  // An object still unowned after the region reads lies outside the regions; objects that belonged
  // to newly read blocks are owned by now.
  for (const auto* obj : unowned)
    if (!owners_.contains(*obj)) report.outside_regions = true;
  if (marks.fields) detail::read_fields(snapshot_);
  // Comment and change ranges come from anchor marks in the body.
  if (marks.anchors && (!snapshot_.comments.empty() || !snapshot_.changes.empty()))
    report.outside_regions = true;
  if (report.outside_regions) detail::read_outside_regions(doc, model_, snapshot_);
  return report;
}

}  // namespace pelto::model
