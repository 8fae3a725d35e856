#pragma once
// What the first bytes of an image file tell: its media type and pixel size. Only the header is
// read; nothing is decoded.
#include <cstdint>
#include <span>
#include <string>

namespace pelto::image {

// Media type and pixel size; 0 where the header does not tell.
struct Sniffed {
  std::string media_type;  // "image/png", "image/jpeg", "image/gif", "image/webp", or
                           // "application/octet-stream"
  uint32_t width = 0;
  uint32_t height = 0;
  friend bool operator==(const Sniffed&, const Sniffed&) = default;
};
Sniffed sniff(std::span<const uint8_t> bytes);

}  // namespace pelto::image
