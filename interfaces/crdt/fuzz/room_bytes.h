#pragma once
// What the loader fuzz targets share: the bytes an input stands for, and the base document.
#include <cstdint>
#include <cstdlib>
#include <span>

#include "interfaces/crdt/document.h"
#include "interfaces/crdt/save_format.h"

namespace pelto::crdt::fuzz {

// Inputs starting with 0xFF are a raw document body: compressed and framed here, so the fuzzer
// reaches the column decoder instead of stopping at the compressed frame. Packed at the fastest
// level: the reader sees the same body whatever the level.
inline std::span<const uint8_t> room_bytes(const uint8_t* data, size_t size, Bytes& framed) {
  framed.clear();
  if (size > 0 && data[0] == 0xFF) framed = format::write_document_chunk({data + 1, size - 1}, format::kFastZstdLevel);
  return framed.empty() ? std::span<const uint8_t>(data, size) : std::span<const uint8_t>(framed);
}

inline Document load_or_abort(std::span<const uint8_t> bytes) {
  auto doc = Document::load(bytes);
  if (!doc) std::abort();
  return std::move(*doc);
}

// A small document holding a marked text.
inline Bytes base_bytes() {
  Document d(ActorId::from_string("fuzz"));
  auto t = *d.put_object(ObjId::root(), "t", ObjType::Text);
  (void)d.splice_text(t, 0, 0, "seed text");
  (void)d.mark(t, 0, 4, "bold", true, Expand::After);
  return d.save();
}

}  // namespace pelto::crdt::fuzz
