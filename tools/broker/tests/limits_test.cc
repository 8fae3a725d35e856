// The broker in this process, over socket pairs, with its clock in the test's hands: time limits and
// the bound on what it holds for everyone.
#include <sys/socket.h>

#include <gtest/gtest.h>

#include "interfaces/collab/codec.h"
#include "tools/broker/broker.h"

namespace pelto::broker {
namespace {

using namespace collab;
using namespace std::chrono_literals;
using Time = std::chrono::steady_clock::time_point;

const Route kRoute{"so.pelto.word-processor", RoomId{7}, std::nullopt};

Bytes frame(const Body& body) { return encode(Envelope{ToRoom{}, std::nullopt, body}).value(); }

// The test's end of one participant's socket pair.
struct Peer {
  UniqueFd fd;

  // Writes what the socket takes without waiting; how much that was.
  size_t write_some(std::span<const uint8_t> bytes) {
    ssize_t n = ::send(fd.get(), bytes.data(), bytes.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
    return n > 0 ? static_cast<size_t>(n) : 0;
  }
  // Everything the broker sent, decoded, up to its close; the reason of its `dropped`, if one came.
  std::optional<std::string> dropped_reason() {
    FrameReader reader;
    std::optional<std::string> reason;
    while (true) {
      auto room = reader.prepare(size_t{64} << 10);
      ssize_t n = ::recv(fd.get(), room.data(), room.size(), MSG_DONTWAIT);
      if (n <= 0) break;
      reader.commit(static_cast<size_t>(n));
      while (auto f = reader.next()) {
        if (!*f) break;
        auto e = decode(**f);
        EXPECT_TRUE(e.has_value());
        if (e)
          reason = std::get_if<Dropped>(&e->body) ? std::optional(std::get<Dropped>(e->body).reason) : reason;
      }
    }
    return reason;
  }
};

class Limited : public ::testing::Test {
 protected:
  explicit Limited(Limits limits = {}) : broker_(limits, [this] { return now_; }) {}

  Peer connect() {
    int fds[2];
    EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    EXPECT_TRUE(broker_.add_participant(UniqueFd(fds[0]), "pair").has_value());
    return Peer{UniqueFd(fds[1])};
  }
  Peer greeted(const std::string& id) {
    Peer p = connect();
    Bytes hello = frame(Hello{Role::person, id, kRoute, std::nullopt});
    Bytes join = frame(Join{kRoute.room});
    hello.insert(hello.end(), join.begin(), join.end());
    EXPECT_EQ(p.write_some(hello), hello.size());
    step();
    return p;
  }
  void step() { ASSERT_TRUE(broker_.step(0).has_value()); }
  // Writes all of `bytes` (stepping the broker while the socket is full) or until the broker closes.
  void write_all(Peer& p, std::span<const uint8_t> bytes) {
    for (int idle = 0; !bytes.empty() && idle < 1000;) {
      size_t n = p.write_some(bytes);
      bytes = bytes.subspan(n);
      idle = n ? 0 : idle + 1;
      step();
    }
  }

  Time now_{};
  Broker broker_;
};

TEST_F(Limited, AHelloAndAFrameBegunMustCompleteWithinAMinute) {
  Peer silent = connect();
  Peer halfway = greeted("halfway");
  Peer slow = greeted("slow");
  // halfway: a frame of two words announced, one byte of it sent.
  const uint8_t header[] = {0, 0, 0, 0, 2, 0, 0, 0, 1};
  ASSERT_EQ(halfway.write_some(header), sizeof header);
  // slow: a frame sent in two halves 59 s apart, then nothing unfinished.
  Bytes whole = frame(PresenceAnnounce{"slow but whole"});
  ASSERT_EQ(slow.write_some(std::span(whole).first(5)), 5u);
  step();
  ASSERT_EQ(broker_.participant_count(), 3u);

  now_ += 59s;
  ASSERT_EQ(slow.write_some(std::span(whole).subspan(5)), whole.size() - 5);
  step();
  now_ += 999ms;
  step();
  EXPECT_EQ(broker_.participant_count(), 3u);

  now_ += 1ms;  // 60 s since connecting and since the unfinished frame began
  step();
  EXPECT_EQ(broker_.participant_count(), 1u);
  EXPECT_EQ(silent.dropped_reason(), "said no hello within 60 s");
  EXPECT_EQ(halfway.dropped_reason(), "left a message unfinished for 60 s (9 bytes of it received)");

  now_ += 10min;
  step();
  EXPECT_EQ(broker_.participant_count(), 1u);
  EXPECT_EQ(slow.dropped_reason(), std::nullopt);
}

class HeldBound : public Limited {
 protected:
  HeldBound() : Limited(Limits{.held_bytes = size_t{8} << 20}) {}
};

// Unfinished frames are what each holds alone (the room made for them, which grows by doubling):
// once the sum passes 8 MiB, the one holding the most goes and the others stay.
TEST_F(HeldBound, TheParticipantHoldingTheMostIsDroppedWhenTheBrokerHoldsTooMuch) {
  Peer small = greeted("small");
  Peer middle = greeted("middle");
  Peer large = greeted("large");
  auto announce = [](uint32_t words) {
    Bytes b(size_t{8} + words * size_t{8}, 0);
    std::memcpy(b.data() + 4, &words, 4);
    return b;
  };
  Bytes a = announce(1 << 18);  // 2 MiB frames
  write_all(small, std::span(a).first(size_t{512} << 10));
  write_all(middle, std::span(a).first(size_t{1} << 20));
  ASSERT_EQ(broker_.participant_count(), 3u);
  EXPECT_LT(broker_.held_bytes(), size_t{8} << 20);

  Bytes b = announce(1 << 20);  // 8 MiB
  write_all(large, std::span(b).first(size_t{6} << 20));
  step();
  EXPECT_EQ(broker_.participant_count(), 2u);
  EXPECT_LE(broker_.held_bytes(), size_t{8} << 20);
  auto reason = large.dropped_reason();
  ASSERT_TRUE(reason);
  EXPECT_NE(reason->find("over its 8 MiB limit, and this participant holds the most"), std::string::npos)
      << *reason;
  EXPECT_EQ(small.dropped_reason(), std::nullopt);
  EXPECT_EQ(middle.dropped_reason(), std::nullopt);
}

}  // namespace
}  // namespace pelto::broker
