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
bool has_anchor_marks(const Block& b) { return has_mark_named(b, {mark::comment, mark::insertion, mark::deletion}); }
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

void LiveSnapshot::read_whole(const crdt::Document& doc) {
  snapshot_ = Snapshot{};
  owners_.clear();
  for (Region r : kRegions) {
    auto i = static_cast<size_t>(r);
    known_[i].clear();
    position_[i].clear();
    const auto& list = model_.region(r);
    if (!list) continue;
    owners_[list->map] = Owner{Role::Region, r, {}};
    owners_[list->order] = Owner{Role::Order, r, {}};
    owners_[list->blocks] = Owner{Role::Blocks, r, {}};
    read_region(doc, r, {});
  }
  detail::read_fields(snapshot_);
  detail::read_outside_regions(doc, model_, snapshot_);
}

void LiveSnapshot::read_region(const crdt::Document& doc, Region region,
                               const std::unordered_map<std::string, bool>& touched) {
  auto i = static_cast<size_t>(region);
  const auto& list = model_.region(region);
  auto& blocks = snapshot_.regions[i].blocks;
  if (!list) {
    blocks.clear();
    known_[i].clear();
    position_[i].clear();
    return;
  }
  // Which blocks the ids name can change only when the blocks map did.
  bool ids_may_have_moved = known_[i].empty() || touched.contains({});
  KnownBlocks old_known = std::move(known_[i]);
  std::vector<Block> old_blocks = std::move(blocks);
  auto old_position = std::move(position_[i]);
  known_[i] = {};
  position_[i] = {};
  blocks = {};

  auto ids = doc.values(list->order);
  blocks.reserve(ids.size());
  known_[i].reserve(ids.size());
  position_[i].reserve(ids.size());
  for (auto& v : ids) {
    auto id = v.as_string();
    if (!id || known_[i].contains(*id)) continue;
    auto was = old_known.find(*id);
    bool reread = was == old_known.end() || touched.contains(*id);
    std::optional<crdt::ObjId> map;
    if (ids_may_have_moved || was == old_known.end()) {
      map = detail::obj(doc, list->blocks, *id, crdt::ObjType::Map);
      if (!map) continue;
      reread = reread || was->second.map != *map;
    } else {
      map = was->second.map;
    }
    bool live = reread ? !detail::flag(doc, *map, key::deleted) : was->second.live;
    known_[i].emplace(*id, Known{*map, live});
    if (!live) {
      owners_[*map] = Owner{Role::Block, region, *id};
      continue;
    }
    auto old_at = old_position.find(*id);
    if (!reread && old_at != old_position.end()) {
      blocks.push_back(std::move(old_blocks[old_at->second]));
    } else {
      detail::BlockObjects objects;
      blocks.push_back(detail::read_block(doc, *map, *id, &objects));
      own_block(region, *id, *map, objects);
    }
    position_[i].emplace(*id, blocks.size() - 1);
  }
}

bool LiveSnapshot::read_block_in_place(const crdt::Document& doc, Region region, const std::string& id,
                                       bool* anchors_moved) {
  auto i = static_cast<size_t>(region);
  const auto& list = model_.region(region);
  auto known = known_[i].find(id);
  if (!list || known == known_[i].end()) return true;  // not in the order: nothing shows
  auto map = detail::obj(doc, list->blocks, id, crdt::ObjType::Map);
  if (!map || *map != known->second.map) return false;
  bool live = !detail::flag(doc, *map, key::deleted);
  if (live != known->second.live) return false;
  if (!live) return true;
  auto& slot = snapshot_.regions[i].blocks[position_[i].at(id)];
  detail::BlockObjects objects;
  Block fresh = detail::read_block(doc, *map, id, &objects);
  own_block(region, id, *map, objects);
  if (has_anchor_marks(slot) || has_anchor_marks(fresh)) anchors_moved[0] = true;
  if (has_field_marks(slot) || has_field_marks(fresh)) anchors_moved[1] = true;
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
  // Per region: the blocks touched (by id; the empty id stands for the blocks map itself) and
  // whether the order must be re-read.
  std::array<std::unordered_map<std::string, bool>, 3> touched;
  std::array<bool, 3> reorder{};
  for (const auto& obj : changed.objects) {
    auto owner = owners_.find(obj);
    if (owner == owners_.end()) {
      report.outside_regions = true;
      continue;
    }
    auto i = static_cast<size_t>(owner->second.region);
    switch (owner->second.role) {
      case Role::Region:
      case Role::Order:
        reorder[i] = true;
        break;
      case Role::Blocks:
        reorder[i] = true;
        touched[i].emplace(std::string{}, true);
        break;
      case Role::Block:
      case Role::Text:
      case Role::Attrs:
        touched[i].emplace(owner->second.block, true);
        break;
    }
  }
  bool anchors[2] = {false, false};  // anchor marks, field marks
  for (Region r : kRegions) {
    auto i = static_cast<size_t>(r);
    if (!reorder[i]) {
      for (const auto& [id, _] : touched[i]) {
        if (read_block_in_place(doc, r, id, anchors)) {
          ++report.blocks;
          continue;
        }
        reorder[i] = true;
        break;
      }
    }
    if (reorder[i]) {
      read_region(doc, r, touched[i]);
      ++report.regions;
      anchors[0] = anchors[1] = true;
    }
  }
  if (anchors[1]) detail::read_fields(snapshot_);
  // Comment and change ranges come from anchor marks in the body.
  if (anchors[0] && (!snapshot_.comments.empty() || !snapshot_.changes.empty())) report.outside_regions = true;
  if (report.outside_regions) detail::read_outside_regions(doc, model_, snapshot_);
  return report;
}

}  // namespace pelto::model
