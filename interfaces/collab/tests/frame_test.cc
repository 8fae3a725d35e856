/*
 * Tests the framing layer. frame_length works out a whole frame's size from its segment table
 * prefix alone, reports that more bytes are needed, or refuses an oversize or malformed table
 * before any body arrives. FrameReader cuts whole, word-aligned frames out of a byte stream
 * however it is split, and stays failed after an error.
 */
#include "interfaces/collab/frame.h"

#include <cstring>

#include <gtest/gtest.h>

#include "interfaces/collab/messages.h"

namespace pelto::collab {
namespace {

// Little-endian 32-bit values, the layout of the segment table.
Bytes le32(std::initializer_list<uint32_t> values) {
  Bytes out;
  for (uint32_t v : values)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
  return out;
}

// A case with neither a length nor an error means the prefix is still incomplete.
struct LengthCase {
  const char* name;
  Bytes prefix;
  std::optional<size_t> length;  // when complete
  bool error = false;
};

TEST(FrameLength, ReadsTheSegmentTableAndRefusesBeforeTheBodyArrives) {
  // The first value is the segment count minus one, and each size counts 8-byte words; the table
  // is padded to a whole word. So {1, 1, 3} has 12 bytes of table, rounded to 16, plus 4 words,
  // giving 16 + 32.
  const LengthCase cases[] = {
      {"nothing yet", {}, std::nullopt},
      {"count only", le32({0}), std::nullopt},
      {"one segment of 2 words", le32({0, 2}), 8 + 16},
      {"two segments, table padded", le32({1, 1, 3}), 16 + 32},
      {"two segments, table incomplete", le32({1, 1}), std::nullopt},
      // 8 bytes of table and 33554431 words: 268435456 bytes, 256 MiB exactly.
      {"exactly the limit", le32({0, 33554431}), 268435456},
      {"one word over the limit", le32({0, 33554432}), std::nullopt, true},
      {"exactly the limit in two segments", le32({1, 1, 33554429}), 268435456},  // 16 bytes of table
      {"two segments one word over", le32({1, 1, 33554430}), std::nullopt, true},
      {"segments that add up past the limit", le32({1, 0x10000000, 0x10000000}), std::nullopt, true},
      {"largest sizes do not wrap", le32({1, 0xffffffff, 0xffffffff}), std::nullopt, true},
      {"too many segments", le32({kMaxSegments}), std::nullopt, true},
      {"count that wraps to zero", le32({0xffffffff}), std::nullopt, true},
  };
  for (const auto& c : cases) {
    auto r = frame_length(c.prefix);
    if (c.error) {
      EXPECT_FALSE(r.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(r.has_value()) << c.name << ": " << r.error().display();
    EXPECT_EQ(*r, c.length) << c.name;
  }
}

TEST(FrameLength, AnOversizeFrameIsNamedWithItsSizeAndTheLimit) {
  auto r = frame_length(le32({0, 33554432}));
  ASSERT_FALSE(r.has_value());
  EXPECT_EQ(r.error().message(), "a message of 268435464 bytes is over the 256 MiB limit");
}

// A one-segment frame of `words` words, with every body byte set to `fill`.
Bytes frame_of(uint32_t words, uint8_t fill) {
  Bytes f = le32({0, words});
  f.resize(8 + words * 8, fill);
  return f;
}

TEST(FrameReader, FrameSplitAcrossReadsComesOutWholeAndAligned) {
  Bytes stream = frame_of(3, 0xaa);
  Bytes second = frame_of(1, 0xbb);
  stream.insert(stream.end(), second.begin(), second.end());
  FrameReader reader;
  std::vector<Bytes> frames;
  for (uint8_t byte : stream) {  // one byte per read: the worst split there is
    reader.append(std::span<const uint8_t>(&byte, 1));
    while (true) {
      auto f = reader.next();
      ASSERT_TRUE(f.has_value());
      if (!*f) break;
      // Each frame must start on an 8-byte boundary, even when its bytes arrived one at a time.
      EXPECT_EQ(reinterpret_cast<uintptr_t>((*f)->data()) % 8, 0u);
      frames.emplace_back((*f)->begin(), (*f)->end());
    }
  }
  ASSERT_EQ(frames.size(), 2u);
  EXPECT_EQ(frames[0], frame_of(3, 0xaa));
  EXPECT_EQ(frames[1], frame_of(1, 0xbb));
  // Nothing stays buffered once both frames have been taken.
  EXPECT_EQ(reader.buffered(), 0u);
}

TEST(FrameReader, OversizeHeaderFailsAtOnceAndStaysFailed) {
  FrameReader reader;
  reader.append(le32({0, 0xffffffff}));  // declares 32 GiB; nothing of the body is sent
  // The error comes from the header alone; the reader does not wait for the declared body.
  EXPECT_FALSE(reader.next().has_value());
  reader.append(frame_of(1, 0));
  // A valid frame appended afterwards does not clear the failure.
  EXPECT_FALSE(reader.next().has_value());
}

}  // namespace
}  // namespace pelto::collab
