#pragma once
// A materialized snapshot kept in step with its document.
//
// refresh() asks the engine which objects changed since the last look and re-reads only what they
// reach: a typed character re-reads its block, a block added reads that block into its place, a
// block moved or removed re-reads its region's order (reusing every untouched block), anything
// outside the regions re-reads the parts outside them. Following a person's typing therefore costs
// what the change touched, not what the document holds. A changed model (a container replaced or
// added) re-reads everything.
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
  size_t placed = 0;   // blocks new to an order, read into their place
  size_t regions = 0;  // regions whose order was re-read (the elements written, or whole)
  bool outside_regions = false;
  // Per region (indexed by Region): whether blocks came, went or moved in it (its order was
  // followed), and the blocks read anew, in place or into a new place. Every other shown block kept
  // its content.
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
  // A block id the order names: how many of its elements name it, the first of them (where the
  // block shows), the block's map when the blocks map has one, and whether that map is live.
  struct Named {
    size_t names = 0;
    crdt::ElemId elem;
    std::optional<crdt::ObjId> map;
    bool live = false;
    // Its index among the shown blocks when it was numbered, before the shifts from `numbered` on.
    size_t index = 0;
    size_t numbered = 0;
  };
  // A region's order as last read: per element whether a block shows there (so a block's index
  // in the snapshot is the count of shown elements before its own), and every id it names.
  struct OrderState {
    std::vector<uint8_t> shows;
    std::unordered_map<std::string, Named> named;
    // Blocks placed (+1) or taken out (-1) at an index since the shown blocks were last numbered:
    // a position is its number moved by these, so placing a block renumbers nothing.
    std::vector<std::pair<size_t, int>> shifts;
  };
  // Marks in re-read blocks that parts outside the block list are derived from.
  struct MarksTouched {
    bool anchors = false;  // comment and tracked-change anchors (their ranges)
    bool fields = false;   // page-number fields
  };
  // What changed in one region since the last look.
  struct RegionChanges {
    std::unordered_set<std::string> blocks;     // blocks whose own objects changed
    std::unordered_set<std::string> rewritten;  // ids whose entry in the blocks map was written
    std::vector<crdt::ElemId> elements;         // elements of the order written
    bool order = false;                         // the order changed
    bool whole = false;                         // the region map changed: re-read it whole
  };

  void read_whole(const crdt::Document& doc);
  // Reads a region's order afresh; with `changes`, blocks they do not name are kept as they were.
  // `reread` (when given) gets the blocks read anew.
  void read_region(const crdt::Document& doc, Region region, const RegionChanges* changes,
                   std::vector<std::string>* reread = nullptr);
  // Places the blocks of elements new to the order; false unless the order only gained them.
  bool place_new_elements(const crdt::Document& doc, Region region, const std::vector<crdt::ElemId>& elements,
                          MarksTouched& marks, size_t& placed, std::vector<std::string>& reread);
  // Re-reads one block in place (showing or hiding it when its tombstone changed); false when its
  // map was replaced or its place cannot be told.
  bool read_block_in_place(const crdt::Document& doc, Region region, const std::string& id,
                           MarksTouched& marks, bool& moved);
  // Reads a live block into the snapshot at the place of the order's element `at`.
  void show_block(const crdt::Document& doc, Region region, const std::string& id, const crdt::ObjRef& map,
                  size_t at, MarksTouched& marks, std::vector<std::string>& reread);
  void own_block(Region region, const std::string& id, const crdt::ObjId& map,
                 const detail::BlockObjects& objects);
  // Notes a block placed at (+1) or taken out of (-1) `index`; numbers the shown blocks afresh
  // once the shifts grow long.
  void shift(Region region, size_t index, int by);

  Model model_;
  Snapshot snapshot_;
  std::unordered_map<crdt::ObjId, Owner, ObjIdHash> owners_;
  std::array<OrderState, 3> orders_;
};

}  // namespace pelto::model
