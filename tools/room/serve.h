#pragma once
// `pelto-room serve`: an application participant that holds one word-processor document, seeded
// from markdown, and keeps it in step with the room.
//
// It answers the agent's request for the document (which the broker routes to the participants of
// the same route) and participants' requests naming its app and record with a whole snapshot, and
// it announces its document with a snapshot when it joins. Snapshots and changes of the same
// document (app and record equal) are merged or loaded; mutations of other documents in the room
// are left alone, and mutations that do not load are logged and dropped. Each time the body changes,
// its listing (render_blocks) is written to `out` and flushed; when asked, the participants' presence
// (PresenceBoard) and the run history (render_runs) follow it, and a change to them prints it all
// again.
//
// Runs until SIGINT or SIGTERM (success) or until the broker connection ends (failure).
#include <chrono>
#include <cstdio>
#include <string>

#include "interfaces/base/error.h"
#include "tools/room/participant.h"

namespace pelto::room {

struct ServeOptions {
  RoomAddress address;
  std::string seed_path;
  std::string image_path;            // optional: an image placed after the seed's first paragraph
  std::string name = "pelto-room";  // the connection id
  bool print_changes = false;       // log every mutation taken or refused at INFO, not DEBUG
  bool show_presence = false;       // print carets and announced actions after the blocks
  bool show_runs = false;           // print the run history after the blocks
  // At most one listing per this interval, the latest, as a screen redraws (0: after every change).
  std::chrono::milliseconds print_every{0};
};

Result<void> serve(const ServeOptions& options, std::FILE* out);

}  // namespace pelto::room
