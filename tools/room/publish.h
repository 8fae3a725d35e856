#pragma once
// `pelto-room publish`: an application participant that joins the room with a new document of its
// app, announces it as one whole snapshot, waits until the broker has taken every byte, and leaves.
//
// Only apps whose new-document shape is known here can be published (has_shape); the chat's is a
// root map of empty maps, one per collection the chat keeps, and "seeded" = true, the marker by
// which a chat document is told from other apps' documents.
#include <chrono>
#include <cstddef>
#include <string>
#include <string_view>

#include "interfaces/base/apps.h"
#include "interfaces/base/error.h"
#include "interfaces/crdt/document.h"
#include "tools/room/participant.h"

namespace pelto::room {

inline constexpr std::string_view kChatApp = apps::kChat.id;

struct PublishOptions {
  RoomAddress address;
  std::string name = "pelto-room-publisher";  // the connection id and the document's actor
  std::chrono::milliseconds timeout{5000};    // for sending
};

// Whether publish knows how a new document of `app` looks.
bool has_shape(std::string_view app);

// A new document of `app` written by `actor`, committed as one change; an error for an app without
// a known shape.
Result<crdt::Document> new_document(std::string_view app, crdt::ActorId actor);

// Gives the size of the snapshot sent.
Result<size_t> publish(const PublishOptions& options);

}  // namespace pelto::room
