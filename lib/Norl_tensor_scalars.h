// Norl_tensor_scalars.h: plain numbers times SIMD leaves and tensors, in any
// precision and on either side.
//
//   scalar s        float, double, ComplexF, ComplexD
//   s * v, v * s    v a SIMD leaf (vRealF, vRealD, vComplexF, vComplexD) or a
//                   tensor of them: every lane of every leaf times s
//
// The scalar is rounded to the leaf's precision first (a double on a
// single-precision field is used as a float). A real scalar multiplies real
// and imaginary parts alike (one multiply per word); complex scalars act on
// complex leaves only. The products that Norl_simd.h and Norl_tensor_arith.h already give (ComplexF or
// RealF with their own leaf, scalar on the left of a tensor) are not repeated.
#pragma once

#include "Norl_tensor_arith.h"

namespace Norl {

template <class S>
struct isScalarLeaf : std::false_type {};
template <> struct isScalarLeaf<RealF> : std::true_type {};
template <> struct isScalarLeaf<RealD> : std::true_type {};
template <> struct isScalarLeaf<ComplexF> : std::true_type {};
template <> struct isScalarLeaf<ComplexD> : std::true_type {};

namespace scalar_detail {
NORL_INLINE vComplexF realSplat(vComplexF, double s) { return {_mm_set1_ps((float)s)}; }
NORL_INLINE vComplexD realSplat(vComplexD, double s) { return {_mm_set1_pd(s)}; }
NORL_INLINE vRealF realSplat(vRealF, double s) { return {_mm_set1_ps((float)s)}; }
NORL_INLINE vRealD realSplat(vRealD, double s) { return {_mm_set1_pd(s)}; }
template <class v>
NORL_INLINE v complexSplat(ComplexD s) {
  v t;
  splat(t, typename v::scalar_type(s.real(), s.imag()));
  return t;
}
}  // namespace scalar_detail

// Real scalars: one lane-wise multiply.
#define NORL_SCALAR_PRODUCTS(V, suffix)                                                           \
  NORL_INLINE V operator*(RealD s, const V& a) { return {_mm_mul_##suffix(scalar_detail::realSplat(a, s).v, a.v)}; } \
  NORL_INLINE V operator*(const V& a, RealD s) { return s * a; }
NORL_SCALAR_PRODUCTS(vComplexF, ps)
NORL_SCALAR_PRODUCTS(vComplexD, pd)
NORL_SCALAR_PRODUCTS(vRealF, ps)
NORL_SCALAR_PRODUCTS(vRealD, pd)
#undef NORL_SCALAR_PRODUCTS

NORL_INLINE vComplexF operator*(RealF s, const vComplexF& a) { return (RealD)s * a; }
NORL_INLINE vComplexF operator*(const vComplexF& a, RealF s) { return (RealD)s * a; }
NORL_INLINE vComplexD operator*(RealF s, const vComplexD& a) { return (RealD)s * a; }
NORL_INLINE vComplexD operator*(const vComplexD& a, RealF s) { return (RealD)s * a; }
NORL_INLINE vRealD operator*(RealF s, const vRealD& a) { return (RealD)s * a; }
NORL_INLINE vRealD operator*(const vRealD& a, RealF s) { return (RealD)s * a; }

// Complex scalars on complex leaves: the complex product in every lane.
NORL_INLINE vComplexF operator*(ComplexD s, const vComplexF& a) { return scalar_detail::complexSplat<vComplexF>(s) * a; }
NORL_INLINE vComplexF operator*(const vComplexF& a, ComplexD s) { return a * scalar_detail::complexSplat<vComplexF>(s); }
NORL_INLINE vComplexD operator*(ComplexD s, const vComplexD& a) { return scalar_detail::complexSplat<vComplexD>(s) * a; }
NORL_INLINE vComplexD operator*(const vComplexD& a, ComplexD s) { return a * scalar_detail::complexSplat<vComplexD>(s); }
NORL_INLINE vComplexD operator*(ComplexF s, const vComplexD& a) { return ComplexD(s) * a; }
NORL_INLINE vComplexD operator*(const vComplexD& a, ComplexF s) { return a * ComplexD(s); }

// A tensor times a scalar on its right: every element.
template <class T, class S, std::enable_if_t<isScalarLeaf<S>::value, int> = 0>
NORL_INLINE iScalar<ProductType<T, S>> operator*(const iScalar<T>& a, const S& s) {
  iScalar<ProductType<T, S>> ret;
  ret._elements = a._elements * s;
  return ret;
}
template <class T, int N, class S, std::enable_if_t<isScalarLeaf<S>::value, int> = 0>
NORL_INLINE iVector<ProductType<T, S>, N> operator*(const iVector<T, N>& a, const S& s) {
  iVector<ProductType<T, S>, N> ret;
  NORL_UNROLL for (int i = 0; i < N; i++) ret._elements[i] = a._elements[i] * s;
  return ret;
}
template <class T, int N, class S, std::enable_if_t<isScalarLeaf<S>::value, int> = 0>
NORL_INLINE iMatrix<ProductType<T, S>, N> operator*(const iMatrix<T, N>& a, const S& s) {
  iMatrix<ProductType<T, S>, N> ret;
  NORL_UNROLL for (int i = 0; i < N * N; i++) ret._elements[i] = a._elements[i] * s;
  return ret;
}

}  // namespace Norl
