#pragma once
// The applications the agent speaks to, in table order (the order the catalogue also uses), and
// which of them claims a document.
//
// Chat and photos recognise their documents by their own marks and are tried first; the word
// processor's general test (the document opens under the document model) is the fallback, so a
// chat document that also happens to carry the word-processor schema is chat's.
//
// A row's surface is what the agent can do with the application's replica: register its executor,
// build its resources, and tell whether the room already denotes content it could be opened onto.
// A row without a surface contributes no resources.
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

#include "interfaces/actions/context.h"
#include "interfaces/actions/registry.h"
#include "interfaces/actions/resource.h"
#include "interfaces/base/error.h"
#include "interfaces/crdt/document.h"
#include "interfaces/docmodel/blobstore.h"
#include "interfaces/docmodel/read.h"

namespace pelto::agent {

// An application's surface. Surfaces keep no state between calls: every call reads the replica
// it is given as it is now.
struct AppSurface {
  // Adds the application's executor; the blobs its edits write go to `store`.
  Result<void> (*register_actions)(actions::ActionRegistry& registry,
                                   const blobstore::Store& store) = nullptr;
  // The application's resources for a replica of its document, for actions performed under
  // `context`. Empty: nothing of the application is open in the room.
  std::vector<actions::Resource> (*resources)(const crdt::Document& doc,
                                              const actions::ActionContext& context,
                                              const blobstore::Store& store) = nullptr;
  // Whether the replica holds content the room already denotes, which an application could be
  // opened onto.
  bool (*denotes_content)(const crdt::Document& doc) = nullptr;
  // The same two from `current`, the document as it stands read by the caller (a replica's live
  // view), so neither reads the whole document again. Null: the two above are used.
  std::vector<actions::Resource> (*resources_from_view)(const crdt::Document& doc,
                                                        const model::Snapshot& current,
                                                        const actions::ActionContext& context,
                                                        const blobstore::Store& store) = nullptr;
  bool (*denotes_content_in_view)(const model::Snapshot& current) = nullptr;
};

struct AppEntry {
  std::string_view id;           // "so.pelto.word-processor"
  std::string_view spoken_name;  // "the word processor"
  std::string_view ns;           // "word-processor"
  bool first_pass = false;
  bool (*claims)(const crdt::Document& doc) = nullptr;
  const AppSurface* surface = nullptr;  // null: no surface yet
};

std::span<const AppEntry> app_table();
const AppEntry* app_by_id(std::string_view id);

// The row that claims a loaded document, or nothing.
const AppEntry* claim(const crdt::Document& doc);
// Loads the bytes and claims the document; a snapshot that does not load is claimed by nobody.
const AppEntry* claim_bytes(std::span<const uint8_t> bytes);

// Adds the executor of every application with a surface, in table order.
Result<void> register_surfaces(actions::ActionRegistry& registry, const blobstore::Store& store);

}  // namespace pelto::agent
