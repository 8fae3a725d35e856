#pragma once
// What an unattended task run may perform: only operations other participants publish through the
// broker, needing no person's confirmation, with arguments their parameters accept.
#include <cstdint>
#include <expected>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/plan/read.h"

namespace pelto::agent::plan {

struct TaskAction {
  std::string application;  // the publishing application's namespace
  std::string resource_id;
  std::string resource_kind;
  std::string resource_label;
  std::string action_id;
  std::string action_label;
  nlohmann::json arguments;  // an object
  uint64_t broker_room = 0;
  bool consumes_content = false;
  friend bool operator==(const TaskAction&, const TaskAction&) = default;
};

// The task action for the offer and its argument object, or the refusal text.
std::expected<TaskAction, std::string> validate_task(const catalogue::Offer& offer,
                                                     const nlohmann::json& arguments);

// Each step of a model's plan for the task, resolved with the task's text as the instruction and
// validated, in order; the first that may not run refuses the whole task with its text.
std::expected<std::vector<TaskAction>, std::string> task_plan(const ReadPlan& plan,
                                                              std::string_view task_text,
                                                              const catalogue::Catalogue& catalogue);

}  // namespace pelto::agent::plan
