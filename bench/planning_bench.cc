// Planning against a large room: keyword planning of a three-clause request, and the
// list_operations rendering with no filter, over a catalogue of the word processor's tree of a
// large document (headings, each a section with its operations) plus a broker's published offers.
//
// Usage: planning-bench [sections] [broker offers]. Last line:
//   {"offers": N, "keyword_plan_us": M, "list_operations_us": L}   (medians of repeated runs)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "apps/agent/apply/replica.h"
#include "apps/agent/catalogue/catalogue.h"
#include "apps/agent/keywords/document.h"
#include "apps/agent/tools/run_tool.h"
#include "apps/agent/tools/shown_ids.h"
#include "apps/word_processor/seed.h"
#include "interfaces/actions/descriptor_json.h"
#include "interfaces/ui/permission.h"

using namespace pelto;
using namespace pelto::agent;
using Micros = std::chrono::duration<double, std::micro>;

namespace {

// Builds a markdown report: a title and intro, then for each section a level-2 heading, a
// paragraph and a two-item bullet list, so sections=2 yields headings "Section 0" and "Section 1"
// with items 0a, 0b, 1a, 1b.
std::string large_brief(size_t sections) {
  std::string markdown = "# Annual report\n\nThe year in numbers.\n\n";
  for (size_t i = 0; i < sections; ++i) {
    markdown += fmt::format("## Section {}\n\nThe findings of part {} and what they mean for the plan.\n\n", i, i);
    markdown += fmt::format("- item {}a\n- item {}b\n\n", i, i);
  }
  return markdown;
}

// Every four consecutive offers share one resource, index i / 4, and cycle through the four
// actions: count 10 gives resources 0 and 1 with all four actions and resource 2 with only open
// and rename. Each entry carries its descriptor serialised as JSON.
std::vector<collab::CatalogueEntry> broker_entries(size_t count) {
  std::vector<collab::CatalogueEntry> entries;
  const char* actions[] = {"open", "rename", "share", "archive"};
  for (size_t i = 0; i < count; ++i) {
    actions::OperationDescriptor d;
    d.resource_id = fmt::format("files.entry:{}", i / 4);
    d.action_id = actions[i % 4];
    d.resource_kind = "files.entry";
    d.resource_label = fmt::format("Quarterly figures {}.xlsx", i / 4);
    d.action_label = fmt::format("{} file", actions[i % 4]);
    d.permission = actions::Permission::Read;
    entries.push_back({"7", "so.pelto.files", d.resource_id, d.action_id, actions::descriptor_to_json(d).dump()});
  }
  return entries;
}

template <class F>
double median_us(int runs, F&& f) {
  std::vector<double> times;
  for (int i = 0; i < runs; ++i) {
    auto start = std::chrono::steady_clock::now();
    f();
    times.push_back(Micros(std::chrono::steady_clock::now() - start).count());
  }
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  // A non-numeric argument parses as 0, which leaves only the title and intro in the document.
  const size_t sections = argc > 1 ? std::strtoul(argv[1], nullptr, 10) : 150;
  const size_t brokered = argc > 2 ? std::strtoul(argv[2], nullptr, 10) : 200;

  // Naming the directory after the process id keeps simultaneous runs from sharing a blob store;
  // it is removed once both measurements are done.
  const auto dir = std::filesystem::temp_directory_path() / fmt::format("pelto-planning-bench-{}", ::getpid());
  const blobstore::Store store(dir);
  auto doc = word_processor::seed_document(large_brief(sections), std::nullopt, crdt::ActorId::from_string("person"),
                                           store);
  if (!doc) {
    std::fprintf(stderr, "seed the document: %s\n", doc.error().display().c_str());
    return 1;
  }
  // The seeded document is saved and reloaded from those bytes under the actor "Vesk".
  auto replica = load_addressed_document(doc->save(), crdt::ActorId::from_string("Vesk"));
  if (!replica) {
    std::fprintf(stderr, "load the document: %s\n", replica.error().display().c_str());
    return 1;
  }
  // Grants "vesk" invited capabilities for the word processor and for the files app, the app id
  // that every broker entry carries.
  std::vector<ui::Capability> caps = {{"vesk", "so.pelto.word-processor", "invited"},
                                      {"vesk", "so.pelto.files", "invited"}};
  const auto permissions = ui::PermissionContext::from_capabilities({{"vesk"}}, std::move(caps));
  actions::ActionContext context;
  context.action_label = "Agent task";
  const auto entries = broker_entries(brokered);
  const std::optional<Replica> held(std::move(*replica));
  const std::vector<Replica> others;
  // With `others` empty, the catalogue draws on the one held document plus the broker entries.
  catalogue::LocalSources local{catalogue::held_replicas(held, others), context, store, permissions};
  const auto catalogue = catalogue::document_catalogue(entries, local);

  const std::string request = "turn the bullets into a table, and then rename the quarterly figures "
                              "\"Q3 final\", and then share the annual report";
  size_t steps = 0;
  // Each run overwrites `steps`, so the printed count comes from the last run.
  const double plan_us = median_us(201, [&] { steps = keywords::plan_document_request(request, catalogue).size(); });
  size_t listed_bytes = 0;
  const double list_us = median_us(201, [&] {
    // Built inside the lambda, so no run inherits ids recorded by an earlier one.
    tools::ShownIds shown;
    listed_bytes = tools::run_tool("list_operations", nlohmann::ordered_json::object(), catalogue, shown).size();
  });
  std::filesystem::remove_all(dir);

  std::printf("sections=%zu broker_offers=%zu steps=%zu listing_bytes=%zu\n", sections, brokered, steps, listed_bytes);
  // The offer count is the catalogue's own size, so it can differ from the broker count printed on
  // the line above.
  std::printf("{\"offers\": %zu, \"keyword_plan_us\": %.1f, \"list_operations_us\": %.1f}\n", catalogue.offers.size(),
              plan_us, list_us);
  return 0;
}
