#pragma once
// Which sanitizer a test program is built with, the same for GCC (which defines __SANITIZE_*__) and clang
// (which answers __has_feature).

#if defined(__SANITIZE_ADDRESS__)
#define QUAVELLA_ADDRESS_SANITIZER 1
#endif
#if defined(__SANITIZE_THREAD__)
#define QUAVELLA_THREAD_SANITIZER 1
#endif
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUAVELLA_ADDRESS_SANITIZER 1
#endif
#if __has_feature(thread_sanitizer)
#define QUAVELLA_THREAD_SANITIZER 1
#endif
#endif
