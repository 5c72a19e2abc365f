// Norl_tensor_unary.h: adj, conj, timesI, timesMinusI, trace, innerProduct and
// permute on tensors, applied recursively down to the leaves.
//
//   adj:    iScalar -> adj of the element; iMatrix (i,j) -> adj of (j,i);
//           complex leaves conjugate, real leaves are unchanged
//   trace:  iScalar keeps its level around the trace of the element; iMatrix
//           gives an iScalar of 0 + trace(0,0) + trace(1,1) + ...
//   innerProduct: 0 + sum over leaf positions in storage order of the leaf
//           innerProduct (conj(a)*b, or a*b for real leaves); one leaf value
//   permute: Gpermute of every leaf
#pragma once

#include "Norl_tensor_arith.h"

namespace Norl {

// Plain leaves.
NORL_INLINE RealF adj(RealF a) { return a; }
NORL_INLINE RealD adj(RealD a) { return a; }
NORL_INLINE ComplexF adj(const ComplexF& a) { return std::conj(a); }
NORL_INLINE ComplexD adj(const ComplexD& a) { return std::conj(a); }
// For a std::complex argument, lookup also finds the std::conj template; this plain function is
// the better match, so unqualified calls in the recursion below stay unambiguous.
NORL_INLINE ComplexF conj(const ComplexF& a) { return std::conj(a); }
NORL_INLINE ComplexD conj(const ComplexD& a) { return std::conj(a); }
// i(x + iy) = -y + ix, done as a swap and one sign change: (1,2) becomes (-2,1). timesMinusI
// undoes it.
NORL_INLINE ComplexF timesI(const ComplexF& a) { return ComplexF(-a.imag(), a.real()); }
NORL_INLINE ComplexD timesI(const ComplexD& a) { return ComplexD(-a.imag(), a.real()); }
NORL_INLINE ComplexF timesMinusI(const ComplexF& a) { return ComplexF(a.imag(), -a.real()); }
NORL_INLINE ComplexD timesMinusI(const ComplexD& a) { return ComplexD(a.imag(), -a.real()); }
NORL_INLINE RealF innerProduct(RealF a, RealF b) { return a * b; }
NORL_INLINE RealD innerProduct(RealD a, RealD b) { return a * b; }
// The first argument is the conjugated one, so swapping the arguments conjugates the result. With
// a = b = (1,2) the product is (5,0).
NORL_INLINE ComplexF innerProduct(const ComplexF& a, const ComplexF& b) { return std::conj(a) * b; }
NORL_INLINE ComplexD innerProduct(const ComplexD& a, const ComplexD& b) { return std::conj(a) * b; }
// Ends the trace recursion. iVector is not a leaf and has no overload here, so a trace that
// reaches a vector level does not compile.
template <class T, std::enable_if_t<isLeaf<T>::value, int> = 0>
NORL_INLINE T trace(const T& a) { return a; }

// Element-wise unary operations share one shape.
#define NORL_ELEMENTWISE_UNARY(func)                                                   \
  template <class T> NORL_INLINE iScalar<T> func(const iScalar<T>& a) {                     \
    iScalar<T> ret;                                                                    \
    ret._elements = func(a._elements);                                                 \
    return ret;                                                                        \
  }                                                                                    \
  template <class T, int N> NORL_INLINE iVector<T, N> func(const iVector<T, N>& a) {        \
    iVector<T, N> ret;                                                                 \
    NORL_UNROLL for (int i = 0; i < N; i++) ret._elements[i] = func(a._elements[i]);               \
    return ret;                                                                        \
  }                                                                                    \
  template <class T, int N> NORL_INLINE iMatrix<T, N> func(const iMatrix<T, N>& a) {        \
    iMatrix<T, N> ret;                                                                 \
    NORL_UNROLL for (int i = 0; i < N * N; i++) ret._elements[i] = func(a._elements[i]);           \
    return ret;                                                                        \
  }
// Unlike adj, these keep each element at its position, so a matrix is walked as N * N flat
// elements. The plain-leaf overloads must stay declared above: argument-dependent lookup for
// float, double or std::complex does not search Norl.
NORL_ELEMENTWISE_UNARY(conj)
NORL_ELEMENTWISE_UNARY(timesI)
NORL_ELEMENTWISE_UNARY(timesMinusI)
#undef NORL_ELEMENTWISE_UNARY

template <class T> NORL_INLINE iScalar<T> adj(const iScalar<T>& a) {
  iScalar<T> ret;
  ret._elements = adj(a._elements);
  return ret;
}
// Transposes this level and recurses, so nested matrices are transposed at both levels:
// ret(i,j)(k,l) is the conjugate of a(j,i)(l,k). For N = 3, position 1 is filled from position 3.
template <class T, int N> NORL_INLINE iMatrix<T, N> adj(const iMatrix<T, N>& a) {
  iMatrix<T, N> ret;
  NORL_UNROLL for (int i = 0; i < N; i++)
    NORL_UNROLL for (int j = 0; j < N; j++) ret(i, j) = adj(a(j, i));
  return ret;
}

// Keeping the level preserves the nesting depth: the trace of a vColourMatrix is three iScalars
// around a vComplexF.
template <class T> NORL_INLINE auto trace(const iScalar<T>& a) {
  iScalar<decltype(trace(a._elements))> ret;
  ret._elements = trace(a._elements);
  return ret;
}
// The element is traced too, so a spin-colour matrix gives its full trace over both indices, not a
// colour matrix.
template <class T, int N> NORL_INLINE auto trace(const iMatrix<T, N>& a) {
  iScalar<decltype(trace(a(0, 0)))> ret;
  // Default construction leaves the leaves uninitialised, so the sum needs this explicit start.
  zeroit(ret._elements);
  NORL_UNROLL for (int i = 0; i < N; i++) ret._elements = ret._elements + trace(a(i, i));
  return ret;
}

// Accumulate leaf inner products in storage order.
template <class A, class T, std::enable_if_t<isLeaf<T>::value, int> = 0>
NORL_INLINE void accumulateInnerProduct(A& acc, const T& a, const T& b) { acc = acc + innerProduct(a, b); }
// One accumulator is passed by reference through all levels, so leaves are added strictly one
// after another and the rounding order is fixed by the storage order.
template <class A, class T>
NORL_INLINE void accumulateInnerProduct(A& acc, const iScalar<T>& a, const iScalar<T>& b) {
  accumulateInnerProduct(acc, a._elements, b._elements);
}
template <class A, class T, int N>
NORL_INLINE void accumulateInnerProduct(A& acc, const iVector<T, N>& a, const iVector<T, N>& b) {
  NORL_UNROLL for (int i = 0; i < N; i++) accumulateInnerProduct(acc, a._elements[i], b._elements[i]);
}
// Equal positions are paired without a transpose; mathematically this is the full trace of adj(a)
// * b.
template <class A, class T, int N>
NORL_INLINE void accumulateInnerProduct(A& acc, const iMatrix<T, N>& a, const iMatrix<T, N>& b) {
  NORL_UNROLL for (int i = 0; i < N * N; i++) accumulateInnerProduct(acc, a._elements[i], b._elements[i]);
}
// With SIMD leaves the result still has one value per lane; nothing here adds the lanes together.
template <class T, std::enable_if_t<isTensor<T>::value, int> = 0>
NORL_INLINE typename T::vector_type innerProduct(const T& a, const T& b) {
  typename T::vector_type acc;
  zeroit(acc);
  accumulateInnerProduct(acc, a, b);
  return acc;
}

// Lane permutation of a whole object, leaf by leaf.
template <class v, std::enable_if_t<isSimd<v>::value, int> = 0>
NORL_INLINE void permute(v& ret, const v& a, int type) { Gpermute(ret, a, type); }
// Elements keep their tensor positions and type reaches each leaf unchanged; the recursion ends
// only at SIMD leaves, since the leaf overload excludes plain numbers.
template <class T> NORL_INLINE void permute(iScalar<T>& ret, const iScalar<T>& a, int type) {
  permute(ret._elements, a._elements, type);
}
template <class T, int N> NORL_INLINE void permute(iVector<T, N>& ret, const iVector<T, N>& a, int type) {
  NORL_UNROLL for (int i = 0; i < N; i++) permute(ret._elements[i], a._elements[i], type);
}
template <class T, int N> NORL_INLINE void permute(iMatrix<T, N>& ret, const iMatrix<T, N>& a, int type) {
  NORL_UNROLL for (int i = 0; i < N * N; i++) permute(ret._elements[i], a._elements[i], type);
}

}  // namespace Norl
