/*
 * Checks the codec against the schema. Every Body alternative must survive encode then decode
 * unchanged, for both targets and with or without a sender. Malformed frames and single-byte
 * corruptions must come back as error values. The 256 MiB limit must hold to the byte, and kind
 * and status names must match the schema. every_kind supplies the bodies for the round trip, the
 * corruption sweep and the name count, so a new kind needs an entry there.
 */
#include "interfaces/collab/codec.h"

#include <cstring>
#include <set>

#include <gtest/gtest.h>

namespace pelto::collab {
namespace {

// Byte i is seed + i, wrapping at 256.
RoomId room(uint8_t seed) {
  RoomId r;
  for (size_t i = 0; i < r.size(); ++i) r[i] = static_cast<uint8_t>(seed + i);
  return r;
}

// The record defaults to none, so callers cover both states of the optional.
Route route(std::optional<std::string> record = std::nullopt) {
  return Route{"so.pelto.word-processor", room(7), std::move(record)};
}

// One body of every kind, with every field set to something other than its default.
std::vector<Body> every_kind() {
  // The second entry leaves most strings empty, to check that empty text survives.
  std::vector<CatalogueEntry> entries = {
      {"3", "so.pelto.photos", "photos.album", "rename", R"({"label":"Rename"})"},
      {"", "so.pelto.chat", "", "", "{}"}};
  // Kinds with optional or variant fields appear once per state: with and without a signing key or
  // record; snapshot, change and lost payload; entries and refusal; admitted and refused.
  return {
      Hello{Role::person, "Ada", route("file:/a.md"), Bytes{1, 2, 3}},
      Hello{Role::agent, "Vesk", route(), std::nullopt},
      Join{room(9)},
      DocumentRequest{},
      DocumentWanted{"so.pelto.chat", "chat:1"},
      DocumentWanted{"so.pelto.word-processor", std::nullopt},
      DocumentMutationMessage{DocumentMutation{DocumentMutation::Kind::snapshot, Bytes{0, 1, 255}}},
      DocumentMutationMessage{DocumentMutation{DocumentMutation::Kind::change, Bytes{9}}},
      DocumentMutationMessage{},
      PresenceAnnounce{"07080900-0a0b-0c0d-0e0f-101112131415"},
      ActionStarted{"inv-1", R"({"action_label":"Agent task"})", "Vesk", "word-processor.document",
                    "Open document"},
      CaretPosition{"Vesk", "b12", 42},
      ActionFinished{"inv-1"},
      CatalogueRequest{},
      CataloguePublish{entries},
      CatalogueReply{entries},
      CatalogueReply{CatalogueRefusal{"not in a room"}},
      ActionRequest{"inv-2", "3", "photos.album", "rename", R"({"name":"x"})", "{}"},
      Admission{"inv-2", std::nullopt},
      Admission{"inv-2", "busy"},
      StatusQuery{"inv-2"},
      ActionStatus{"inv-2", ActionState::completed, R"({"ok":true})", "done"},
      CancelRequest{"inv-2"},
      CancellationQuery{"run-1"},
      CancellationStatus{"run-1", true},
      TaskRun{1, "run-1", "task-1", "Tidy the album", 128, true, R"({"group":null})"},
      TaskRunStatus{"run-1", TaskStatus::cancelled, "Cancelled before planning"},
      Refused{"cataloguePublish", "over the limit"},
      Dropped{"it fell behind"},
      TaskMint{"Vesk", "task-7", "Tidy the album", 3, true},
      TaskMinted{"run-4", "task-7"},
      TaskCancel{"run-4"},
  };
}

TEST(Codec, EveryKindSurvivesTheWire) {
  // Indexed by variant index, so an alternative missing from every_kind fails the last loop.
  std::vector<bool> seen(std::variant_size_v<Body>, false);
  for (const auto& body : every_kind()) {
    seen[body.index()] = true;
    // Each body goes once to the room with no sender and once to a route with a sender, covering
    // both Target alternatives and the optional sender.
    for (const Envelope& e : {Envelope{ToRoom{}, std::nullopt, body},
                              Envelope{route("r"), Sender{"Ada", Role::application, route()}, body}}) {
      auto frame = encode(e);
      ASSERT_TRUE(frame.has_value()) << kind_name(body);
      auto back = decode(*frame);
      // gtest streams the message only on failure, so error() is never called on a successful
      // result.
      ASSERT_TRUE(back.has_value()) << kind_name(body) << ": " << back.error().display();
      EXPECT_EQ(*back, e) << kind_name(body);
    }
  }
  for (size_t i = 0; i < seen.size(); ++i) EXPECT_TRUE(seen[i]) << "kind " << i << " not covered";
}

// Splits each value into eight little-endian bytes, the word layout of the Cap'n Proto wire
// format.
Bytes words(std::initializer_list<uint64_t> ws) {
  Bytes out;
  for (uint64_t w : ws)
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<uint8_t>(w >> (8 * i)));
  return out;
}

TEST(Codec, FramesThatDoNotDecodeAreErrors) {
  Bytes short_room;
  {
    // A join whose room id is 15 bytes: encode a good one and shorten the blob's length in place.
    auto good = encode(Envelope{ToRoom{}, std::nullopt, Join{room(1)}});
    ASSERT_TRUE(good.has_value());
    short_room = *good;
    // The list pointer's element count sits in the upper 29 bits of the pointer's second half;
    // find the byte-list pointer (element size 2) of 16 elements and make it 15.
    bool patched = false;
    // Starting at byte 8 skips the one segment's 8-byte table.
    for (size_t i = 8; i + 8 <= short_room.size(); i += 8) {
      uint64_t w;
      std::memcpy(&w, &short_room[i], 8);
      if ((w & 3) == 1 && ((w >> 32) & 7) == 2 && (w >> 35) == 16) {
        w = (w & ((uint64_t{1} << 35) - 1)) | (uint64_t{15} << 35);
        std::memcpy(&short_room[i], &w, 8);
        patched = true;
      }
    }
    // Without a match, the case would hand decode an unchanged, valid frame.
    ASSERT_TRUE(patched);
  }
  const std::pair<const char*, Bytes> cases[] = {
      {"root pointer far past the segment", words({0x0000000100000000, 0x0000000100001000})},
      {"segment shorter than its table says", words({0x0000000400000000, 0})},
      {"not a whole number of words", Bytes{0, 0, 0, 0, 1, 0, 0, 0, 0}},
      {"room id of 15 bytes", short_room},
  };
  for (const auto& [name, frame] : cases) {
    auto r = decode(frame);
    EXPECT_FALSE(r.has_value()) << name;
    // Each case must fail while decoding, with that phrase in the error.
    if (!r) {
      EXPECT_NE(r.error().display().find("does not decode"), std::string::npos)
          << name << ": " << r.error().display();
    }
  }
}

// Every byte of every kind's frame, flipped in turn: each result decodes or is an error value, and
// whatever decodes encodes again (nothing half-read is kept).
TEST(Codec, CorruptedFramesDecodeOrFailNeverCrash) {
  size_t failed = 0, decoded = 0;
  for (const auto& body : every_kind()) {
    auto frame = encode(Envelope{route("r"), Sender{"Ada", Role::person, route()}, body});
    ASSERT_TRUE(frame.has_value());
    for (size_t i = 0; i < frame->size(); ++i) {
      // Three flips per byte: every bit, the lowest bit and the highest bit.
      for (uint8_t flip : {uint8_t{0xff}, uint8_t{0x01}, uint8_t{0x80}}) {
        Bytes bad = *frame;
        bad[i] ^= flip;
        auto r = decode(bad);
        if (!r) {
          ++failed;
          continue;
        }
        ++decoded;
        // Whatever decodes must be whole enough to encode again.
        EXPECT_TRUE(encode(*r).has_value());
      }
    }
  }
  // Both counters being above zero shows that the sweep reached both the error path and the
  // success path.
  EXPECT_GT(failed, 0u);
  EXPECT_GT(decoded, 0u);
}

// A snapshot of `bytes` zero bytes sent to the room; its size steers the frame onto the limit.
Envelope snapshot_of(size_t bytes) {
  DocumentMutation snapshot{DocumentMutation::Kind::snapshot, Bytes(bytes, 0)};
  return Envelope{ToRoom{}, std::nullopt, DocumentMutationMessage{std::move(snapshot)}};
}

// A snapshot this large travels in two segments: 96 bytes of table, envelope and pointers around it.
TEST(Codec, AFrameOfExactly256MiBIsWrittenAndReadOneByteMoreIsNot) {
  {
    // 268435456 minus the 96 bytes of table, envelope and pointers leaves 268435360 payload bytes,
    // making a frame of exactly 256 MiB.
    auto frame = encode(snapshot_of(268435360));
    ASSERT_TRUE(frame.has_value()) << frame.error().display();
    EXPECT_EQ(frame->size(), 268435456u);
    // frame_length, read from the finished frame, must agree with the frame's real size.
    auto length = frame_length(*frame);
    ASSERT_TRUE(length.has_value()) << length.error().display();
    EXPECT_EQ(*length, 268435456u);
    EXPECT_TRUE(decode(*frame).has_value());
  }
  auto over = encode(snapshot_of(268435361));  // padded to the next word
  ASSERT_FALSE(over.has_value());
  // 268435361 rounds up to 268435368; adding the 96 gives 268435464, the size named in the error.
  EXPECT_EQ(over.error().message(), "a message of 268435464 bytes is over the 256 MiB limit");
}

TEST(Codec, KindNamesComeFromTheSchema) {
  const std::pair<Body, const char*> cases[] = {
      {Hello{}, "hello"},
      {DocumentRequest{}, "documentRequest"},
      {DocumentMutationMessage{}, "documentMutation"},
      {CatalogueReply{}, "catalogueReply"},
      {CancellationStatus{}, "cancellationStatus"},
      {TaskRunStatus{}, "taskRunStatus"},
      {Refused{}, "refused"},
      {Dropped{}, "dropped"},
      {TaskMint{}, "taskMint"},
      {TaskMinted{}, "taskMinted"},
      {TaskCancel{}, "taskCancel"},
  };
  for (const auto& [body, name] : cases) EXPECT_STREQ(kind_name(body), name);
  std::set<std::string> names;
  for (const auto& body : every_kind()) names.insert(kind_name(body));
  // 26 distinct names for 26 Body alternatives means no two kinds share a name.
  EXPECT_EQ(names.size(), 26u);

  // A value outside the enumerators reads as "unknown".
  const std::pair<TaskStatus, const char*> statuses[] = {
      {TaskStatus::accepted, "accepted"}, {TaskStatus::working, "working"},
      {TaskStatus::completed, "completed"}, {TaskStatus::failed, "failed"},
      {TaskStatus::cancelled, "cancelled"}, {static_cast<TaskStatus>(5), "unknown"},
  };
  for (const auto& [status, name] : statuses) EXPECT_STREQ(task_status_name(status), name);
}

}  // namespace
}  // namespace pelto::collab
