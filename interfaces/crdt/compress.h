#pragma once
// The zstd frame of a document body. Each thread keeps one compression and one decompression
// context and reuses them: setting a context up costs more than packing a small document.
#include <span>

#include "interfaces/base/error.h"
#include "interfaces/crdt/types.h"

namespace pelto::crdt::format {

// Replaces the contents of `packed` with the frame of `body`; should zstd fail (it allocates), the
// frame stores the body as it is.
void compress(std::span<const uint8_t> body, int level, Bytes& packed);
// A frame of raw blocks: `body` unpacked, readable by every zstd reader.
void store(std::span<const uint8_t> body, Bytes& packed);
// Unpacks a frame into exactly `out.size()` bytes; fails on anything else.
Result<void> decompress(std::span<const uint8_t> packed, std::span<uint8_t> out);

}  // namespace pelto::crdt::format
