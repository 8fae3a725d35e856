#pragma once
// What named participants of a room hold, as they answer a person's request for the document.
#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/base/apps.h"
#include "interfaces/collab/route.h"
#include "tools/broker/tests/broker_process.h"
#include "tools/room/served.h"

namespace pelto::agent::testing {

// Joins as `reader` (a new connection: only answers sent after it joined arrive), asks for the
// word-processor document once, and takes the first answer of each of `names`. A participant that
// does not answer, or answers with what is no document, is a test failure and is left out.
inline std::map<std::string, room::RoomDocument> held_documents(const std::string& socket,
                                                                 const std::string& room,
                                                                 const std::vector<std::string>& names,
                                                                 const std::string& reader) {
  std::map<std::string, room::RoomDocument> held;
  auto connected = pelto::testing::Scripted::connect(
      socket, collab::Route{std::string(apps::kWordProcessor.id), *collab::parse_room(room), std::nullopt},
      collab::Role::person, reader);
  EXPECT_TRUE(connected) << connected.error().display();
  if (!connected) return held;
  EXPECT_TRUE(
      connected->manager.send(collab::DocumentWanted{std::string(apps::kWordProcessor.id), std::nullopt}));
  while (held.size() < names.size()) {
    auto answer = connected->wait_for([&](const collab::CollabEvent& e) {
      return e.sender && e.is_document_mutation() &&
             std::ranges::find(names, e.sender->connection_id) != names.end() &&
             !held.contains(e.sender->connection_id);
    });
    if (!answer) {
      ADD_FAILURE() << "not every participant answered: " << connected->failure;
      return held;
    }
    auto mutation = answer->document_mutation();
    EXPECT_TRUE(mutation && *mutation);
    if (!mutation || !*mutation) return held;
    auto doc = room::RoomDocument::from_snapshot((*mutation)->bytes, crdt::ActorId::random());
    EXPECT_TRUE(doc) << answer->sender->connection_id << ": " << doc.error().display();
    if (!doc) return held;
    held.emplace(answer->sender->connection_id, std::move(*doc));
  }
  return held;
}

}  // namespace pelto::agent::testing
