#pragma once
// The applications of a room: the id the room and the broker know each by, and the namespace its
// resource ids and operation types start with ("word-processor.document", "chat.action"). An id
// ends with its namespace after a ".", which is how a capability granted for the id covers it.
#include <string_view>

namespace pelto::apps {

struct App {
  std::string_view id;
  std::string_view ns;
};

inline constexpr App kWordProcessor{"so.pelto.word-processor", "word-processor"};
inline constexpr App kChat{"so.pelto.chat", "chat"};
inline constexpr App kPhotos{"so.pelto.photos", "photos"};

// The root key set true in every chat document: how a chat document is told from other apps'.
inline constexpr std::string_view kChatSeededKey = "seeded";

namespace detail {
constexpr bool id_ends_with_ns(App app) {
  return app.id.size() > app.ns.size() && app.id.ends_with(app.ns) &&
         app.id[app.id.size() - app.ns.size() - 1] == '.';
}
}  // namespace detail
static_assert(detail::id_ends_with_ns(kWordProcessor) && detail::id_ends_with_ns(kChat) &&
              detail::id_ends_with_ns(kPhotos));

}  // namespace pelto::apps
