/*
 * Builds the offer catalogue for a decision, runs the model planner and then the keyword planner
 * over an instruction, and formats the result for the run record and the log. decide hands the
 * model's plan, only when one was produced, to keywords::decide_document, which picks the final
 * steps and who decided them.
 */
#include "apps/agent/session/decision.h"

#include <fmt/format.h>

#include "apps/agent/catalogue/catalogue.h"
#include "apps/agent/keywords/decision.h"
#include "apps/agent/plan/read.h"
#include "apps/agent/catalogue/operation_id.h"
#include "interfaces/actions/contract.h"
#include "interfaces/base/log.h"

namespace pelto::agent {
namespace {

constexpr std::string_view kTarget = "agent::session";

std::string describe_step(const plan::PlannedStep& step) {
  if (const auto* op = std::get_if<plan::OperationStep>(&step)) return op->id;
  if (const auto* recipe = std::get_if<plan::RecipeStep>(&step)) return recipe->name;
  return fmt::format("{} {}", plan::kNone, actions::debug_quote(std::get<plan::NothingStep>(step).text));
}

}  // namespace

catalogue::Catalogue collect_offers(const SessionRecord& s, const actions::ActionContext& run) {
  // Left empty when no broker catalogue has been fetched, so only local offers are listed.
  std::span<const collab::CatalogueEntry> broker;
  if (s.catalogue) broker = s.catalogue->entries;
  catalogue::LocalSources local{catalogue::held_replicas(s.document, s.others), run, s.blobs,
                                s.settings.permission};
  return catalogue::document_catalogue(broker, local);
}

Decision decide(const DecisionInput& input) {
  Decision decision;
  std::optional<plan::ReadPlan> model_plan;
  if (input.model) {
    // The planner sees each block's kind and text only; block ids are not passed on.
    std::vector<model_planner::DocumentBlock> blocks;
    blocks.reserve(input.blocks.size());
    for (const auto& b : input.blocks) blocks.push_back({b.kind, b.text});
    auto asked = model_planner::plan(*input.model, input.instruction.request, blocks, input.catalogue, plan::kStepLimit);
    decision.model_outcome = model_planner::outcome_text(asked);
    decision.live = model_planner::live(*input.model);
    // A failed model call still sets model_outcome and live, but leaves model_plan empty for the
    // keywords.
    if (asked) model_plan = std::move(*asked);
  } else {
    // With no model state the model is never asked; the outcome text still records, by
    // settings.use_model, whether it was turned off or just unavailable.
    decision.model_outcome = model_planner::outcome_text(std::unexpected(model_planner::ModelPlanError{
        input.settings.use_model ? model_planner::ModelPlanError::Kind::Unavailable : model_planner::ModelPlanError::Kind::Off, {}}));
  }
  auto decided = keywords::decide_document(model_plan, input.instruction.request, input.catalogue);
  // A fallback reason is logged at info whenever the keyword planner set the model's plan aside.
  if (decided.fallback_reason)
    log::info(kTarget, "the model's plan was set aside; the keyword vocabulary decides",
              {{"reason", *decided.fallback_reason}});
  decision.steps = std::move(decided.steps);
  // This replaces the default, so decided_by is whatever decide_document reports.
  decision.decided_by = std::move(decided.decided_by);
  return decision;
}

std::string decision_text(const Decision& decision) {
  return fmt::format("{}: {}", decision.decided_by, describe_steps(decision.steps));
}

void log_decision(const Instruction& instruction, const catalogue::Catalogue& catalogue,
                  const Decision& decision) {
  // Describing every offer costs more than the rest of the decision: only for a log that shows it.
  if (!log::enabled(log::Level::info, kTarget)) return;
  log::info(kTarget, decision.model_outcome,
            {{"block", instruction.block_id},
             {"asked", instruction.request},
             {"steps", describe_steps(decision.steps)},
             {"offers", describe_offers(catalogue)},
             {"decided_by", decision.decided_by},
             {"live", decision.live}});
}

std::string describe_steps(std::span<const plan::PlannedStep> steps) {
  std::vector<std::string> described;
  for (const auto& step : steps) described.push_back(describe_step(step));
  // For example, two steps show as "[a, b]" and no steps as "[]".
  return fmt::format("[{}]", fmt::join(described, ", "));
}

std::string describe_offers(const catalogue::Catalogue& catalogue) {
  std::vector<std::string> ids;
  for (const auto& offer : catalogue.offers) ids.push_back(catalogue::operation_id(offer));
  return fmt::format("[{}]", fmt::join(ids, ", "));
}

}  // namespace pelto::agent
