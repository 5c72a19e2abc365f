// Norl_inline.h: NORL_INLINE, for the small functions every site operation is
// made of (SIMD operations, tensor algebra, expression nodes).
//
// A field expression is a tree of such calls per site; the compiler must
// flatten it into straight SIMD code to keep up with memory. At -O3 it does
// so on its own, at -O2 (the optimisation level of most users' builds) its
// inlining budget stops early and every node becomes a call. Forcing these
// functions inline makes the code the same at any optimisation level.
#pragma once

#define NORL_INLINE inline __attribute__((always_inline))

// NORL_UNROLL before a loop over the elements of a tensor: unrolled whatever
// the optimisation level, so that its elements stay in registers.
#define NORL_UNROLL _Pragma("GCC unroll 16")
