// Whether this build runs under the address sanitizer, whose reservations of address
// space never fit under a limit on it: the batch tools and their tests leave such a
// limit out there.
#pragma once

namespace facetor {

#if defined(__SANITIZE_ADDRESS__)
inline constexpr bool kAddressSanitizer = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
inline constexpr bool kAddressSanitizer = true;
#else
inline constexpr bool kAddressSanitizer = false;
#endif
#else
inline constexpr bool kAddressSanitizer = false;
#endif

}  // namespace facetor
