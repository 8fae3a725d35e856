#include "interfaces/base/memory.h"

#include <cstdlib>  // defines __GLIBC__ where glibc is the C library
#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace pelto::base {

void return_large_blocks_to_system() {
#if defined(__GLIBC__)
  // 1 MiB: below it, blocks come and go too often for a mapping each to pay.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace pelto::base
