#pragma once
// A byte count as people read a limit: in the largest binary unit that divides it exactly
// ("256 MiB", "64 KiB"), otherwise in bytes ("1000 bytes", "1 byte"). Texts that name a limit build
// it from the constant, so the text cannot drift from the limit it names.
#include <cstdint>
#include <string>

namespace pelto {

std::string byte_size_text(uint64_t bytes);

}  // namespace pelto
