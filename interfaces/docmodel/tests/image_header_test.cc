// Media type and pixel size read from image headers.
#include "interfaces/docmodel/image_header.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "interfaces/crdt/document.h"

namespace pelto {
namespace {

// Reads the text two characters at a time as base-16 bytes: "0aff" gives {0x0a, 0xff}. The loop
// needs i + 1 < size, so a trailing odd digit is dropped ("0a1" gives {0x0a}) and an empty string
// gives no bytes. A pair that is not hex makes std::stoi throw.
crdt::Bytes hex(std::string_view h) {
  crdt::Bytes out;
  for (size_t i = 0; i + 1 < h.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(std::string(h.substr(i, 2)), nullptr, 16)));
  return out;
}

// Each case compares the whole sniffed value, media type and both sizes together, and the case
// name is printed on any mismatch.
TEST(Sniff, MediaTypeAndPixelSizeFromHeaders) {
  struct Case {
    const char* name;
    crdt::Bytes bytes;
    image::Sniffed want;
  };
  // Headers cut short keep their media type with a size of 0 by 0, while unrecognised or empty
  // input falls back to application/octet-stream.
  const std::vector<Case> cases = {
      {"png", hex("89504e470d0a1a0a0000000d49484452000001e0000000f00806000000"), {"image/png", 480, 240}},
      {"png without IHDR", hex("89504e470d0a1a0a"), {"image/png", 0, 0}},
      // SOI, an APP0 segment of 16 bytes, then SOF0 with height 0x0102 and width 0x0304.
      {"jpeg",
       hex("ffd8ffe000104a46494600010100000100010000ffc00011080102030403012200021101031101"),
       {"image/jpeg", 0x0304, 0x0102}},
      {"jpeg cut short", hex("ffd8ffe00010"), {"image/jpeg", 0, 0}},
      {"gif", hex("4749463839610a001400f70000"), {"image/gif", 10, 20}},
      {"webp lossy",
       hex("52494646000000005745425056503820000000000000009d012a4000300000"),
       {"image/webp", 64, 48}},
      {"webp lossless", hex("5249464600000000574542505650384c000000002f3fc00300"), {"image/webp", 64, 16}},
      {"webp extended",
       hex("524946460000000057454250565038580a000000000000003f00001f0000"),
       {"image/webp", 64, 32}},
      {"text", hex("68656c6c6f2c20776f726c64"), {"application/octet-stream", 0, 0}},
      {"empty", {}, {"application/octet-stream", 0, 0}},
  };
  for (const auto& c : cases) EXPECT_EQ(image::sniff(c.bytes), c.want) << c.name;
}

}  // namespace
}  // namespace pelto
