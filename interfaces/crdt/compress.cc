#include "interfaces/crdt/compress.h"

#include <memory>
#include <zstd.h>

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
  packed.resize(ZSTD_compressBound(body.size()));
  size_t n = ctx ? ZSTD_compressCCtx(ctx.get(), packed.data(), packed.size(), body.data(), body.size(), level)
                 : ZSTD_compress(packed.data(), packed.size(), body.data(), body.size(), level);
  packed.resize(ZSTD_isError(n) ? 0 : n);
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
