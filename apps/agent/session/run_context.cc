/*
 * Names a run after its instruction block and builds the action context its actions carry, using
 * literal labels.
 */
#include "apps/agent/session/run_context.h"

namespace pelto::agent {

std::string run_id(std::string_view block_id) { return "agent-run:" + std::string(block_id); }

actions::ActionContext run_context(const Settings& settings, std::string_view block_id,
                                   std::string_view request, const std::optional<std::string>& assigned_by) {
  // Without a record, "active document" serves as the resource's id and its label.
  const std::string document = settings.record.value_or("active document");
  actions::ActionContext context;
  context.action_label = "Agent task";
  context.app = actions::ActionApp{settings.app, "Agent"};
  context.resource = actions::ActionResource{document, "document", document};
  context.group = actions::ActionGroup{run_id(block_id), std::string(request), "agent-run"};
  if (assigned_by) return context.with_facet({"assigned-by", *assigned_by});
  return context;
}

}  // namespace pelto::agent
