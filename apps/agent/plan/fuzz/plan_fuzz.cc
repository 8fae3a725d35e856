// libFuzzer target for what a model writes: its plan object, read against the ids shown to it and
// resolved against a small catalogue, and the action context a task run carries. Whatever the
// input, each reader returns a value; what passes holds what the readers promise.
#include <cstdint>
#include <cstdlib>
#include <set>
#include <string>
#include <string_view>

#include "apps/agent/catalogue/offer.h"
#include "apps/agent/plan/document.h"
#include "apps/agent/plan/read.h"
#include "apps/agent/plan/sequence.h"
#include "apps/agent/plan/step.h"
#include "interfaces/actions/context.h"
#include "interfaces/actions/strict_json.h"

using namespace pelto;
using namespace pelto::agent;

namespace {

// A local-origin "files" offer of kind files.entry. Only when `consumes` is set does it get a
// content input, which here is files.app#open alone.
catalogue::Offer offer(std::string resource, std::string action, std::vector<actions::ActionParam> parameters,
                       actions::Confirmation confirmation = actions::Confirmation::none(), bool consumes = false) {
  catalogue::Offer o{catalogue::Origin::local(), "files", {}};
  o.descriptor.resource_id = std::move(resource);
  o.descriptor.action_id = std::move(action);
  o.descriptor.resource_kind = "files.entry";
  o.descriptor.resource_label = "Entry";
  o.descriptor.action_label = "Act";
  o.descriptor.parameters = std::move(parameters);
  o.descriptor.confirmation = std::move(confirmation);
  if (consumes) o.descriptor.content_input = actions::ContentInput{true, "content"};
  return o;
}

// Built once and reused for every input. It covers a required text parameter, a plain
// confirmation, a phrase confirmation, a content consumer and an optional integer parameter.
const catalogue::Catalogue& fuzz_catalogue() {
  static const catalogue::Catalogue c = [] {
    catalogue::Catalogue c;
    c.offers = {
        offer("files.entry:a", "rename", {actions::ActionParam::text("name", "the new name", true)}),
        offer("files.entry:a", "delete", {}, actions::Confirmation::confirm()),
        offer("files.entry:a", "purge", {}, actions::Confirmation::with_phrase("purge it")),
        offer("files.app", "open", {}, actions::Confirmation::none(), true),
        offer("files.entry:b", "tag",
              {actions::ActionParam::of("count", actions::ParamType::Integer, "how many", false)}),
    };
    return c;
  }();
  return c;
}

// Every id in the catalogue plus "none" and "table": the ids read_plan may accept as shown to the
// model.
const std::set<std::string> kShown = {"files.app#open", "files.entry:a#delete", "files.entry:a#purge",
                                      "files.entry:a#rename", "files.entry:b#tag", "none", "table"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string_view text(reinterpret_cast<const char*>(data), size);
  // The action context straight from text: duplicate keys are refused while parsing.
  (void)actions::ActionContext::from_json_text(text);

  // A strict parse that fails ends the input. A value that passes is read as an action context
  // too.
  auto value = actions::parse_json_strict(text);
  if (!value) return 0;
  (void)actions::ActionContext::from_json(*value);

  // Re-serialises with invalid UTF-8 replaced and reparses without exceptions, so read_plan sees a
  // plain json value. A reparse that fails ends the input.
  nlohmann::json plain = nlohmann::json::parse(value->dump(-1, ' ', false, nlohmann::json::error_handler_t::replace),
                                               nullptr, false);
  if (plain.is_discarded()) return 0;
  auto plan = plan::read_plan(plain, kShown, plan::kStepLimit);
  if (!plan) return 0;
  // Aborting marks a broken promise: a plan that reads must have between one and kStepLimit steps.
  if (plan->steps.empty() || plan->steps.size() > plan::kStepLimit) std::abort();
  for (const auto& step : plan->steps) {
    // Every read step must name a shown id and carry object arguments.
    if (!kShown.contains(step.operation) || !step.arguments.is_object()) std::abort();
    // Resolution may fail for any step. A resolved operation step must have object arguments with
    // neither "confirm" nor "confirmation_phrase", whatever the model wrote.
    auto resolved = plan::resolve_step(step.operation, "rename it to \"x\"", step.arguments, fuzz_catalogue());
    if (!resolved) continue;
    if (auto* op = std::get_if<plan::OperationStep>(&*resolved)) {
      if (!op->arguments.is_object() || op->arguments.contains("confirm") ||
          op->arguments.contains("confirmation_phrase"))
        std::abort();
    }
  }
  // The whole plan is resolved again with another request, and only a plan that resolves has its
  // sequence checked. Both results are discarded, so only a crash or abort counts here.
  if (auto steps = plan::document_plan(*plan, "rename it", fuzz_catalogue())) (void)plan::check_sequence(*steps);
  return 0;
}
