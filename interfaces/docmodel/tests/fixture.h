#pragma once
// A fresh folio document with its model, id generator and mutation handle, and a blob store in a
// temporary directory.
#include <cstdlib>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "interfaces/crdt/document.h"
#include "interfaces/docmodel/blobstore.h"
#include "interfaces/docmodel/ids.h"
#include "interfaces/docmodel/mutate.h"
#include "interfaces/docmodel/read.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::model::testing {

inline std::filesystem::path temp_dir(std::string_view name) {
  auto dir = std::filesystem::temp_directory_path() /
             (std::string(name) + "-" + std::to_string(::getpid()) + "-" + std::to_string(std::rand()));
  std::filesystem::create_directories(dir);
  return dir;
}

struct Fresh {
  crdt::Document doc;
  Model model;
  IdGen ids;
  DocMut mut;

  explicit Fresh(std::string_view actor = "alice")
      : doc(make(actor)), model(*open(doc)), ids(seeded_id_gen(doc)), mut(doc, model, ids) {}

  static crdt::Document make(std::string_view actor) {
    auto d = new_document(crdt::ActorId::from_string(actor));
    EXPECT_TRUE(d.has_value()) << (d ? "" : d.error().display());
    return std::move(*d);
  }

  Snapshot snap() const { return materialize(doc, model); }

  // A body paragraph with text after `after` (none: first).
  std::string para(std::string_view text, std::optional<std::string_view> after = std::nullopt,
                   Region region = Region::Body) {
    auto id = mut.insert_block_in(region, after, "paragraph");
    EXPECT_TRUE(id.has_value()) << (id ? "" : id.error().display());
    if (!text.empty()) {
      auto r = mut.splice_text_in(region, *id, 0, 0, text);
      EXPECT_TRUE(r.has_value()) << (r ? "" : r.error().display());
    }
    return *id;
  }
};

// A blob store in a directory of its own, removed with it.
struct TempStore {
  std::filesystem::path dir = temp_dir("docmodel-blobs");
  blobstore::Store store{dir};
  ~TempStore() { std::filesystem::remove_all(dir); }
};

}  // namespace pelto::model::testing
