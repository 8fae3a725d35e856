#pragma once
// Debian's Cap'n Proto (0.9) headers compare a `const char*` with a kj::StringPtr, which clang reads
// as C++20 and finds no operator for; kj gained these overloads later. Forced into clang builds only.
#include <kj/string.h>

namespace kj {
// The member is called by name: `b == a` would find this very overload, reversed.
inline bool operator==(const char* a, const StringPtr& b) { return b.operator==(StringPtr(a)); }
inline bool operator!=(const char* a, const StringPtr& b) { return !b.operator==(StringPtr(a)); }
}  // namespace kj
