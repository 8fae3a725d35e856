/*
 * Implements the out-of-line members of the CRDT value types: hex rendering and parsing of actor
 * ids and change hashes, random actor ids, the text form of object ids, and the typed readers of
 * Value, which convert between integer and float kinds only where the value fits.
 */
#include "interfaces/crdt/types.h"

#include <cmath>
#include <random>

#include <openssl/rand.h>

namespace pelto::crdt {

namespace {
// Each byte becomes two digits, high nibble first, so n bytes give 2n lowercase characters; the
// byte 0xA7 gives "a7".
std::string to_hex(const uint8_t* p, size_t n) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(kDigits[p[i] >> 4]);
    s.push_back(kDigits[p[i] & 15]);
  }
  return s;
}
// Accepts either case, so from_hex takes "AB" as well as "ab"; -1 marks any other character.
int hex_digit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}
}  // namespace

std::string ActorId::hex() const { return to_hex(bytes.data(), bytes.size()); }

ActorId ActorId::from_string(std::string_view utf8) { return ActorId{Bytes(utf8.begin(), utf8.end())}; }

// Falls back to std::random_device, one byte per call, only when the OpenSSL generator reports
// failure.
ActorId ActorId::random() {
  ActorId a{Bytes(16)};
  if (RAND_bytes(a.bytes.data(), 16) != 1) {
    std::random_device rd;
    for (auto& b : a.bytes) b = static_cast<uint8_t>(rd());
  }
  return a;
}

std::string ChangeHash::hex() const { return to_hex(bytes.data(), bytes.size()); }

// Needs exactly 64 digits, two per byte of the 32-byte hash; the pair "1f" gives 1*16+15 = 31. Any
// other length or a non-hex character gives nothing.
std::optional<ChangeHash> ChangeHash::from_hex(std::string_view hex) {
  if (hex.size() != 64) return std::nullopt;
  ChangeHash h;
  for (size_t i = 0; i < 32; ++i) {
    int a = hex_digit(hex[2 * i]), b = hex_digit(hex[2 * i + 1]);
    if (a < 0 || b < 0) return std::nullopt;
    h.bytes[i] = static_cast<uint8_t>(a * 16 + b);
  }
  return h;
}

std::string ObjId::to_string() const {
  // Only the counter decides rootness, so any id with counter 0 prints as "_root" whatever its
  // actor holds.
  if (is_root()) return "_root";
  return std::to_string(counter) + "@" + actor.hex();
}

std::optional<std::string> Value::as_string() const {
  auto s = scalar();
  if (!s) return std::nullopt;
  if (auto p = std::get_if<std::string>(s)) return *p;
  return std::nullopt;
}

std::optional<int64_t> Value::as_int() const {
  auto s = scalar();
  if (!s) return std::nullopt;
  if (auto p = std::get_if<int64_t>(s)) return *p;
  // A uint64 above INT64_MAX would wrap negative, so it reads as nothing.
  if (auto p = std::get_if<uint64_t>(s); p && *p <= static_cast<uint64_t>(INT64_MAX))
    return static_cast<int64_t>(*p);
  return std::nullopt;
}

std::optional<uint64_t> Value::as_uint() const {
  auto s = scalar();
  if (!s) return std::nullopt;
  if (auto p = std::get_if<uint64_t>(s)) return *p;
  if (auto p = std::get_if<int64_t>(s); p && *p >= 0) return static_cast<uint64_t>(*p);
  return std::nullopt;
}

std::optional<double> Value::as_f64() const {
  auto s = scalar();
  if (!s) return std::nullopt;
  if (auto p = std::get_if<double>(s)) return *p;
  if (auto p = std::get_if<int64_t>(s)) return static_cast<double>(*p);
  if (auto p = std::get_if<uint64_t>(s)) return static_cast<double>(*p);
  return std::nullopt;
}

std::optional<bool> Value::as_bool() const {
  auto s = scalar();
  if (!s) return std::nullopt;
  if (auto p = std::get_if<bool>(s)) return *p;
  return std::nullopt;
}

}  // namespace pelto::crdt
