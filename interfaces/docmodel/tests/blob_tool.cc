// Loads a saved folio document, opens it, takes the blob of the given hash into the blob store in the
// given directory and says whether the store now holds it: "present {size}" or "missing".
// Used by the blob tests to show that blobs travel with a document into another process's store.
#include <fstream>
#include <iostream>
#include <iterator>

#include "interfaces/crdt/document.h"
#include "interfaces/docmodel/blobstore.h"
#include "interfaces/docmodel/schema.h"

int main(int argc, char** argv) {
  if (argc != 4) {
    std::cerr << "usage: docmodel-blob-tool <saved document> <hash> <store directory>\n";
    return 2;
  }
  std::ifstream in(argv[1], std::ios::binary);
  pelto::crdt::Bytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  auto doc = pelto::crdt::Document::load(bytes);
  if (!doc) {
    std::cerr << "Error: " << doc.error().display() << "\n";
    return 1;
  }
  auto model = pelto::model::open(*doc);
  if (!model) {
    std::cerr << "Error: " << model.error().display() << "\n";
    return 1;
  }
  pelto::blobstore::Store store{argv[3]};
  if (auto taken = store.take(*doc, *model, argv[2]); !taken && !taken.error().is_not_found()) {
    std::cerr << "Error: " << taken.error().display() << "\n";
    return 1;
  }
  auto blob = store.get(argv[2]);
  if (blob)
    std::cout << "present " << blob->size() << "\n";
  else
    std::cout << "missing\n";
  return 0;
}
