#include "interfaces/crdt/compress.h"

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
  if (ZSTD_isError(n)) n = 0;
  packed.assign(out.get(), out.get() + n);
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
