#pragma once
// Deciding an instruction: the offers are collected afresh for each decision, then one function
// turns the request into planned steps.
//
// `decide` is where the planners meet: the model planner is asked first (it says itself when it is
// switched off or no model can be reached, without touching the network), and the keyword planner
// decides whenever the model yields no plan or a plan whose steps do not all resolve.
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/keywords/texts.h"
#include "apps/agent/model/planner.h"
#include "apps/agent/plan/step.h"
#include "apps/agent/session/instruction.h"
#include "apps/agent/session/record.h"

namespace pelto::agent {

struct DecisionInput {
  const Instruction& instruction;
  std::span<const BlockView> blocks;      // the document as it stands, in order
  const catalogue::Catalogue& catalogue;  // the offers
  const Settings& settings;               // use model, model timeout, name
  const model_planner::ModelState* model;         // nothing: no model was ever set up (switched off or not)
};

struct Decision {
  std::vector<plan::PlannedStep> steps;
  std::string model_outcome;  // how asking the model went; the message of the decision's log line
  std::string decided_by{keywords::texts::kDecidedByKeywords};
  bool live = false;  // whether a model was live
};

// The catalogue of a document decision: the broker's offers from the last fetched catalogue, then
// the local offers of the held replicas (the addressed document first) under the run's context,
// then the application offers, as the agent's permissions admit them.
catalogue::Catalogue collect_offers(const SessionRecord& session, const actions::ActionContext& run);

// The decision for one instruction.
Decision decide(const DecisionInput& input);
// What the run record names as its decision: who decided, and the steps.
std::string decision_text(const Decision& decision);

// The decision's log line (INFO): the model's outcome as the message, with the block, the request,
// the steps, the operations offered, who decided and whether a model was live.
void log_decision(const Instruction& instruction, const catalogue::Catalogue& catalogue,
                  const Decision& decision);

// The steps as the log shows them: an operation by its id, a recipe by its name, nothing-to-do as
// none and its quoted text.
std::string describe_steps(std::span<const plan::PlannedStep> steps);
// The offers as their operation ids.
std::string describe_offers(const catalogue::Catalogue& catalogue);

}  // namespace pelto::agent
