// libFuzzer target for what a model sends back: an arbitrary response body read as a turn, its
// discovery calls answered from a small catalogue and its plan read against the ids they showed.
// Whatever arrives, reading ends in a turn or a refusal text, a turn holds a plan or at most the
// allowed number of calls, and a plan that reads holds 1 to 8 steps naming only shown ids.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include <nlohmann/json.hpp>

#include "apps/agent/model/response.h"
#include "apps/agent/plan/read.h"
#include "apps/agent/tools/run_tool.h"

namespace pelto::agent::model {
namespace {

catalogue::Offer offer(std::string application, std::string resource_id, std::string action_id) {
  catalogue::Offer offer{catalogue::Origin::local(), std::move(application), {}};
  offer.descriptor.resource_id = std::move(resource_id);
  offer.descriptor.action_id = std::move(action_id);
  offer.descriptor.action_label = "Do it";
  offer.descriptor.resource_kind = "files.entry";
  offer.descriptor.resource_label = "A file";
  return offer;
}

void check(bool holds) {
  if (!holds) std::abort();
}

}  // namespace
}  // namespace pelto::agent::model

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace pelto::agent;
  static const catalogue::Catalogue kCatalogue{
      {model::offer("files", "files.entry:a", "open"), model::offer("files", "files.entry:b", "delete")},
      {},
      {"word-processor"}};

  auto response = nlohmann::ordered_json::parse(std::string_view(reinterpret_cast<const char*>(data), size),
                                                nullptr, false);
  if (response.is_discarded()) return 0;
  auto turn = model::read_turn(response);
  if (!turn) {
    model::check(!turn.error().empty());
    return 0;
  }
  model::check(turn->plan.has_value() != !turn->discovery.empty());
  model::check(turn->discovery.size() <= model::kMaxCallsPerTurn);

  tools::ShownIds shown;
  for (const auto& call : turn->discovery) tools::run_tool(call.name, call.input, kCatalogue, shown);
  if (turn->plan) {
    auto read = plan::read_plan(nlohmann::json(*turn->plan), shown.ids(), plan::kStepLimit);
    if (read) {
      model::check(!read->steps.empty() && read->steps.size() <= plan::kStepLimit);
      for (const auto& step : read->steps) model::check(shown.contains(step.operation));
    }
  }
  return 0;
}
