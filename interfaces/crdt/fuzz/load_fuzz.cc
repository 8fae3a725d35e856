// libFuzzer target for the two loaders of room bytes. Whatever the input, load and load_incremental
// return a value; a document that accepted bytes must save and load again to the same state.
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "interfaces/crdt/document.h"
#include "interfaces/crdt/save_format.h"

using namespace pelto::crdt;

namespace {

Bytes base_bytes() {
  Document d(ActorId::from_string("fuzz"));
  auto t = *d.put_object(ObjId::root(), "t", ObjType::Text);
  (void)d.splice_text(t, 0, 0, "seed text");
  (void)d.mark(t, 0, 4, "bold", true, Expand::After);
  return d.save();
}

Document load_or_abort(const Bytes& bytes) {
  auto doc = Document::load(bytes);
  if (!doc) std::abort();
  return std::move(*doc);
}

}  // namespace

// Inputs starting with 0xFF are a raw document body: compressed and framed here, so the fuzzer
// reaches the column decoder instead of stopping at the compressed frame. Packed at the fastest
// level: the reader sees the same body whatever the level.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes framed;
  if (size > 0 && data[0] == 0xFF)
    framed = format::write_document_chunk({data + 1, size - 1}, format::kFastZstdLevel);
  std::span<const uint8_t> bytes =
      framed.empty() ? std::span<const uint8_t>(data, size) : std::span<const uint8_t>(framed);
  if (auto doc = Document::load(bytes)) {
    auto saved = doc->save();
    auto again = Document::load(saved);
    if (!again || again->heads() != doc->heads()) std::abort();
  }

  // The document the input is loaded into incrementally, holding the base. A refused input leaves
  // it as it was (checked against what it saved to when loaded), so it serves the next input as
  // well; one that took changes is dropped and the base loaded afresh.
  static const Bytes base = base_bytes();
  static const Bytes before = load_or_abort(base).save();
  static std::optional<Document> target;
  if (!target) target = load_or_abort(base);
  if (!target->load_incremental(bytes)) {
    if (target->save() != before) std::abort();  // unchanged on failure
  } else {
    (void)target->text(ObjId::root());
    (void)target->save();
    target.reset();
  }
  return 0;
}
