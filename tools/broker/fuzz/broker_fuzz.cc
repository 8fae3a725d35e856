// libFuzzer target for the whole broker in one process: three participants on socket pairs feed it
// raw bytes and encoded messages, close, and let time pass. Whatever they send, the broker goes on,
// and every frame it writes to a participant decodes.
//
// Input: a sequence of operations, each one byte `op` then its operands:
//   op % 4 == 0  raw bytes: a length byte n, then n * 4 bytes, to participant op / 4 % 3
//   op % 4 == 1  one message: a kind byte and a text (length byte, bytes), encoded, to op / 4 % 3
//   op % 4 == 2  the clock moves on by a byte times 250 ms
//   op % 4 == 3  participant op / 4 % 3 closes its end
#include <cstdint>
#include <cstdlib>
#include <span>
#include <sys/socket.h>

#include "interfaces/base/log.h"
#include "interfaces/collab/codec.h"
#include "tools/broker/broker.h"

namespace {

using namespace pelto;
using namespace pelto::collab;

struct Input {
  std::span<const uint8_t> rest;
  uint8_t byte() {
    if (rest.empty()) return 0;
    uint8_t b = rest[0];
    rest = rest.subspan(1);
    return b;
  }
  std::span<const uint8_t> take(size_t n) {
    n = std::min(n, rest.size());
    auto out = rest.first(n);
    rest = rest.subspan(n);
    return out;
  }
};

const RoomId kRoom{1, 2, 3};

Body message(uint8_t kind, const std::string& text) {
  Route route{text.empty() ? "so.pelto.word-processor" : text, kRoom,
              kind & 0x80 ? std::optional<std::string>("file:" + text) : std::nullopt};
  CatalogueEntry entry{text, "app", text, "act", text};
  Bytes bytes(text.begin(), text.end());
  switch (kind % 18) {
    case 0: return Hello{static_cast<Role>(kind / 16 % 4), text.empty() ? "p" : text, route, std::nullopt};
    case 1: return Join{kRoom};
    case 2: return DocumentRequest{};
    case 3: return DocumentWanted{text, std::nullopt};
    case 4: return DocumentMutationMessage{DocumentMutation{DocumentMutation::Kind::snapshot, bytes}};
    case 5: return PresenceAnnounce{text};
    case 6: return CatalogueRequest{};
    case 7: return CataloguePublish{std::vector<CatalogueEntry>(kind / 16 + 1, entry)};
    case 8: return ActionRequest{text, "1", text, "act", "{}", "{}"};
    case 9: return Admission{text, std::nullopt};
    case 10: return StatusQuery{text};
    case 11: return ActionStatus{text, ActionState::running, "{}", text};
    case 12: return CancelRequest{text};
    case 13: return TaskRun{1, text, text, text, 1, false, "{}"};
    case 14: return Dropped{text};
    case 15: return TaskMint{text, text, text, kind / 18u, (kind & 1) != 0};
    case 16: return TaskCancel{text.empty() ? "run-1" : text};
    default: return CatalogueReply{std::vector<CatalogueEntry>{entry}};
  }
}

// Reads everything the broker sent to `fd`; every whole frame must decode.
void drain(int fd, FrameReader& reader) {
  while (true) {
    auto room = reader.prepare(size_t{64} << 10);
    ssize_t n = ::recv(fd, room.data(), room.size(), MSG_DONTWAIT);
    if (n <= 0) return;
    reader.commit(static_cast<size_t>(n));
    while (true) {
      auto f = reader.next();
      if (!f) std::abort();  // the broker wrote a frame it would refuse itself
      if (!*f) break;
      if (!decode(**f)) std::abort();
    }
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool quiet = [] {
    log::Filter off;
    off.default_level = log::Level::off;
    log::set_filter(off);
    return true;
  }();
  (void)quiet;
  std::chrono::steady_clock::time_point now{};
  broker::Limits limits{.held_bytes = size_t{4} << 20,
                        .backlog_bytes = size_t{256} << 10,
                        .publish_bytes = 2048,
                        .room_catalogue_bytes = 4096,
                        .stall_timeout = std::chrono::seconds(2)};
  broker::Broker b(limits, [&] { return now; });
  UniqueFd peers[3];
  FrameReader readers[3];
  for (auto& peer : peers) {
    int fds[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) != 0) std::abort();
    if (!b.add_participant(UniqueFd(fds[0]), "fuzz")) std::abort();
    peer = UniqueFd(fds[1]);
  }
  Input in{std::span(data, size)};
  while (!in.rest.empty()) {
    uint8_t op = in.byte();
    UniqueFd& peer = peers[op / 4 % 3];
    switch (op % 4) {
      case 0: {
        auto bytes = in.take(size_t{in.byte()} * 4);
        if (peer.valid()) (void)::send(peer.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
      }
      case 1: {
        uint8_t kind = in.byte();
        auto text = in.take(in.byte());
        auto frame =
            encode(Envelope{ToRoom{}, std::nullopt, message(kind, std::string(text.begin(), text.end()))});
        if (frame && peer.valid())
          (void)::send(peer.get(), frame->data(), frame->size(), MSG_DONTWAIT | MSG_NOSIGNAL);
        break;
      }
      case 2: now += std::chrono::milliseconds(250) * in.byte(); break;
      case 3: peer.reset(); break;
    }
    if (!b.step(0)) std::abort();
    for (int i = 0; i < 3; ++i)
      if (peers[i].valid()) drain(peers[i].get(), readers[i]);
  }
  return 0;
}
