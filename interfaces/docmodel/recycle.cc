#include "interfaces/docmodel/recycle.h"

#include <string>

namespace pelto::model::detail {

namespace {

// Room for a body of some tens of thousands of paragraphs; beyond it a reread is rare enough to
// pay for its allocations.
constexpr size_t kMaxBlocks = 32768;
constexpr size_t kMaxBytes = 8 << 20;
// Room beyond twice a read's blocks that it may take along.
constexpr size_t kSpareRoom = 64;

struct Kept {
  std::vector<Block> blocks;
  Kept() { current() = this; }
  ~Kept() { current() = nullptr; }
  // Null before the thread's first read and once the thread is ending, when a snapshot destroyed
  // late must not find a bin already gone.
  static Kept*& current() {
    thread_local Kept* kept = nullptr;
    return kept;
  }
};

size_t heap_bytes(const std::string& s) {
  // libstdc++ keeps up to 15 characters inside the string itself.
  return s.capacity() > 15 ? s.capacity() + 1 : 0;
}

size_t heap_bytes(const crdt::Scalar& v) {
  if (const auto* s = std::get_if<std::string>(&v)) return heap_bytes(*s);
  if (const auto* b = std::get_if<std::vector<uint8_t>>(&v)) return b->capacity();
  return 0;
}

// What a block holds beyond its own bytes, counted the way the allocator hands it out, roughly.
size_t held_bytes(const Block& b) {
  size_t n = heap_bytes(b.id) + heap_bytes(b.kind) + heap_bytes(b.text);
  n += b.marks.capacity() * sizeof(MarkSpan);
  for (const auto& m : b.marks) {
    n += heap_bytes(m.name);
    if (const auto* s = std::get_if<std::string>(&m.value.v)) n += heap_bytes(*s);
  }
  // A map node: its links and colour, the key and the value.
  for (const auto& [k, v] : b.attrs)
    n += 32 + sizeof(std::string) + sizeof(crdt::Scalar) + heap_bytes(k) + heap_bytes(v);
  return n;
}

}  // namespace

std::vector<Block> take_recycled_blocks(size_t wanted) {
  thread_local Kept kept;
  std::vector<Block> out;
  const size_t room = kept.blocks.capacity();
  if (room <= kSpareRoom || (room - kSpareRoom) / 2 <= wanted) out.swap(kept.blocks);
  return out;
}

void recycle_blocks(std::vector<Block>& blocks) {
  Kept* kept = Kept::current();
  if (!kept || blocks.empty() || blocks.capacity() > kMaxBlocks) return;
  if (kept->blocks.capacity() >= blocks.capacity()) return;
  size_t bytes = blocks.capacity() * sizeof(Block);
  for (const Block& b : blocks) {
    bytes += held_bytes(b);
    if (bytes > kMaxBytes) return;
  }
  kept->blocks = std::move(blocks);
}

}  // namespace pelto::model::detail
