#pragma once
// Which offers the agent's permissions admit. Every offer passes the check before it enters a
// catalogue; one that fails is left out entirely.
//
// The request names, for an opener, the application it opens, at the write level; for any other
// operation, its resource id up to the first "." and its action, at the level its declared
// permission maps to: None and Read to read, Comment to comment, Write to write, Invite to invite,
// Admin to admin.
#include "apps/agent/catalogue/offer.h"
#include "interfaces/ui/permission.h"

namespace pelto::agent::catalogue {

ui::PermissionLevel level_for(actions::Permission permission);
ui::PermissionRequest permission_request(const actions::OperationDescriptor& descriptor);
bool admitted(const ui::PermissionContext& permissions, const actions::OperationDescriptor& descriptor);

}  // namespace pelto::agent::catalogue
