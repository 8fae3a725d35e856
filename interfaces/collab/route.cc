/*
 * Converts room ids to and from libuuid's lowercase 36-character text, and formats a route for
 * logs, showing "untitled" when it has no record.
 */
#include "interfaces/collab/route.h"

#include <fmt/format.h>
#include <uuid/uuid.h>

namespace pelto::collab {

std::string room_text(const RoomId& room) {
  // 36 characters plus the terminating NUL that uuid_unparse_lower writes.
  char text[37];
  uuid_unparse_lower(room.data(), text);
  return text;
}

std::optional<RoomId> parse_room(std::string_view text) {
  if (text.size() != 36) return std::nullopt;
  // uuid_parse reads a NUL-terminated string, which a string_view need not be.
  std::string copy(text);
  RoomId id;
  if (uuid_parse(copy.c_str(), id.data()) != 0) return std::nullopt;
  return id;
}

std::string describe(const Route& route) {
  return fmt::format("app={} room={} record={}", route.app, room_text(route.room),
                     route.record ? *route.record : std::string("untitled"));
}

}  // namespace pelto::collab
