// A settled instruction carried out, in a document of 1,000 paragraphs: from the arrival at the
// agent's socket of the change that finds "Vesk: turn the bullets into a table" settled, through
// keyword planning and the table recipe, to the first edit the agent publishes (pace 0). The room
// is a real pelto-broker process; the agent's session is the one the agent starts, its socket
// handed down the way a launcher hands it (PELTO_SVC_COLLAB_FD), and the person's editor is its
// other participant. The edit is seen where it arrives, at the person's editor through the broker,
// so the figure also holds the broker's relay.
//
// Each run adds three bullets and an instruction under them (the change that shows it, recorded as
// pending), then types one character elsewhere at the settle time later on the session's clock (the
// change that settles it). The agent's changes are taken into the person's document after each run,
// and the person then clears the table away, so every run starts from the same 1,000 paragraphs.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <poll.h>
#include <set>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include <fmt/format.h>

#include "apps/agent/apply/replica.h"
#include "apps/agent/session/driver.h"
#include "apps/agent/startup/startup.h"
#include "interfaces/base/apps.h"
#include "interfaces/collab/route.h"
#include "interfaces/collab/socket.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/mutate.h"
#include "interfaces/docmodel/read.h"
#include "tools/broker/tests/broker_process.h"

using namespace pelto;
using Clock = std::chrono::steady_clock;

namespace {

constexpr size_t kParagraphs = 1000;
constexpr size_t kRuns = 50;  // argument 1
constexpr auto kSettle = std::chrono::milliseconds(1000);
constexpr int kWaitMs = 10000;
const char* const kRoom = "3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b";

int fail_with(const Error& e) {
  std::fprintf(stderr, "%s\n", e.display().c_str());
  return 1;
}

double percentile(const std::vector<double>& values, double p) {
  return values[std::min(values.size() - 1, static_cast<size_t>(p * values.size()))];
}

// Reads the person's end until the agent's first change arrives; gives its instant and every change
// of the agent read on the way (the rest of the run is read after the tick).
struct FirstEdit {
  std::optional<Clock::time_point> at;
  std::vector<collab::Bytes> changes;
};

bool is_agent_change(const collab::CollabEvent& e) {
  if (!e.sender || e.sender->connection_id != "Vesk") return false;
  auto m = e.document_mutation();
  return m && *m && (*m)->kind == collab::DocumentMutation::Kind::change;
}

void take_changes(std::vector<collab::CollabEvent>& events, FirstEdit& seen) {
  for (const auto& e : events)
    if (is_agent_change(e)) {
      if (!seen.at) seen.at = Clock::now();
      seen.changes.push_back((*e.document_mutation())->bytes);
    }
}

FirstEdit watch_for_first_edit(collab::CollaborationManager& editor) {
  FirstEdit seen;
  const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
  while (!seen.at && Clock::now() < deadline) {
    pollfd readable{editor.fd(), POLLIN, 0};
    if (::poll(&readable, 1, 100) < 0) break;
    auto events = editor.poll();
    if (!events) break;
    take_changes(*events, seen);
  }
  return seen;
}

}  // namespace

int main(int argc, char** argv) {
  const size_t runs = argc > 1 ? std::strtoull(argv[1], nullptr, 10) : kRuns;
  const auto blobs = std::filesystem::temp_directory_path() / "pelto-instruction-bench";
  ::setenv("XDG_DATA_HOME", blobs.c_str(), 1);
  ::setenv("SPDLOG_LEVEL", "warn", 1);

  // The person's document: 1,000 paragraphs.
  auto person = model::new_document(crdt::ActorId::from_string("person"));
  if (!person) return fail_with(person.error());
  auto m = *model::open(*person);
  auto gen = model::seeded_id_gen(*person);
  model::DocMut mut(*person, m, gen);
  std::vector<std::string> paragraphs;
  std::optional<std::string> last;
  auto add_block = [&](std::string_view kind, const std::string& text) -> Result<std::string> {
    PELTO_TRY(auto id, mut.insert_block(last ? std::optional<std::string_view>(*last) : std::nullopt, kind),
              "add a block");
    PELTO_CHECK(mut.splice_text(id, 0, 0, text), "type");
    last = id;
    return id;
  };
  for (size_t i = 0; i < kParagraphs; ++i) {
    auto id = add_block(model::block_kind::paragraph, fmt::format("Paragraph {} of the long brief.", i));
    if (!id) return fail_with(id.error());
    paragraphs.push_back(*id);
  }
  history::commit_stamped(*person);
  auto snapshot = person->save();
  person->save_incremental();

  pelto::testing::BrokerProcess broker(PELTO_BROKER_BIN);
  agent::Settings settings;
  settings.app = apps::kWordProcessor.id;
  settings.name = "Vesk";
  settings.room = *collab::parse_room(kRoom);
  settings.use_model = false;
  settings.settle = agent::duration_from_ms(kSettle.count());
  settings.permission = agent::agent_permissions(settings);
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
  auto session = agent::start_session(settings);
  if (!session) return fail_with(session.error());
  auto replica = agent::load_addressed_document(snapshot, session->actor);
  if (!replica) return fail_with(replica.error());
  session->document = std::move(*replica);
  if (auto opened = agent::open_model(*session->document); !opened) return fail_with(opened.error());

  // The session's clock: moved on by hand, so the instruction settles without waiting for it.
  auto session_time = Clock::now();
  const agent::SessionClock clock = [&] { return session_time; };
  auto send = [&](crdt::Bytes bytes) {
    return editor->send(collab::DocumentMutationMessage{
               collab::DocumentMutation{collab::DocumentMutation::Kind::change, std::move(bytes)}}) &&
           editor->flush(std::chrono::milliseconds(kWaitMs));
  };
  auto arrived = [&] {
    pollfd arrival{arrivals, POLLIN, 0};
    return ::poll(&arrival, 1, kWaitMs) == 1;
  };

  // What the room said on joining is handled before the runs start.
  bool ok = true;
  for (pollfd pending{arrivals, POLLIN, 0}; ok && ::poll(&pending, 1, 200) == 1; pending.revents = 0)
    ok = agent::tick(*session, clock).has_value();
  std::vector<double> us, seen_us;
  for (size_t run = 0; run < runs && ok; ++run) {
    // Three bullets and the instruction under them, after the last paragraph: seen, and waiting to
    // settle.
    last = paragraphs.back();
    for (const char* bullet : {"Posters — print 200 copies", "Hall — book the main room", "Invitations — send them"})
      ok = ok && add_block(model::block_kind::list_item, bullet).has_value();
    ok = ok && add_block(model::block_kind::paragraph, "Vesk: turn the bullets into a table").has_value();
    history::commit_stamped(*person);
    ok = ok && send(person->save_incremental()) && arrived();
    const auto seen_at = Clock::now();
    auto seen = agent::tick(*session, clock);
    seen_us.push_back(std::chrono::duration<double, std::micro>(Clock::now() - seen_at).count());
    ok = ok && seen && seen->document_changed && !seen->instruction_carried_out;

    // One character elsewhere, the settle time later: the instruction is taken up.
    session_time += kSettle + std::chrono::milliseconds(1);
    ok = ok && mut.splice_text(paragraphs[run % paragraphs.size()], 0, 0, "x").has_value();
    history::commit_stamped(*person);
    ok = ok && send(person->save_incremental());
    FirstEdit first;
    std::thread watcher([&] { first = watch_for_first_edit(*editor); });
    ok = ok && arrived();
    const auto t = Clock::now();
    auto carried = agent::tick(*session, clock);
    watcher.join();
    ok = ok && carried && carried->instruction_carried_out && first.at.has_value();
    if (!ok) break;
    us.push_back(std::chrono::duration<double, std::micro>(*first.at - t).count());

    // The rest of the run reaches the person, whose document takes it all.
    ok = ok && session->connection.flush(std::chrono::milliseconds(kWaitMs));
    const auto deadline = Clock::now() + std::chrono::milliseconds(kWaitMs);
    while (ok && person->heads() != session->document->doc.heads() && Clock::now() < deadline) {
      for (const auto& bytes : first.changes) ok = ok && person->load_incremental(bytes).has_value();
      first.changes.clear();
      pollfd readable{editor->fd(), POLLIN, 0};
      ::poll(&readable, 1, 100);
      auto events = editor->poll();
      ok = ok && events.has_value();
      if (ok) take_changes(*events, first);
    }
    person->save_incremental();
    if (auto reopened = model::open(*person)) m = std::move(*reopened);
    ok = ok && person->heads() == session->document->doc.heads();

    // The person clears the table away, so every run starts from the same 1,000 paragraphs.
    const std::set<std::string> kept(paragraphs.begin(), paragraphs.end());
    for (const auto& block : model::materialize_region(*person, m, model::Region::Body).blocks)
      if (!kept.contains(block.id)) ok = ok && mut.tombstone_block(block.id).has_value();
    history::commit_stamped(*person);
    ok = ok && send(person->save_incremental()) && arrived();
    auto cleared = agent::tick(*session, clock);
    ok = ok && cleared && cleared->document_changed &&
         model::materialize_region(*person, m, model::Region::Body).blocks.size() == kParagraphs;
  }
  for (auto* figures : {&us, &seen_us}) {
    if (figures->empty()) figures->push_back(0);
    std::sort(figures->begin(), figures->end());
  }
  // The tick that only sees the instruction (merge, look, catalogue fetch) is the floor of the figure.
  std::printf(
      "{\"paragraphs\": %zu, \"settled_to_published_us\": %.1f, \"settled_to_published_p99_us\": %.1f, "
      "\"seeing_tick_us\": %.1f, \"runs\": %zu, \"ok\": %s}\n",
      kParagraphs, percentile(us, 0.5), percentile(us, 0.99), percentile(seen_us, 0.5), us.size(),
      ok ? "true" : "false");
  std::filesystem::remove_all(blobs);
  return ok ? 0 : 1;
}
