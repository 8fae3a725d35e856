#pragma once
// Whether this build runs under AddressSanitizer: its runtime holds freed memory back (the quarantine)
// and opens files of its own while reporting, which a few process-level tests must allow for.
namespace pelto {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kUnderAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kUnderAddressSanitizer = true;
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif
#else
inline constexpr bool kUnderAddressSanitizer = false;
#endif

}  // namespace pelto
