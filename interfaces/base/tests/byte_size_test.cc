/*
 * Checks byte_size_text against exact binary multiples, values that no unit divides, and the
 * largest uint64_t.
 */
#include "interfaces/base/byte_size.h"

#include <gtest/gtest.h>

namespace pelto {
namespace {

TEST(ByteSizeText, NamesTheLargestUnitThatDividesExactlyElseBytes) {
  // A unit is used only when it divides the value exactly: 1536 is 1.5 KiB, so it stays in bytes,
  // and 805306368 is 768 MiB but not a whole GiB.
  const std::pair<uint64_t, const char*> cases[] = {
      {0, "0 bytes"},
      {1, "1 byte"},
      {1000, "1000 bytes"},
      {1024, "1 KiB"},
      {1536, "1536 bytes"},
      {3072, "3 KiB"},
      {1048575, "1048575 bytes"},
      {67108864, "64 MiB"},
      {268435456, "256 MiB"},
      {268435457, "268435457 bytes"},
      {268435464, "268435464 bytes"},
      {805306368, "768 MiB"},
      {1073741824, "1 GiB"},
      {1099511627776, "1 TiB"},
      {18446744073709551615u, "18446744073709551615 bytes"},
  };
  for (const auto& [bytes, text] : cases) EXPECT_EQ(byte_size_text(bytes), text) << bytes;
}

}  // namespace
}  // namespace pelto
