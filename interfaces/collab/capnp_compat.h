#pragma once
// Cap'n Proto 0.9's headers compare a C string with a kj::StringPtr by relying on C++20's reversed
// operator==, which clang does not use while StringPtr also declares operator!=. The two operators
// the headers leave out under C++20, for clang builds only (the fuzz and sanitizer trees).
#include <kj/string.h>

#if __cpp_impl_three_way_comparison
namespace kj {
inline bool operator==(const char* a, const StringPtr& b) { return b == StringPtr(a); }
inline bool operator!=(const char* a, const StringPtr& b) { return !(b == StringPtr(a)); }
}  // namespace kj
#endif
