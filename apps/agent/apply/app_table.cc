/*
 * Fixes the table of applications the agent knows and answers which one owns a document. claim
 * walks the table twice, first over rows with first_pass set and then over the rest, asking each
 * row's claims test in table order. Only the word processor row carries a surface, so
 * register_surfaces adds only its executor.
 */
#include "apps/agent/apply/app_table.h"

#include <array>

#include "apps/word_processor/surface.h"
#include "interfaces/base/apps.h"
#include "interfaces/docmodel/schema.h"

namespace pelto::agent {
namespace {

bool word_processor_claims(const crdt::Document& doc) { return model::open(doc).has_value(); }

bool chat_claims(const crdt::Document& doc) {
  return doc.get(crdt::ObjId::root(), apps::kChatSeededKey).has_value();
}

// Claims either a map under photos_edits, or any non-object under the older edits key; an edits
// map and a scalar photos_edits are claimed by nobody, as the tests check.
bool photos_claims(const crdt::Document& doc) {
  auto edits = doc.get(crdt::ObjId::root(), "photos_edits");
  if (edits && edits->is_object() && edits->object_type == crdt::ObjType::Map) return true;
  auto older = doc.get(crdt::ObjId::root(), "edits");
  return older && !older->is_object();
}

// The agent keeps no caret or selection of its own in the tree: its edits name their targets.
std::vector<actions::Resource> word_processor_resources(const crdt::Document& doc,
                                                        const actions::ActionContext&,
                                                        const blobstore::Store& store) {
  return {word_processor::resource_tree(doc, word_processor::ViewState{}, store)};
}

std::vector<actions::Resource> word_processor_resources_from_view(const crdt::Document& doc,
                                                                  const model::Snapshot& current,
                                                                  const actions::ActionContext&,
                                                                  const blobstore::Store& store) {
  return {word_processor::resource_tree(doc, current, word_processor::ViewState{}, store)};
}

// word_processor::denotes_content fills both the document slot and the view slot, so it must
// accept both a Document and a Snapshot.
constexpr AppSurface kWordProcessorSurface{word_processor::register_actions, word_processor_resources,
                                           word_processor::denotes_content, word_processor_resources_from_view,
                                           word_processor::denotes_content};

// The word processor is listed first for the catalogue but has first_pass false, so claim only
// reaches it after chat and photos have declined.
constexpr std::array<AppEntry, 3> kTable = {{
    {apps::kWordProcessor.id, "the word processor", apps::kWordProcessor.ns, false, word_processor_claims,
     &kWordProcessorSurface},
    {apps::kChat.id, "the conversation", apps::kChat.ns, true, chat_claims},
    {apps::kPhotos.id, "the photo editor", apps::kPhotos.ns, true, photos_claims},
}};

}  // namespace

std::span<const AppEntry> app_table() { return kTable; }

const AppEntry* app_by_id(std::string_view id) {
  // Linear scan by id; a namespace such as word-processor finds nothing.
  for (const auto& row : kTable)
    if (row.id == id) return &row;
  return nullptr;
}

const AppEntry* claim(const crdt::Document& doc) {
  // The outer loop runs true then false, so a document both chat and the word processor would
  // claim goes to chat.
  for (bool first : {true, false})
    for (const auto& row : kTable)
      if (row.first_pass == first && row.claims(doc)) return &row;
  return nullptr;
}

const AppEntry* claim_bytes(std::span<const uint8_t> bytes) {
  auto doc = crdt::Document::load(bytes);
  if (!doc) return nullptr;
  return claim(*doc);
}

Result<void> register_surfaces(actions::ActionRegistry& registry, const blobstore::Store& store) {
  for (const auto& row : kTable)
    if (row.surface)
      PELTO_CHECK(row.surface->register_actions(registry, store), "register " + std::string(row.id));
  return {};
}

}  // namespace pelto::agent
