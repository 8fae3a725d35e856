// libFuzzer target for room bytes loaded into a document that already holds changes. Whatever the
// input, load_incremental returns a value, and a refusal leaves the document as it was.
#include <optional>
#include <string>
#include <vector>

#include "interfaces/crdt/fuzz/room_bytes.h"

using namespace pelto::crdt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes framed;
  auto bytes = fuzz::room_bytes(data, size, framed);

  // The document the input is loaded into, holding the base. A refused input leaves it as it was,
  // so it serves the next input as well; one that took changes is dropped and the base loaded
  // afresh. Its heads, change count and text are compared with the base's after every refusal, its
  // whole saved form (which costs as much as the rest of a run) after every 16th.
  static const Bytes base = fuzz::base_bytes();
  static Document pristine = fuzz::load_or_abort(base);
  static const Bytes before = pristine.save();
  static const std::vector<ChangeHash> heads = pristine.heads();
  static const ObjId text_id = *pristine.get(ObjId::root(), "t")->object();
  static const std::string text = pristine.text(text_id);
  static std::optional<Document> target;
  static uint64_t refusals = 0;
  if (!target) target = fuzz::load_or_abort(base);
  if (!target->load_incremental(bytes)) {
    if (target->heads() != heads || target->change_count() != pristine.change_count() ||
        target->text(text_id) != text)
      std::abort();
    if (++refusals % 16 == 0 && target->save() != before) std::abort();
  } else {
    (void)target->text(text_id);
    (void)target->save();
    target.reset();
  }
  return 0;
}
