#pragma once
// `pelto-room write`: a person who adds one paragraph to the document a room participant serves.
//
// It joins the room on the document's route, asks for the document (a participant's request naming
// app and record, asked again every kAskAgain until the timeout), takes the first snapshot of that
// document (from the named holder only, when several serve documents on the same route), appends the
// paragraph (or types the text at the end of a paragraph it names) as one change or one change per
// character, sends each change to the room as an
// incremental change, waits until the broker has taken every byte, and leaves.
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>

#include "interfaces/base/error.h"
#include "tools/room/participant.h"

namespace pelto::room {

inline constexpr std::chrono::milliseconds kAskAgain{500};

struct WriteOptions {
  RoomAddress address;
  std::string text;
  bool per_character = false;
  std::string name = "pelto-room-writer";   // the connection id
  std::chrono::milliseconds timeout{5000};  // for the document to arrive, and for sending
  std::chrono::milliseconds pace{0};        // between two changes
  // Type at the end of this block of the listing (counted from 1), which must be a paragraph, instead
  // of adding a paragraph.
  std::optional<size_t> into_paragraph;
  // Take the document only from the participant with this connection id: two holders seeded apart
  // serve different documents on one route.
  std::optional<std::string> from;
};

// Gives how many changes were sent.
Result<size_t> write(const WriteOptions& options);

}  // namespace pelto::room
