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
  bool set = false;
  if (ctx) {
    ZSTD_CCtx_reset(ctx.get(), ZSTD_reset_session_and_parameters);
    set = !ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_compressionLevel, level)) &&
          !ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_hashLog, kZstdTableLog)) &&
          !ZSTD_isError(ZSTD_CCtx_setParameter(ctx.get(), ZSTD_c_chainLog, kZstdTableLog));
  }
  auto pack = [&](size_t room) {
    packed.resize(room);
    size_t n = set ? ZSTD_compress2(ctx.get(), packed.data(), room, body.data(), body.size())
                   : ZSTD_compress(packed.data(), room, body.data(), body.size(), level);
    packed.resize(ZSTD_isError(n) ? 0 : n);
    return !ZSTD_isError(n);
  };
  // A document body packs to a small fraction of itself: room for an eighth is tried first, so a
  // large save does not also hold its bound while the document is in memory.
  const size_t bound = ZSTD_compressBound(body.size());
  const size_t first = std::min(bound, size_t{64} * 1024 + body.size() / 8);
  if (!pack(first) && first < bound) pack(bound);
  packed.shrink_to_fit();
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
