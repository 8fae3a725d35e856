#include "interfaces/docmodel/live.h"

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

}  // namespace

size_t LiveSnapshot::ObjIdHash::operator()(const crdt::ObjId& id) const noexcept {
  size_t h = std::hash<uint64_t>()(id.counter * 0x9E3779B97F4A7C15ull);
  for (uint8_t b : id.actor.bytes) h = (h ^ b) * 0x100000001B3ull;
  return h;
}

LiveSnapshot::LiveSnapshot(crdt::Document& doc, const Model& model) : model_(model) {
  doc.take_changed_objects();
  read_whole(doc);
}

void LiveSnapshot::own_block(Region region, const std::string& id, const crdt::ObjId& map,
                             const detail::BlockObjects& objects) {
  owners_[map] = Owner{Role::Block, region, id};
  if (objects.text) owners_[*objects.text] = Owner{Role::Text, region, id};
  if (objects.attrs) owners_[*objects.attrs] = Owner{Role::Attrs, region, id};
}

const LiveSnapshot::Known* LiveSnapshot::in_order(Region region, const std::string& id) const {
  auto i = static_cast<size_t>(region);
  auto it = known_[i].find(id);
  if (it == known_[i].end() || it->second.read != reads_[i]) return nullptr;
  return &it->second;
}

std::optional<size_t> LiveSnapshot::position(Region region, const std::string& id) const {
  const Known* known = in_order(region, id);
  if (!known || !known->live) return std::nullopt;
  return known->index;
}

void LiveSnapshot::read_whole(const crdt::Document& doc) {
  snapshot_ = Snapshot{};
  owners_.clear();
  for (Region r : kRegions) {
    auto i = static_cast<size_t>(r);
    known_[i].clear();
    const auto& list = model_.region(r);
    if (!list) continue;
    owners_[list->map] = Owner{Role::Region, r, {}};
    owners_[list->order] = Owner{Role::Order, r, {}};
    owners_[list->blocks] = Owner{Role::Blocks, r, {}};
    read_region(doc, r, {}, true);
  }
  detail::read_fields(snapshot_);
  detail::read_outside_regions(doc, model_, snapshot_);
}

void LiveSnapshot::read_region(const crdt::Document& doc, Region region, const RegionChanges& changes,
                               bool afresh, std::vector<std::string>* reread_ids) {
  auto i = static_cast<size_t>(region);
  const auto& list = model_.region(region);
  auto& blocks = snapshot_.regions[i].blocks;
  auto& known = known_[i];
  const uint64_t previous = reads_[i];
  const uint64_t read = ++reads_[i];
  std::vector<Block> old_blocks = std::move(blocks);
  blocks = {};
  if (afresh) known.clear();
  if (!list) return;

  auto ids = doc.values(list->order);
  blocks.reserve(ids.size());
  for (const auto& v : ids) {
    const auto* scalar = v.scalar();
    const auto* id = scalar ? std::get_if<std::string>(scalar) : nullptr;
    if (!id) continue;
    auto it = known.find(*id);
    if (it != known.end() && it->second.read == read) continue;  // named twice: the first counts
    // What is known of a block holds only while the order names it: one that comes back is read
    // afresh. Otherwise its map needs looking up only when the blocks map's entry for it was written.
    bool was_in_order = it != known.end() && it->second.read == previous;
    bool fresh = !was_in_order || changes.rewritten.contains(*id);
    bool reread = fresh || changes.blocks.contains(*id);
    crdt::ObjId map;
    if (fresh) {
      auto found = detail::obj(doc, list->blocks, *id, crdt::ObjType::Map);
      if (!found) {
        if (it != known.end()) known.erase(it);
        continue;
      }
      map = std::move(*found);
    } else {
      map = it->second.map;
    }
    bool live = reread ? !detail::flag(doc, map, key::deleted) : it->second.live;
    bool shown_before = was_in_order && it->second.live;
    size_t old_index = shown_before ? it->second.index : 0;
    if (it == known.end()) it = known.emplace(*id, Known{}).first;
    it->second.read = read;
    it->second.live = live;
    if (!live) {
      owners_[map] = Owner{Role::Block, region, *id};
      it->second.map = std::move(map);
      continue;
    }
    if (!reread && shown_before) {
      blocks.push_back(std::move(old_blocks[old_index]));
    } else {
      detail::BlockObjects objects;
      blocks.push_back(detail::read_block(doc, map, *id, &objects));
      own_block(region, *id, map, objects);
      if (reread_ids) reread_ids->push_back(*id);
    }
    it->second.map = std::move(map);
    it->second.index = blocks.size() - 1;
  }
}

bool LiveSnapshot::read_block_in_place(const crdt::Document& doc, Region region, const std::string& id,
                                       MarksTouched& marks) {
  auto i = static_cast<size_t>(region);
  const auto& list = model_.region(region);
  const Known* known = in_order(region, id);
  if (!list || !known) return true;  // not in the order: nothing shows
  auto map = detail::obj(doc, list->blocks, id, crdt::ObjType::Map);
  if (!map || *map != known->map) return false;
  bool live = !detail::flag(doc, *map, key::deleted);
  if (live != known->live) return false;
  if (!live) return true;
  auto& slot = snapshot_.regions[i].blocks[known->index];
  detail::BlockObjects objects;
  Block fresh = detail::read_block(doc, *map, id, &objects);
  own_block(region, id, *map, objects);
  marks.anchors = marks.anchors || has_anchor_marks(slot) || has_anchor_marks(fresh);
  marks.fields = marks.fields || has_field_marks(slot) || has_field_marks(fresh);
  slot = std::move(fresh);
  return true;
}

RefreshReport LiveSnapshot::refresh(crdt::Document& doc, const Model& model) {
  RefreshReport report;
  auto changed = doc.take_changed_objects();
  if (changed.all || model != model_) {
    model_ = model;
    read_whole(doc);
    report.whole = true;
    return report;
  }
  std::array<RegionChanges, 3> regions;
  for (const auto& obj : changed.objects) {
    auto owner = owners_.find(obj);
    if (owner == owners_.end()) {
      report.outside_regions = true;
      continue;
    }
    auto& changes = regions[static_cast<size_t>(owner->second.region)];
    switch (owner->second.role) {
      case Role::Region:
      case Role::Order:
      case Role::Blocks: changes.order = true; break;
      case Role::Block:
      case Role::Text:
      case Role::Attrs: changes.blocks.insert(owner->second.block); break;
    }
  }
  for (const auto& [obj, key] : changed.keys) {
    auto owner = owners_.find(obj);
    if (owner != owners_.end() && owner->second.role == Role::Blocks)
      regions[static_cast<size_t>(owner->second.region)].rewritten.insert(key);
  }
  MarksTouched marks;
  for (Region r : kRegions) {
    auto& changes = regions[static_cast<size_t>(r)];
    if (!changes.order) {
      for (const auto& id : changes.blocks) {
        if (read_block_in_place(doc, r, id, marks)) {
          ++report.blocks;
          report.reread[static_cast<size_t>(r)].push_back(id);
          continue;
        }
        changes.order = true;
        break;
      }
    }
    if (changes.order) {
      read_region(doc, r, changes, false, &report.reread[static_cast<size_t>(r)]);
      report.order_reread[static_cast<size_t>(r)] = true;
      ++report.regions;
      marks = {true, true};
    }
  }
  if (marks.fields) detail::read_fields(snapshot_);
  // Comment and change ranges come from anchor marks in the body.
  if (marks.anchors && (!snapshot_.comments.empty() || !snapshot_.changes.empty()))
    report.outside_regions = true;
  if (report.outside_regions) detail::read_outside_regions(doc, model_, snapshot_);
  return report;
}

}  // namespace pelto::model
