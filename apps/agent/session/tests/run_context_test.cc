/*
 * Checks run_context built from settings, a run id, a request and an optional assigner. Without a
 * record, the resource is the generic active document; with one, the record is the resource id and
 * label, and an assigner adds a single assigned-by facet.
 */
#include "apps/agent/session/run_context.h"

#include <gtest/gtest.h>

namespace pelto::agent {
namespace {

TEST(RunContext, NamesTheRunTheDocumentAndWhoAssignedIt) {
  Settings settings;
  settings.app = "so.pelto.word-processor";
  auto untitled = run_context(settings, "b1x0.2", "make a table");
  EXPECT_EQ(untitled.action_label, "Agent task");
  EXPECT_EQ(untitled.app, (actions::ActionApp{"so.pelto.word-processor", "Agent"}));
  EXPECT_EQ(untitled.resource, (actions::ActionResource{"active document", "document", "active document"}));
  EXPECT_EQ(untitled.group, (actions::ActionGroup{"agent-run:b1x0.2", "make a table", "agent-run"}));
  EXPECT_TRUE(untitled.facets.empty());

  settings.record = "file:/w/brief.docx";
  // An empty request is accepted here; only the resource and the facets are checked.
  auto filed = run_context(settings, "b1x0.2", "", std::string("Aino"));
  EXPECT_EQ(filed.resource,
            (actions::ActionResource{"file:/w/brief.docx", "document", "file:/w/brief.docx"}));
  EXPECT_EQ(filed.facets, (std::vector<actions::ActionFacet>{{"assigned-by", "Aino"}}));
}

}  // namespace
}  // namespace pelto::agent
