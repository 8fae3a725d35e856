/*
 * Turns an operation descriptor into the permission request that the agent's context checks.
 * level_for maps a declared permission to a UI level, permission_request picks the application and
 * the level, and admitted runs the check on that request.
 */
#include "apps/agent/catalogue/permission.h"

#include "apps/agent/catalogue/opener.h"

namespace pelto::agent::catalogue {

ui::PermissionLevel level_for(actions::Permission permission) {
  using P = actions::Permission;
  using L = ui::PermissionLevel;
  switch (permission) {
    case P::None:
    case P::Read: return L::Read;
    case P::Comment: return L::Comment;
    case P::Write: return L::Write;
    case P::Invite: return L::Invite;
    case P::Admin: return L::Admin;
  }
  return L::Admin;  // an unknown permission asks for the most
}

ui::PermissionRequest permission_request(const actions::OperationDescriptor& descriptor) {
  if (auto opened = opened_application(descriptor))
    return {std::string(*opened), descriptor.action_id, ui::PermissionLevel::Write};
  std::string_view id = descriptor.resource_id;
  // If the id has no ".", find returns npos and substr keeps the whole id, so "files" names the
  // application "files". An empty id names the empty application.
  return {std::string(id.substr(0, id.find('.'))), descriptor.action_id, level_for(descriptor.permission)};
}

bool admitted(const ui::PermissionContext& permissions, const actions::OperationDescriptor& descriptor) {
  return permissions.check(permission_request(descriptor));
}

}  // namespace pelto::agent::catalogue
