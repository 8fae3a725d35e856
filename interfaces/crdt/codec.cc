/*
 * UTF-8 conversion between byte strings and Unicode scalar values, plus the out-of-line builder of
 * reader failures. Decoding checks each sequence strictly and refuses it whole on the first bad
 * byte. Encoding and length counting take input already known to be valid.
 */
#include "interfaces/crdt/codec.h"

namespace pelto::crdt::codec {

// Only forwards to fail(), so the message is built in this frame rather than in the inlined
// readers.
std::unexpected<Error> read_failure(const char* message) { return fail(message); }

Result<std::u32string> utf8_decode(std::string_view s) {
  std::u32string out;
  // Each input byte yields at most one scalar, so this reservation is never outgrown.
  out.reserve(s.size());
  size_t i = 0;
  while (i < s.size()) {
    uint8_t b = static_cast<uint8_t>(s[i]);
    char32_t c;
    size_t n;
    // The lead byte gives the sequence length n and its payload bits: 0xxxxxxx, 110xxxxx, 1110xxxx
    // or 11110xxx. A stray continuation byte or 0xF8 and above is refused.
    if (b < 0x80) {
      c = b;
      n = 1;
    } else if ((b & 0xE0) == 0xC0) {
      c = b & 0x1F;
      n = 2;
    } else if ((b & 0xF0) == 0xE0) {
      c = b & 0x0F;
      n = 3;
    } else if ((b & 0xF8) == 0xF0) {
      c = b & 0x07;
      n = 4;
    } else
      return fail("invalid UTF-8");
    if (i + n > s.size()) return fail("invalid UTF-8");
    for (size_t k = 1; k < n; ++k) {
      uint8_t cb = static_cast<uint8_t>(s[i + k]);
      if ((cb & 0xC0) != 0x80) return fail("invalid UTF-8");
      c = (c << 6) | (cb & 0x3F);
    }
    // kMin[n] is the smallest scalar that needs n bytes. For example, C0 80 decodes to 0 with n =
    // 2, which is below 0x80, so this overlong form is refused, as are surrogates and values past
    // 0x10FFFF.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) return fail("invalid UTF-8");
    out.push_back(c);
    i += n;
  }
  return out;
}

// Picks the byte count from the range of c. For example, U+20AC is below 0x10000, so it becomes E2
// 82 AC.
void utf8_append(std::string& out, char32_t c) {
  if (c < 0x80) {
    out.push_back(static_cast<char>(c));
  } else if (c < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (c >> 6)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else if (c < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (c >> 12)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (c >> 18)));
    out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
  }
}

// Counts every byte that is not a 10xxxxxx continuation byte, which equals the scalar count only
// for valid UTF-8.
size_t utf8_length(std::string_view s) {
  size_t n = 0;
  for (char ch : s)
    if ((static_cast<uint8_t>(ch) & 0xC0) != 0x80) ++n;
  return n;
}

}  // namespace pelto::crdt::codec
