#pragma once
// The blocks of the last region snapshot a thread let go, kept for the next region it reads: a
// reread writes over them in place, and their ids, texts and marks keep their storage, so reading
// a large body again allocates (and later frees) nothing per block. What is kept is bounded, so an
// idle thread holds little.
#include <vector>

#include "interfaces/docmodel/read.h"

namespace pelto::model::detail {

// Takes what this thread kept (empty when nothing was).
std::vector<Block> take_recycled_blocks();
// Offers a region's blocks for reuse; they are kept only when few and small enough and no larger
// set is already kept. Left untouched when not kept.
void recycle_blocks(std::vector<Block>& blocks);

}  // namespace pelto::model::detail
