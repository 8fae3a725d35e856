#include "interfaces/crdt/compress.h"

#include <algorithm>
#include <memory>
#include <zstd.h>

#include "interfaces/crdt/format.h"

namespace pelto::crdt::format {
namespace {

struct FreeCCtx {
  void operator()(ZSTD_CCtx* c) const { ZSTD_freeCCtx(c); }
};
struct FreeDCtx {
  void operator()(ZSTD_DCtx* d) const { ZSTD_freeDCtx(d); }
};

}  // namespace

void compress(std::span<const uint8_t> body, int level, Bytes& packed) {
  thread_local std::unique_ptr<ZSTD_CCtx, FreeCCtx> ctx(ZSTD_createCCtx());
  // The frame is written to memory that is not cleared first: of the bound, only what the frame
  // takes is touched (a large body packs to a small fraction of it).
  const size_t bound = ZSTD_compressBound(body.size());
  std::unique_ptr<uint8_t[]> out(new uint8_t[bound]);
  size_t n = 0;
  if (ctx) {
    ZSTD_CCtx_reset(ctx.get(), ZSTD_reset_session_and_parameters);
    bool set = !ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, level)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_hashLog, kZstdTableLog)) &&
               !ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_chainLog, kZstdTableLog));
    n = set ? ZSTD_compress2(ctx.get(), out.get(), bound, body.data(), body.size())
            : ZSTD_compress(out.get(), bound, body.data(), body.size(), level);
  } else {
    n = ZSTD_compress(out.get(), bound, body.data(), body.size(), level);
  }
  if (ZSTD_isError(n)) {
    store(body, packed);
    return;
  }
  packed.assign(out.get(), out.get() + n);
}

void store(std::span<const uint8_t> body, Bytes& packed) {
  // Frame header: the magic number, a descriptor (8-byte content size, window descriptor
  // present), a 128 KiB window, the content size.
  constexpr size_t kBlock = size_t{128} * 1024;
  packed.clear();
  packed.reserve(4 + 2 + 8 + body.size() + 3 * (body.size() / kBlock + 1));
  auto put_le = [&](uint64_t v, int bytes) {
    for (int b = 0; b < bytes; ++b) packed.push_back(static_cast<uint8_t>(v >> (8 * b)));
  };
  put_le(0xFD2FB528u, 4);
  packed.push_back(0xC0);
  packed.push_back(0x38);
  put_le(body.size(), 8);
  // Raw blocks: a 3-byte header (last-block bit, type 0, size) and the bytes as they are.
  size_t at = 0;
  do {
    const size_t n = std::min(kBlock, body.size() - at);
    const bool last = at + n == body.size();
    put_le((uint64_t{n} << 3) | (last ? 1 : 0), 3);
    packed.insert(packed.end(), body.begin() + static_cast<std::ptrdiff_t>(at),
                  body.begin() + static_cast<std::ptrdiff_t>(at + n));
    at += n;
  } while (at < body.size());
}

Result<void> decompress(std::span<const uint8_t> packed, std::span<uint8_t> out) {
  thread_local std::unique_ptr<ZSTD_DCtx, FreeDCtx> ctx(ZSTD_createDCtx());
  size_t n = ctx ? ZSTD_decompressDCtx(ctx.get(), out.data(), out.size(), packed.data(), packed.size())
                 : ZSTD_decompress(out.data(), out.size(), packed.data(), packed.size());
  if (ZSTD_isError(n) || n != out.size())
    return fail(ZSTD_isError(n) ? ZSTD_getErrorName(n) : "frame shorter than announced");
  return {};
}

}  // namespace pelto::crdt::format
