/*
 * Reads an image's media type and pixel size from its leading bytes. sniff checks PNG, JPEG, GIF
 * and then WebP signatures in turn and reads dimensions at fixed offsets, handing JPEG and WebP to
 * helpers that walk segments or choose the chunk variant. Every read is bounds-checked first. When
 * the bytes run short, the type is still reported with width and height 0, and anything
 * unrecognised is application/octet-stream.
 */
#include "interfaces/docmodel/image_header.h"

#include <string_view>

namespace pelto::image {

namespace {

uint32_t be16(const uint8_t* p) { return (uint32_t(p[0]) << 8) | p[1]; }
uint32_t be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
uint32_t le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t le24(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16); }

bool starts_with(std::span<const uint8_t> b, std::string_view sig, size_t at = 0) {
  if (b.size() < at + sig.size()) return false;
  for (size_t i = 0; i < sig.size(); ++i)
    if (b[at + i] != static_cast<uint8_t>(sig[i])) return false;
  return true;
}

Sniffed sniff_jpeg(std::span<const uint8_t> b) {
  Sniffed s{"image/jpeg", 0, 0};
  // Starts just past the two-byte start marker. Each step reads one marker, skipping fill bytes,
  // and jumps over its segment by the big-endian length, which counts its own two bytes.
  size_t i = 2;
  while (i + 1 < b.size()) {
    if (b[i] != 0xFF) return s;
    while (i < b.size() && b[i] == 0xFF) ++i;  // fill bytes
    if (i >= b.size()) return s;
    uint8_t m = b[i++];
    if (m == 0xD8 || m == 0x01 || (m >= 0xD0 && m <= 0xD7)) continue;  // no length
    if (m == 0xD9 || m == 0xDA) return s;                              // end, or scan data
    if (i + 2 > b.size()) return s;
    uint32_t len = be16(&b[i]);
    if (len < 2) return s;
    // Start-of-frame segments carry height at 3 and width at 5 bytes past the length field, and
    // the first one found decides the size.
    bool sof = m >= 0xC0 && m <= 0xCF && m != 0xC4 && m != 0xC8 && m != 0xCC;
    if (sof) {
      if (i + 7 > b.size()) return s;
      s.height = be16(&b[i + 3]);
      s.width = be16(&b[i + 5]);
      return s;
    }
    i += len;
  }
  return s;
}

Sniffed sniff_webp(std::span<const uint8_t> b) {
  Sniffed s{"image/webp", 0, 0};
  if (starts_with(b, "VP8 ", 12) && b.size() >= 30 && b[23] == 0x9D && b[24] == 0x01 && b[25] == 0x2A) {
    s.width = le16(&b[26]) & 0x3FFF;
    s.height = le16(&b[28]) & 0x3FFF;
  } else if (starts_with(b, "VP8L", 12) && b.size() >= 25 && b[20] == 0x2F) {
    // The lossless header packs width-1 and height-1 as 14-bit fields after a signature byte, so
    // all-zero fields read as 1x1.
    uint32_t bits =
        uint32_t(b[21]) | (uint32_t(b[22]) << 8) | (uint32_t(b[23]) << 16) | (uint32_t(b[24]) << 24);
    s.width = (bits & 0x3FFF) + 1;
    s.height = ((bits >> 14) & 0x3FFF) + 1;
  } else if (starts_with(b, "VP8X", 12) && b.size() >= 30) {
    // The extended header stores 24-bit little-endian width-1 and height-1, so each gets 1 added
    // back.
    s.width = le24(&b[24]) + 1;
    s.height = le24(&b[27]) + 1;
  }
  return s;
}

}  // namespace

Sniffed sniff(std::span<const uint8_t> b) {
  if (starts_with(b, "\x89PNG\r\n\x1a\n")) {
    Sniffed s{"image/png", 0, 0};
    if (b.size() >= 24 && starts_with(b, "IHDR", 12)) {
      s.width = be32(&b[16]);
      s.height = be32(&b[20]);
    }
    return s;
  }
  if (b.size() >= 3 && b[0] == 0xFF && b[1] == 0xD8 && b[2] == 0xFF) return sniff_jpeg(b);
  if (starts_with(b, "GIF87a") || starts_with(b, "GIF89a")) {
    Sniffed s{"image/gif", 0, 0};
    if (b.size() >= 10) {
      s.width = le16(&b[6]);
      s.height = le16(&b[8]);
    }
    return s;
  }
  if (starts_with(b, "RIFF") && starts_with(b, "WEBP", 8)) return sniff_webp(b);
  // No recognised signature, so nothing is read beyond the check.
  return Sniffed{"application/octet-stream", 0, 0};
}

}  // namespace pelto::image
