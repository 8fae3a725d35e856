#pragma once
// A materialized snapshot kept in step with its document.
//
// refresh() asks the engine which objects changed since the last look and re-reads only what they
// reach: a typed character re-reads its block, a block added, moved or removed re-reads its
// region's order (reusing every untouched block), anything outside the regions re-reads the parts
// outside them. Following a person's typing therefore costs what the change touched, not what the
// document holds. A changed model (a container replaced or added) re-reads everything.
//
// The snapshot owns the engine's changed-object log of its document: one document, one live
// snapshot.
#include <array>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "interfaces/crdt/document.h"
#include "interfaces/docmodel/read.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::model {

namespace detail {
struct BlockObjects;
}

// What one refresh re-read.
struct RefreshReport {
  bool whole = false;  // everything
  size_t blocks = 0;   // blocks re-read one by one
  size_t regions = 0;  // regions whose order was re-read
  bool outside_regions = false;
  // Per region (indexed by Region): whether its order was re-read (blocks came, went or moved), and
  // the blocks read anew, in place or by that re-read. Every other shown block kept its content.
  std::array<bool, 3> order_reread{};
  std::array<std::vector<std::string>, 3> reread;
};

class LiveSnapshot {
 public:
  // Materializes the document whole.
  LiveSnapshot(crdt::Document& doc, const Model& model);

  // Brings the snapshot up to date with everything that changed in `doc` since the last look.
  RefreshReport refresh(crdt::Document& doc, const Model& model);

  const Model& model() const { return model_; }
  const Snapshot& snapshot() const { return snapshot_; }
  // Where a block stands in its region's shown blocks, found without a walk; nothing when it does
  // not show.
  std::optional<size_t> position(Region region, const std::string& id) const;

 private:
  struct ObjIdHash {
    size_t operator()(const crdt::ObjId& id) const noexcept;
  };
  enum class Role : uint8_t { Region, Order, Blocks, Block, Text, Attrs };
  struct Owner {
    Role role = Role::Block;
    Region region = Region::Body;
    std::string block;  // for Block, Text, Attrs
  };
  // Every block a region's order has named, live or not: its map, whether it shows, the last read
  // of the order that named it, and its index in the region's blocks as of that read.
  struct Known {
    crdt::ObjId map;
    bool live = false;
    uint64_t read = 0;
    size_t index = 0;
  };
  using KnownBlocks = std::unordered_map<std::string, Known>;
  // Marks in re-read blocks that parts outside the block list are derived from.
  struct MarksTouched {
    bool anchors = false;  // comment and tracked-change anchors (their ranges)
    bool fields = false;   // page-number fields
  };
  // What changed in one region since the last look.
  struct RegionChanges {
    std::unordered_set<std::string> blocks;     // blocks whose own objects changed
    std::unordered_set<std::string> rewritten;  // ids whose entry in the blocks map was written
    bool order = false;                         // the order (or the region map) changed
  };

  void read_whole(const crdt::Document& doc);
  // Re-reads a region's order; blocks whose objects did not change are kept as they are.
  // `reread` (when given) gets the blocks read anew.
  void read_region(const crdt::Document& doc, Region region, const RegionChanges& changes, bool afresh,
                   std::vector<std::string>* reread = nullptr);
  // Re-reads one block in place; false when it came or went (its region must be re-read).
  bool read_block_in_place(const crdt::Document& doc, Region region, const std::string& id,
                           MarksTouched& marks);
  void own_block(Region region, const std::string& id, const crdt::ObjId& map,
                 const detail::BlockObjects& objects);
  const Known* in_order(Region region, const std::string& id) const;

  Model model_;
  Snapshot snapshot_;
  std::unordered_map<crdt::ObjId, Owner, ObjIdHash> owners_;
  std::array<KnownBlocks, 3> known_;
  std::array<uint64_t, 3> reads_{};  // reads of each region's order so far
};

}  // namespace pelto::model
