// Norl_inline.h: NORL_INLINE and NORL_UNROLL, for the small functions every
// site operation is made of (SIMD operations, tensor algebra, expression
// nodes).
//
// A field expression is a tree of such calls per site; the compiler must
// flatten it into straight SIMD code to keep up with memory. At -O3 it does
// so on its own, at -O2 (the optimisation level of most users' builds) its
// inlining budget stops early, tensor element loops stay loops and the
// elements go through memory. Forcing these functions inline and their
// element loops unrolled makes the code the same at any optimisation level.
//
// Sanitizer builds check behaviour, not speed: there both are plain, since
// fully unrolled products of large tensors make instrumented compiles take
// minutes per source.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define NORL_INLINE inline
#define NORL_UNROLL
#else
#define NORL_INLINE inline __attribute__((always_inline))
// Before a loop over the elements of a tensor: unrolled whatever the
// optimisation level, so that its elements stay in registers.
#define NORL_UNROLL _Pragma("GCC unroll 16")
#endif
