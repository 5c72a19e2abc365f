// Norl_lattice_functors.h: the site-wise operators of field expressions, one
// functor class each, with a static site function.
#pragma once

#include "Norl_tensor_arith.h"

namespace Norl {

template <class L, class R>
struct BinaryAdd {
  static NORL_INLINE SumType<L, R> func(const L& lhs, const R& rhs) { return lhs + rhs; }
};
template <class L, class R>
struct BinarySub {
  static NORL_INLINE SumType<L, R> func(const L& lhs, const R& rhs) { return lhs - rhs; }
};
template <class L, class R>
struct BinaryMul {
  static NORL_INLINE ProductType<L, R> func(const L& lhs, const R& rhs) { return lhs * rhs; }
};

}  // namespace Norl
