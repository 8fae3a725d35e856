#pragma once
// The blocks of the last region snapshot a thread let go, kept for the next region it reads: a
// reread writes over them in place, and their ids, texts and marks keep their storage, so reading
// a large body again allocates (and later frees) nothing per block. What is kept is bounded, so an
// idle thread holds little.
#include <vector>

#include "interfaces/docmodel/read.h"

namespace pelto::model::detail {

// Takes what this thread kept, when it suits a read of `wanted` blocks: room for at most twice as
// many and a few more, so a small region neither pins a large set's room nor throws its blocks
// away (they stay for the next large read). Empty otherwise, or when nothing was kept.
std::vector<Block> take_recycled_blocks(size_t wanted);
// Offers a region's blocks for reuse; they are kept only when few and small enough and no larger
// set is already kept. Left untouched when not kept.
void recycle_blocks(std::vector<Block>& blocks);

}  // namespace pelto::model::detail
