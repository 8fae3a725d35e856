// libFuzzer target for the session's handling of document events: arbitrary snapshots, changes,
// lost mutations and document requests, as participants could send them, handled one after another
// by one session. Whatever arrives, handling succeeds (only the agent's connection may fail it) and a
// held document keeps the agent's actor and saves to bytes that load back to the same heads.
//
// An input is a flag byte (bit 0: the session already holds a small document) and then events,
// each a tag byte (low two bits: snapshot, change, lost mutation, request), a little-endian u16
// length and that many bytes. With PELTO_FUZZ_SEEDS=DIR set, the target writes seed inputs there.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <sys/socket.h>
#include <unistd.h>
#include <vector>

#include "apps/agent/session/driver.h"
#include "interfaces/base/apps.h"
#include "interfaces/base/log.h"
#include "interfaces/collab/route.h"
#include "interfaces/docmodel/history.h"
#include "interfaces/docmodel/mutate.h"

namespace pelto::agent {
namespace {

using Kind = collab::DocumentMutation::Kind;
using Input = std::vector<uint8_t>;

constexpr const char* kRoomText = "3f1c2b4a-9d8e-4f70-8a6b-5c4d3e2f1a0b";

struct Made {
  Input snapshot;  // a document with two paragraphs, one addressed to the agent
  Input change;    // a keystroke on top of it
};

Made make_document() {
  auto doc = model::new_document(crdt::ActorId::from_string("person"));
  if (!doc) std::abort();
  auto m = model::open(*doc);
  auto gen = model::seeded_id_gen(*doc);
  model::DocMut mut(*doc, *m, gen);
  auto first = mut.insert_block(std::nullopt, model::block_kind::paragraph);
  if (!first || !mut.splice_text(*first, 0, 0, "Intro")) std::abort();
  auto second = mut.insert_block(std::string_view(*first), model::block_kind::paragraph);
  if (!second || !mut.splice_text(*second, 0, 0, "vesk: make a table")) std::abort();
  history::commit_stamped(*doc);
  Made made{doc->save(), {}};
  doc->save_incremental();
  auto again = model::open(*doc);
  model::DocMut typing(*doc, *again, gen);
  if (!typing.splice_text(*first, 5, 0, "!")) std::abort();
  history::commit_stamped(*doc);
  made.change = doc->save_incremental();
  return made;
}

const Made& made() {
  static const Made m = make_document();
  return m;
}

void append_event(Input& input, uint8_t tag, const Input& bytes) {
  input.push_back(tag);
  input.push_back(static_cast<uint8_t>(bytes.size()));
  input.push_back(static_cast<uint8_t>(bytes.size() >> 8));
  input.insert(input.end(), bytes.begin(), bytes.end());
}

void write_seeds(const std::string& dir) {
  std::filesystem::create_directories(dir);
  const auto& m = made();
  auto write = [&](const char* name, const Input& input) {
    std::ofstream(dir + "/" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(input.data()), static_cast<std::streamsize>(input.size()));
  };
  Input snapshot_then_change = {0};
  append_event(snapshot_then_change, 0, m.snapshot);
  append_event(snapshot_then_change, 1, m.change);
  write("snapshot-then-change", snapshot_then_change);
  Input held_change = {1};
  append_event(held_change, 1, m.change);
  append_event(held_change, 3, {});
  write("change-to-held", held_change);
  Input held_snapshot = {1};
  append_event(held_snapshot, 0, m.snapshot);
  append_event(held_snapshot, 2, {});
  write("snapshot-to-held", held_snapshot);
}

// The session's connection: one end of a socket pair whose other end is drained after each input.
struct Room {
  int peer = -1;
  std::optional<wire::RoomConnection> connection;
};

Room& room() {
  static Room r = [] {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0) std::abort();
    ::setenv(collab::kCollabFdVariable, std::to_string(fds[0]).c_str(), 1);
    wire::ConnectSettings connect{"so.pelto.word-processor", "Vesk", std::nullopt, std::nullopt,
                                  *collab::parse_room(kRoomText)};
    auto c = wire::RoomConnection::open(connect);
    if (!c) std::abort();
    Room made{fds[1], std::move(*c)};
    return made;
  }();
  return r;
}

void drain(int fd) {
  uint8_t sink[1 << 16];
  while (::recv(fd, sink, sizeof sink, MSG_DONTWAIT) > 0) {
  }
}

collab::CollabEvent event_of(uint8_t tag, Input bytes) {
  collab::Sender sender{
      "peer", collab::Role::application,
      collab::Route{"so.pelto.word-processor", *collab::parse_room(kRoomText), std::nullopt}};
  switch (tag & 3) {
    case 0:
      return {sender,
              collab::DocumentMutationMessage{collab::DocumentMutation{Kind::snapshot, std::move(bytes)}}};
    case 1:
      return {sender,
              collab::DocumentMutationMessage{collab::DocumentMutation{Kind::change, std::move(bytes)}}};
    case 2: return {sender, collab::DocumentMutationMessage{std::nullopt}};
    default:
      return {sender, collab::DocumentWanted{
                          std::string(tag & 4 ? "so.pelto.chat" : "so.pelto.word-processor"), std::nullopt}};
  }
}

void check_held(SessionRecord& s) {
  if (!s.document) return;
  if (s.document->doc.actor() != s.actor) std::abort();
  auto again = crdt::Document::load(s.document->doc.save());
  if (!again || again->heads() != s.document->doc.heads()) std::abort();
}

void handle_input(const uint8_t* data, size_t size) {
  auto& r = room();
  const auto now = Clock::now();
  const SessionClock clock = [now] { return now; };
  Settings settings;
  settings.app = apps::kWordProcessor.id;
  settings.name = "Vesk";
  settings.room = *pelto::collab::parse_room(kRoomText);
  // A catalogue fetched at the session's instant is never due, so no event waits on the room.
  SessionRecord s{settings,
                  std::move(*r.connection),
                  crdt::ActorId::from_string("Vesk"),
                  std::nullopt,
                  {},
                  now,
                  ActionCatalogue{{}, now},
                  {},
                  blobstore::Store(std::filesystem::temp_directory_path() / "pelto-fuzz-blobs"),
                      {},
                      [](std::chrono::nanoseconds) {},
                      std::nullopt};
  r.connection.reset();
  if (data[0] & 1) {
    auto held = handle_event(s, event_of(0, made().snapshot), clock);
    if (!held || !s.document) std::abort();
  }
  size_t at = 1;
  while (at + 3 <= size) {
    uint8_t tag = data[at];
    size_t length = std::min<size_t>(data[at + 1] | size_t{data[at + 2]} << 8, size - at - 3);
    Input bytes(data + at + 3, data + at + 3 + length);
    at += 3 + length;
    auto handled = handle_event(s, event_of(tag, std::move(bytes)), clock);
    if (!handled) std::abort();
    check_held(s);
  }
  r.connection.emplace(std::move(s.connection));
  drain(r.peer);
}

}  // namespace
}  // namespace pelto::agent

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  using namespace pelto;
  log::set_filter(log::Filter{log::Level::off, {}});
  if (const char* dir = std::getenv("PELTO_FUZZ_SEEDS")) agent::write_seeds(dir);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 0) pelto::agent::handle_input(data, size);
  return 0;
}
