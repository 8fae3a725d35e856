#pragma once
// Byte-level primitives shared by the change encoding and the save format: LEB128 integers,
// length-prefixed strings, fixed-width floats. The Reader never reads past its input and never
// trusts a length it has not checked against the bytes left; every failure is a value.
#include <cstdint>
#include <cstring>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "interfaces/base/error.h"
#include "interfaces/crdt/types.h"

namespace pelto::crdt::codec {

// Why an integer was refused.
enum class UlebFault { none, end, overflow, overlong, too_long };

// One LEB128 integer of several bytes from [p, end), p moved past it: the slow path of every
// reader of these integers (a one-byte integer is read in place). Refused: running out of input,
// a value beyond 64 bits, a trailing zero byte (the same value written longer), more than ten bytes.
[[gnu::noinline]] inline UlebFault read_uleb(const uint8_t*& p, const uint8_t* end, uint64_t& v) {
  v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    if (p == end) return UlebFault::end;
    const uint8_t b = *p++;
    if (shift == 63 && (b & 0x7e)) return UlebFault::overflow;
    v |= static_cast<uint64_t>(b & 0x7f) << shift;
    if (!(b & 0x80)) return b == 0 && shift > 0 ? UlebFault::overlong : UlebFault::none;
  }
  return UlebFault::too_long;
}

// A signed integer in its zigzag form (small magnitudes, either sign, in few bytes), and back.
inline uint64_t zigzag(int64_t v) { return (static_cast<uint64_t>(v) << 1) ^ static_cast<uint64_t>(v >> 63); }
inline int64_t unzigzag(uint64_t u) { return static_cast<int64_t>((u >> 1) ^ (~(u & 1) + 1)); }

// Writes `v` as LEB128 at `at`, which has room for ten bytes; returns the end of what it wrote.
[[gnu::always_inline]] inline uint8_t* write_uleb(uint8_t* at, uint64_t v) {
  while (v >= 0x80) {
    *at++ = static_cast<uint8_t>(v | 0x80);
    v >>= 7;
  }
  *at++ = static_cast<uint8_t>(v);
  return at;
}

class Writer {
 public:
  void byte(uint8_t b) { out_.push_back(b); }
  void uleb(uint64_t v) {
    // Most integers fit in a byte; longer ones go in one append, as every byte stored through the
    // vector makes the compiler reload its end.
    if (v < 0x80) {
      out_.push_back(static_cast<uint8_t>(v));
      return;
    }
    uint8_t buf[10];
    out_.insert(out_.end(), buf, write_uleb(buf, v));
  }
  void sleb(int64_t v) { uleb(zigzag(v)); }
  void raw(const void* p, size_t n) {
    auto b = static_cast<const uint8_t*>(p);
    out_.insert(out_.end(), b, b + n);
  }
  void str(std::string_view s) {
    uleb(s.size());
    raw(s.data(), s.size());
  }
  void bytes(std::span<const uint8_t> b) {
    uleb(b.size());
    raw(b.data(), b.size());
  }
  void f64(double d) {
    uint64_t u;
    std::memcpy(&u, &d, 8);
    for (int i = 0; i < 8; ++i) out_.push_back(static_cast<uint8_t>(u >> (8 * i)));
  }
  Bytes& out() { return out_; }
  Bytes take() { return std::move(out_); }
  size_t size() const { return out_.size(); }
  // Empties the writer for its next use, keeping its memory unless that grew past `keep` bytes.
  void reset(size_t keep) {
    if (out_.capacity() > keep)
      Bytes().swap(out_);
    else
      out_.clear();
  }

 private:
  Bytes out_;
};

// A reader's failure, built out of line: the readers run for every field of a load, and a message
// built in their own frames would make every call pay for it.
[[gnu::cold, gnu::noinline]] std::unexpected<Error> read_failure(const char* message);

class Reader {
 public:
  Reader() = default;  // reads nothing
  explicit Reader(std::span<const uint8_t> in) : in_(in) {}
  size_t left() const { return in_.size() - pos_; }
  size_t pos() const { return pos_; }
  bool done() const { return pos_ == in_.size(); }
  std::span<const uint8_t> rest() const { return in_.subspan(pos_); }

  Result<uint8_t> byte() {
    if (pos_ >= in_.size()) return read_failure("unexpected end of input");
    return in_[pos_++];
  }
  Result<uint64_t> uleb() {
    // Most integers in a change or a column fit in one byte.
    if (pos_ < in_.size() && in_[pos_] < 0x80) return in_[pos_++];
    uint64_t v = 0;
    switch (read_uleb_here(v)) {
      case UlebFault::none:
        return v;
      case UlebFault::end:
        return read_failure("unexpected end of input");
      case UlebFault::overflow:
        return read_failure("integer overflow");
      case UlebFault::overlong:
        return read_failure("overlong integer");
      case UlebFault::too_long:
        break;
    }
    return read_failure("integer too long");
  }
  // The same integers as uleb() and sleb(), refused alike, but a refusal is only `false`: for a
  // reader of many integers that reports a failure once, as building one per read costs more
  // than reading a small integer.
  [[gnu::always_inline]] bool uleb_into(uint64_t& v) {
    if (pos_ < in_.size() && in_[pos_] < 0x80) {
      v = in_[pos_++];
      return true;
    }
    return read_uleb_here(v) == UlebFault::none;
  }
  [[gnu::always_inline]] bool sleb_into(int64_t& v) {
    uint64_t u;
    if (!uleb_into(u)) return false;
    v = unzigzag(u);
    return true;
  }
  [[gnu::always_inline]] bool byte_into(uint8_t& b) {
    if (pos_ >= in_.size()) return false;
    b = in_[pos_++];
    return true;
  }
  Result<int64_t> sleb() {
    auto u = uleb();
    if (!u) return std::unexpected(std::move(u.error()));
    return unzigzag(*u);
  }
  // A count of items that each take at least `min_bytes` of the rest: bounded by the input.
  Result<uint64_t> count(size_t min_bytes = 1) {
    auto n = uleb();
    if (!n) return n;
    if (min_bytes && *n > left() / min_bytes) return read_failure("count exceeds input");
    return n;
  }
  Result<std::span<const uint8_t>> raw(size_t n) {
    if (n > left()) return read_failure("unexpected end of input");
    auto s = in_.subspan(pos_, n);
    pos_ += n;
    return s;
  }
  // A length-prefixed byte string, as a view of the input.
  Result<std::span<const uint8_t>> prefixed() {
    auto n = uleb();
    if (!n) return std::unexpected(std::move(n.error()));
    return raw(*n);
  }
  Result<std::string> str() {
    auto s = prefixed();
    if (!s) return std::unexpected(std::move(s.error()));
    return std::string(reinterpret_cast<const char*>(s->data()), s->size());
  }
  Result<Bytes> bytes() {
    auto s = prefixed();
    if (!s) return std::unexpected(std::move(s.error()));
    return Bytes(s->begin(), s->end());
  }
  Result<double> f64() {
    auto s = raw(8);
    if (!s) return std::unexpected(std::move(s.error()));
    uint64_t u = 0;
    for (int i = 0; i < 8; ++i) u |= static_cast<uint64_t>((*s)[i]) << (8 * i);
    double d;
    std::memcpy(&d, &u, 8);
    return d;
  }

 private:
  UlebFault read_uleb_here(uint64_t& v) {
    const uint8_t* p = in_.data() + pos_;
    UlebFault f = read_uleb(p, in_.data() + in_.size(), v);
    pos_ = static_cast<size_t>(p - in_.data());
    return f;
  }

  std::span<const uint8_t> in_;
  size_t pos_ = 0;
};

// UTF-8 <-> scalar values. decode fails on malformed input, surrogates and overlong forms.
Result<std::u32string> utf8_decode(std::string_view s);
void utf8_append(std::string& out, char32_t c);
size_t utf8_length(std::string_view valid_utf8);

}  // namespace pelto::crdt::codec
