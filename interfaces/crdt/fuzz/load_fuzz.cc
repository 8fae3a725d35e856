// libFuzzer target for loading room bytes as a whole document. Whatever the input, load returns a
// value; a document that accepted bytes must save and load again to the same state.
#include "interfaces/crdt/fuzz/room_bytes.h"

using namespace pelto::crdt;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Bytes framed;
  auto bytes = fuzz::room_bytes(data, size, framed);
  if (auto doc = Document::load(bytes)) {
    auto saved = doc->save();
    auto again = Document::load(saved);
    if (!again || again->heads() != doc->heads()) std::abort();
  }
  return 0;
}
