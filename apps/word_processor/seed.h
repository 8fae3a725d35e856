#pragma once
// A new word-processor document written from markdown, with an image placed after its first
// paragraph (markdown reads an image as its description, and a seed file names no bytes a peer
// could trust), committed as one stamped change.
#include <optional>
#include <span>
#include <string_view>

#include "interfaces/base/error.h"
#include "interfaces/crdt/document.h"
#include "interfaces/docmodel/blobstore.h"

namespace pelto::word_processor {

inline constexpr std::string_view kSeededMessage = "seeded from markdown";

// The image, when given, goes behind the first body paragraph with the pixel size its header tells,
// and is checked like any inserted one; bytes no reader knows as an image, and a document without
// a paragraph, are refused.
Result<crdt::Document> seed_document(std::string_view markdown, std::optional<std::span<const uint8_t>> image,
                                     crdt::ActorId actor, const blobstore::Store& store);

}  // namespace pelto::word_processor
