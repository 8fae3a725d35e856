#pragma once
// An application's surface applied to a replica: read from the replica's live view while it still
// shows the document, from the document otherwise, so a decision right after a look at the document
// does not read it whole again.
#include <vector>

#include "apps/agent/apply/replica.h"
#include "interfaces/actions/context.h"
#include "interfaces/actions/resource.h"
#include "interfaces/docmodel/blobstore.h"

namespace pelto::agent {

// The replica's application must have a surface with resources.
std::vector<actions::Resource> surface_resources(const Replica& replica, const actions::ActionContext& context,
                                                 const blobstore::Store& store);
// The replica's application must have a surface that tells.
bool surface_denotes_content(const Replica& replica);

}  // namespace pelto::agent
