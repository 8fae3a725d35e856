// The permission an offer asks for and the level its declared permission maps to.
#include "apps/agent/catalogue/permission.h"

#include <gtest/gtest.h>

namespace pelto::agent::catalogue {
namespace {

// None has no level of its own and maps to read, while each other permission maps to its namesake
// level.
TEST(OfferPermission, LevelMapping) {
  using P = actions::Permission;
  using L = ui::PermissionLevel;
  const std::pair<P, L> cases[] = {{P::None, L::Read},   {P::Read, L::Read},     {P::Comment, L::Comment},
                                   {P::Write, L::Write}, {P::Invite, L::Invite}, {P::Admin, L::Admin}};
  // The streamed name shows which permission failed, since every case runs inside one test.
  for (auto [permission, level] : cases)
    EXPECT_EQ(level_for(permission), level) << actions::name_of(permission);
}

// The application is the resource id up to its first ".". Without a dot it is the whole id, and an
// empty id gives the empty application. "close" on an app resource is no opener, so it keeps its
// declared level.
TEST(OfferPermission, RequestNamesTheApplicationAndAction) {
  using P = actions::Permission;
  struct Case {
    const char* resource;
    const char* action;
    P permission;
    const char* app;
    ui::PermissionLevel level;
  } cases[] = {
      {"word-processor.document", "insert-table", P::Write, "word-processor", ui::PermissionLevel::Write},
      {"word-processor.block:b1.x", "comment", P::Comment, "word-processor", ui::PermissionLevel::Comment},
      {"files", "list", P::None, "files", ui::PermissionLevel::Read},
      {"", "list", P::Admin, "", ui::PermissionLevel::Admin},
      // Openers ask to write the application they open, whatever they declare.
      {"chat.app", "open", P::None, "chat", ui::PermissionLevel::Write},
      {"app.photos", "open", P::Admin, "photos", ui::PermissionLevel::Write},
      {"chat.app", "close", P::None, "chat", ui::PermissionLevel::Read},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.resource) + "#" + c.action);
    actions::OperationDescriptor d;
    d.resource_id = c.resource;
    d.action_id = c.action;
    d.permission = c.permission;
    auto request = permission_request(d);
    EXPECT_EQ(request.app, c.app);
    EXPECT_EQ(request.action, c.action);
    EXPECT_EQ(request.level, c.level);
  }
}

}  // namespace
}  // namespace pelto::agent::catalogue
