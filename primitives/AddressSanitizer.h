#pragma once

// QUORV_ADDRESS_SANITIZER is defined in builds with AddressSanitizer: GCC defines
// __SANITIZE_ADDRESS__, clang answers __has_feature(address_sanitizer). Such builds allocate the
// kit's aligned buffers at exactly the size asked for and check the masked vector moves, so that
// the sanitizer reports any access past the end of a buffer (see primitives/Memory.cpp and
// primitives/VectorMoves.h). Macros only: the per-path files include it.

#if defined(__SANITIZE_ADDRESS__)
#define QUORV_ADDRESS_SANITIZER 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define QUORV_ADDRESS_SANITIZER 1
#endif
#endif
