// libFuzzer target for the markdown importer. Whatever the text, import returns a value, says how
// many blocks it wrote, and leaves a document that reads back, the same whether or not the read
// writes over an earlier read's blocks; the document is rolled back after each input so every run
// starts from the same one.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "interfaces/docmodel/markdown.h"
#include "interfaces/docmodel/read.h"
#include "interfaces/docmodel/schema.h"

using namespace pelto;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static crdt::Document doc = *model::new_document(crdt::ActorId::from_string("fuzz"));
  static const model::Model genesis = *model::open(doc);
  model::Model m = genesis;
  auto ids = model::seeded_id_gen(doc);
  model::DocMut mut(doc, m, ids);
  std::string_view text(reinterpret_cast<const char*>(data), size);
  auto written = model::FormatProvider::import(text, mut);
  if (written) {
    // The first read writes over the blocks the last input's read left behind; the second, made
    // while the first is alive, has none to write over: they must read the same.
    auto over = model::materialize(doc, m);
    auto fresh = model::materialize(doc, m);
    if (over.body().blocks.size() != *written || over != fresh) std::abort();
  }
  doc.rollback();
  return 0;
}
