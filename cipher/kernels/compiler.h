// How the kernels ask the compiler to inline (or not) and unroll, where it can be asked.
#pragma once

#if defined(__GNUC__) || defined(__clang__)
#define CIPHER_INLINE inline __attribute__((always_inline))
#define CIPHER_INLINE_LAMBDA __attribute__((always_inline))
#define CIPHER_NOINLINE __attribute__((noinline))
#define CIPHER_UNROLL _Pragma("GCC unroll 16")
#else
#define CIPHER_INLINE inline
#define CIPHER_INLINE_LAMBDA
#define CIPHER_NOINLINE
#define CIPHER_UNROLL
#endif
