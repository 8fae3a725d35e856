#pragma once
// clang with C++20 comparisons finds no `const char* == kj::StringPtr` in Cap'n Proto's blob.h (the
// library leaves that operator out when comparisons may be rewritten); the fuzz build, the one built
// with clang, supplies it before any Cap'n Proto header is read.
#include <kj/string.h>

namespace kj {
inline bool operator==(const char* a, const StringPtr& b) { return b == StringPtr(a); }
inline bool operator!=(const char* a, const StringPtr& b) { return !(b == StringPtr(a)); }
}  // namespace kj
