// One tick of the document session for one incoming single-character change from a peer, in a
// document of 10,000 paragraphs that carries a long history, measured from the change's arrival at
// the agent's socket to the end of the tick (merge, catalogue fetch when due, model open, snapshot).
// Also the load of that document as the addressed document. The room is a real pelto-broker process
// on a socket in a fresh directory; the person's editor and the agent are its participants, the
// agent's socket handed over the way a launcher hands it down (PELTO_SVC_COLLAB_FD). As the agent
// runs, a change fetches the action catalogue from the broker (a round trip) when the last fetch is a
// second old or more; those ticks are counted and also reported apart. The tick_ figures are over
// every tick, fetching ones included; the quiet_ ones over the ticks that fetch nothing.
//
// After each tick, untimed by it, a fixed piece of arithmetic of about a quiet tick's length is timed
// too (spin_): it does no I/O, no allocation and touches no memory, so its spread is the machine's own
// (a virtual processor taken away by its host, an interrupt), the floor under the ticks' p99; its
// maximum tells how long one such pause lasts.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <poll.h>
#include <random>
#include <string>
#include <thread>
#include <unistd.h>

#include <fmt/format.h>

#include "apps/agent/session/driver.h"
#include "interfaces/base/apps.h"
#include "interfaces/collab/route.h"
#include "interfaces/collab/socket.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/mutate.h"
#include "tools/broker/tests/broker_process.h"

using namespace pelto;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kParagraphs = 10000;
constexpr size_t kHistoryEdits = 100000;  // single-character changes before the measured ones (argument 1)
constexpr size_t kMeasured = 1000;
// The pause between two of the person's changes (argument 2): 0 sends them back to back, so the
// catalogue is fetched about once in the run; a typing pace (100) fetches it every ten or so ticks.
constexpr long kPaceMs = 0;

constexpr int kArrivalWaitMs = 10000;
// Steps of the reference arithmetic: about 25 us on the machines this runs on.
constexpr uint64_t kSpinSteps = 12000;

// Dependent multiply-adds, so the compiler cannot fold them and the processor cannot overlap them.
uint64_t spin(uint64_t steps, uint64_t x) {
  for (uint64_t k = 0; k < steps; ++k) {
    x = x * 6364136223846793005ULL + k;
    asm volatile("" : "+r"(x));  // kept in this place: the clock reads around it cannot be crossed
  }
  return x;
}

double ms_since(Clock::time_point t) {
  return std::chrono::duration<double, std::milli>(Clock::now() - t).count();
}

int fail_with(const Error& e) {
  std::fprintf(stderr, "%s\n", e.display().c_str());
  return 1;
}

// The value at fraction `p` of sorted `values` (0 when there are none).
double percentile(const std::vector<double>& values, double p) {
  if (values.empty()) return 0.0;
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

}  // namespace

int main(int argc, char** argv) {
  const size_t history_edits = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kHistoryEdits;
  const auto pace = std::chrono::milliseconds(argc > 2 ? std::strtol(argv[2], nullptr, 10) : kPaceMs);
  // The person's document: 10,000 paragraphs, then a long history of typing into them.
  auto person = model::new_document(crdt::ActorId::from_string("person"));
  if (!person) return fail_with(person.error());
  auto m = *model::open(*person);
  auto gen = model::seeded_id_gen(*person);
  model::DocMut mut(*person, m, gen);
  std::vector<std::string> ids;
  std::optional<std::string> after;
  for (size_t i = 0; i < kParagraphs; ++i) {
    auto id = mut.insert_block(after ? std::optional<std::string_view>(*after) : std::nullopt,
                               model::block_kind::paragraph);
    if (!id) return fail_with(id.error());
    auto typed =
        mut.splice_text(*id, 0, 0, fmt::format("Paragraph {} of the long brief, with some text to edit.", i));
    if (!typed) return fail_with(typed.error());
    ids.push_back(*id);
    after = *id;
    if (i % 100 == 99) history::commit_stamped(*person);
  }
  history::commit_stamped(*person);
  std::mt19937 rng(7);
  for (size_t i = 0; i < history_edits; ++i) {
    const auto& id = ids[rng() % ids.size()];
    auto typed = mut.splice_text(id, 0, 0, std::string(1, static_cast<char>('a' + rng() % 26)));
    if (!typed) return fail_with(typed.error());
    history::commit_stamped(*person);
  }
  auto snapshot = person->save();
  person->save_incremental();

  pelto::testing::BrokerProcess broker(PELTO_BROKER_BIN);
  agent::Settings settings;
  settings.app = apps::kWordProcessor.id;
  settings.name = "Vesk";
  settings.room = *collab::parse_room("3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b");
  const collab::Route route{settings.app, settings.room, std::nullopt};

  auto person_socket = collab::connect_unix(broker.socket_path());
  if (!person_socket) return fail_with(person_socket.error());
  auto editor = collab::CollaborationManager::for_route_from(
      route, collab::Role::person, "person", collab::ConnectedSocket{std::move(*person_socket)});
  if (!editor) return fail_with(editor.error());
  if (auto joined = editor->join_route(settings.room); !joined) return fail_with(joined.error());

  // The agent's end, handed down by number; a second descriptor of it tells when a frame is there.
  auto agent_socket = collab::connect_unix(broker.socket_path());
  if (!agent_socket) return fail_with(agent_socket.error());
  const int arrivals = ::dup(agent_socket->get());
  ::setenv("PELTO_SVC_COLLAB_FD", std::to_string(agent_socket->release()).c_str(), 1);
  auto connection = agent::wire::RoomConnection::open(
      {settings.app, settings.name, std::nullopt, std::nullopt, settings.room});
  if (!connection) return fail_with(connection.error());
  if (auto joined = connection->join(); !joined) return fail_with(joined.error());
  agent::SessionRecord session{
      settings,
      std::move(*connection),
      crdt::ActorId::from_string("Vesk"),
      std::nullopt,
      {},
      Clock::now(),
      std::nullopt,
      {},
      blobstore::Store(std::filesystem::temp_directory_path() / "pelto-bench-blobs"),
                      {},
                      [](std::chrono::nanoseconds) {},
                      std::nullopt};

  // Loading as the receiving tick does: the snapshot taken, then its model opened once.
  auto t = Clock::now();
  auto replica = agent::load_addressed_document(snapshot, session.actor);
  if (!replica) return fail_with(replica.error());
  session.document = std::move(*replica);
  if (auto opened = agent::open_model(*session.document); !opened) return fail_with(opened.error());
  double load_ms = ms_since(t);

  std::vector<double> ticks_us, fetching_ticks_us, quiet_ticks_us, spins_us;
  uint64_t spun = 1;
  bool ok = true;
  for (size_t i = 0; i < kMeasured && ok; ++i) {
    if (i > 0) std::this_thread::sleep_for(pace);
    ok = mut.splice_text(ids[rng() % ids.size()], 3, 0, "x").has_value();
    history::commit_stamped(*person);
    ok = ok &&
         editor->send(collab::DocumentMutationMessage{
             collab::DocumentMutation{collab::DocumentMutation::Kind::change, person->save_incremental()}}) &&
         editor->flush(std::chrono::milliseconds(kArrivalWaitMs));
    pollfd arrival{arrivals, POLLIN, 0};
    ok = ok && ::poll(&arrival, 1, kArrivalWaitMs) == 1;
    const auto fetched_before = session.catalogue ? session.catalogue->fetched_at : Clock::time_point{};
    t = Clock::now();
    auto outcome = agent::tick(session);
    const double us = ms_since(t) * 1000;
    ticks_us.push_back(us);
    const bool fetched = session.catalogue && session.catalogue->fetched_at != fetched_before;
    (fetched ? fetching_ticks_us : quiet_ticks_us).push_back(us);
    t = Clock::now();
    spun = spin(kSpinSteps, spun);
    spins_us.push_back(ms_since(t) * 1000);
    ok = ok && outcome && outcome->document_changed;
    // What the room sends the editor meanwhile (the agent's requests) is read and let go.
    ok = ok && editor->poll();
  }
  ok = ok && session.document->doc.heads() == person->heads();
  std::sort(ticks_us.begin(), ticks_us.end());
  std::sort(fetching_ticks_us.begin(), fetching_ticks_us.end());
  std::sort(quiet_ticks_us.begin(), quiet_ticks_us.end());
  std::sort(spins_us.begin(), spins_us.end());
  std::printf(
      "{\"paragraphs\": %zu, \"history_changes\": %zu, \"pace_ms\": %lld, \"tick_p50_us\": %.1f, "
      "\"tick_p99_us\": %.1f, \"quiet_tick_p50_us\": %.1f, \"quiet_tick_p99_us\": %.1f, "
      "\"catalogue_fetches\": %zu, \"fetching_tick_p50_us\": %.1f, \"fetching_tick_max_us\": %.1f, "
      "\"spin_p50_us\": %.1f, \"spin_p99_us\": %.1f, \"spin_max_us\": %.1f, \"load_ms\": %.1f, \"ok\": %s}\n",
      kParagraphs, session.document->doc.change_count(), static_cast<long long>(pace.count()),
      percentile(ticks_us, 0.5), percentile(ticks_us, 0.99), percentile(quiet_ticks_us, 0.5),
      percentile(quiet_ticks_us, 0.99), fetching_ticks_us.size(), percentile(fetching_ticks_us, 0.5),
      percentile(fetching_ticks_us, 1.0), percentile(spins_us, 0.5), percentile(spins_us, 0.99),
      percentile(spins_us, 1.0), load_ms, ok ? "true" : "false");
  return ok ? 0 : 1;
}
