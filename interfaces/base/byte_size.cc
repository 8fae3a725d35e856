/*
 * Formats a byte count in the largest binary unit that divides it exactly, trying TiB down to KiB,
 * and otherwise in plain bytes: 3072 gives "3 KiB", 1536 gives "1536 bytes".
 */
#include "interfaces/base/byte_size.h"

#include <utility>

#include <fmt/format.h>

namespace pelto {

std::string byte_size_text(uint64_t bytes) {
  static constexpr std::pair<uint64_t, const char*> kUnits[] = {{uint64_t{1} << 40, "TiB"},
                                                                {uint64_t{1} << 30, "GiB"},
                                                                {uint64_t{1} << 20, "MiB"},
                                                                {uint64_t{1} << 10, "KiB"}};
  // Zero is skipped because it divides by every unit and would read "0 TiB".
  if (bytes != 0)
    for (auto [unit_bytes, unit] : kUnits)
      if (bytes % unit_bytes == 0) return fmt::format("{} {}", bytes / unit_bytes, unit);
  return fmt::format("{} {}", bytes, bytes == 1 ? "byte" : "bytes");
}

}  // namespace pelto
