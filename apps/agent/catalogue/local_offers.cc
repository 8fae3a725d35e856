/*
 * Gathers the local part of a catalogue by walking the held replicas. For each application with a
 * surface it records the namespace, the resource records and the admitted surface operations. It
 * then adds an admitted opener for every table application whose surface yielded no resource
 * trees.
 */
#include "apps/agent/catalogue/local_offers.h"

#include <algorithm>

#include "apps/agent/apply/replica_surface.h"
#include "apps/agent/catalogue/app_offers.h"
#include "apps/agent/catalogue/permission.h"

namespace pelto::agent::catalogue {
namespace {

void add_records(std::vector<ResourceRecord>& out, const actions::Resource& resource) {
  out.push_back({resource.id, resource.label, resource.facts});
  // Pre-order, so a parent's record precedes its children's, matching tree order.
  for (const auto& child : resource.children) add_records(out, child);
}

void add_namespace(std::vector<std::string>& namespaces, std::string_view ns) {
  if (std::ranges::find(namespaces, ns) == namespaces.end()) namespaces.emplace_back(ns);
}

}  // namespace

std::vector<const Replica*> held_replicas(const std::optional<Replica>& document,
                                          const std::vector<Replica>& others) {
  std::vector<const Replica*> held;
  // The pointers refer into the arguments, so they stay usable only while the document and the
  // vector live unchanged.
  if (document) held.push_back(&*document);
  for (const auto& replica : others) held.push_back(&replica);
  return held;
}

void add_local_offers(Catalogue& catalogue, const LocalSources& sources) {
  std::vector<std::string_view> with_resources;
  bool denotes_content = false;
  for (const Replica* replica : sources.replicas) {
    const AppEntry* app = replica->app;
    if (!app || !app->surface) continue;
    const AppSurface& surface = *app->surface;
    add_namespace(catalogue.namespaces, app->ns);
    // Once one replica denotes content the flag stays true, and later replicas are not asked.
    if (surface.denotes_content && !denotes_content) denotes_content = surface_denotes_content(*replica);
    if (!surface.resources) continue;
    auto trees = surface_resources(*replica, sources.context, sources.store);
    // A surface with no trees keeps its namespace but still gets an opener below.
    if (trees.empty()) continue;
    with_resources.push_back(app->ns);
    for (const auto& tree : trees) add_records(catalogue.resources, tree);
    for (auto& descriptor : actions::door::survey(trees))
      if (admitted(sources.permissions, descriptor))
        catalogue.offers.push_back({Origin::local(), std::string(app->ns), std::move(descriptor)});
  }
  for (const auto& app : app_table()) {
    if (std::ranges::find(with_resources, app.ns) != with_resources.end()) continue;
    Offer opener = application_offer(app, denotes_content);
    if (admitted(sources.permissions, opener.descriptor)) catalogue.offers.push_back(std::move(opener));
  }
}

}  // namespace pelto::agent::catalogue
