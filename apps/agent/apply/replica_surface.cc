/*
 * Routes a replica's surface reads to the live view when current_view says it still matches the
 * document and the surface offers the view form; otherwise the document form is used.
 */
#include "apps/agent/apply/replica_surface.h"

namespace pelto::agent {

std::vector<actions::Resource> surface_resources(const Replica& replica, const actions::ActionContext& context,
                                                 const blobstore::Store& store) {
  // Requires a replica whose app is set and has a surface; neither is checked here.
  const AppSurface& surface = *replica.app->surface;
  if (const auto* current = current_view(replica); current && surface.resources_from_view)
    return surface.resources_from_view(replica.doc, *current, context, store);
  return surface.resources(replica.doc, context, store);
}

bool surface_denotes_content(const Replica& replica) {
  const AppSurface& surface = *replica.app->surface;
  if (const auto* current = current_view(replica); current && surface.denotes_content_in_view)
    return surface.denotes_content_in_view(*current);
  return surface.denotes_content(replica.doc);
}

}  // namespace pelto::agent
