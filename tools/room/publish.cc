/*
 * Builds a new document for the route's app, saves it whole, joins the room, queues that snapshot,
 * and waits for the flush before returning its size in bytes. Only the chat app has a known shape,
 * which new_chat builds as eight empty root maps plus the seeded marker, in one commit.
 */
#include "tools/room/publish.h"

#include <array>

#include "interfaces/base/log.h"
#include "interfaces/collab/route.h"

namespace pelto::room {
namespace {

constexpr const char* kTarget = "room";

// The collections a chat keeps, each a map from id to record.
constexpr std::array<const char*, 8> kChatMaps = {"users",    "workspaces", "categories", "channels",
                                                  "messages", "voice",      "read",       "drafts"};

// Any failed put returns its error before the commit, so a partly built chat is never returned.
Result<crdt::Document> new_chat(crdt::ActorId actor) {
  crdt::Document doc(std::move(actor));
  for (const char* key : kChatMaps)
    PELTO_CHECK(doc.put_object(crdt::ObjId::root(), key, crdt::ObjType::Map), "create the chat's maps");
  PELTO_CHECK(doc.put(crdt::ObjId::root(), apps::kChatSeededKey, true), "mark the chat seeded");
  doc.commit();
  return doc;
}

}  // namespace

bool has_shape(std::string_view app) { return app == kChatApp; }

Result<crdt::Document> new_document(std::string_view app, crdt::ActorId actor) {
  if (app == kChatApp) return new_chat(std::move(actor));
  return failf("no document shape is known for {}", app);
}

Result<size_t> publish(const PublishOptions& options) {
  const auto& route = options.address.route;
  PELTO_TRY(auto doc, new_document(route.app, crdt::ActorId::from_string(options.name)),
            "build the document");
  // Measured before the bytes are moved into the mutation.
  auto bytes = doc.save();
  size_t size = bytes.size();
  PELTO_TRY(auto manager, join_room(options.address, collab::Role::application, options.name),
            "join the room");
  PELTO_CHECK(manager.send(mutation(collab::DocumentMutation::Kind::snapshot, std::move(bytes))),
              "queue the snapshot");
  // A failed flush makes publish fail even though the snapshot was already queued.
  PELTO_CHECK(manager.flush(options.timeout), "send the snapshot");
  log::info(kTarget, "published the document",
            {{"app", route.app}, {"bytes", size}, {"room", collab::room_text(route.room)}});
  return size;
}

}  // namespace pelto::room
