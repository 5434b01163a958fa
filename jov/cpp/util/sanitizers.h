// Which sanitizer a build runs under, for the few places that must step aside for it.
#pragma once

// Defined in address-sanitizer builds: gcc says so with __SANITIZE_ADDRESS__, clang only
// through __has_feature.
#if defined(__SANITIZE_ADDRESS__)
#define NORVIK_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define NORVIK_ADDRESS_SANITIZER 1
#endif
#endif
