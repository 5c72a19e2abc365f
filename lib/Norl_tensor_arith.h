// Norl_tensor_arith.h: sums and products of tensors, mult and mac.
//
// Shapes are matched at compile time. Products follow the nesting level by
// level: iScalar x anything multiplies each element on the left, iMatrix x
// iMatrix and iMatrix x iVector are the matrix products, and a plain leaf times
// a SIMD leaf acts on every lane. A plain number (or SIMD leaf) times a tensor
// multiplies every element. The element type of every product comes from
// ProductType, the one product trait.
//
// Matrix product: ret(i,j) = a(i,0)*b(0,j), then += a(i,k)*b(k,j) for k = 1..N-1.
#pragma once

#include "Norl_tensors.h"

namespace Norl {

template <class L, class R>
using ProductType = decltype(std::declval<const L&>() * std::declval<const R&>());
template <class L, class R>
using SumType = decltype(std::declval<const L&>() + std::declval<const R&>());

// A plain leaf times a SIMD leaf: the plain value acts on every lane.
NORL_INLINE vComplexF operator*(const vComplexF& a, ComplexF s) { vComplexF t; splat(t, s); return a * t; }
NORL_INLINE vRealF operator*(const vRealF& a, RealF s) { vRealF t; splat(t, s); return a * t; }

////////////////////////////////////////////////////////////////////////////////
// add, sub: element-wise, recursively
template <class L, class R>
NORL_INLINE iScalar<SumType<L, R>> operator+(const iScalar<L>& a, const iScalar<R>& b) {
  iScalar<SumType<L, R>> ret;
  ret._elements = a._elements + b._elements;
  return ret;
}
template <class L, class R, int N>
NORL_INLINE iVector<SumType<L, R>, N> operator+(const iVector<L, N>& a, const iVector<R, N>& b) {
  iVector<SumType<L, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N; i++) ret._elements[i] = a._elements[i] + b._elements[i];
  return ret;
}
template <class L, class R, int N>
NORL_INLINE iMatrix<SumType<L, R>, N> operator+(const iMatrix<L, N>& a, const iMatrix<R, N>& b) {
  iMatrix<SumType<L, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N * N; i++) ret._elements[i] = a._elements[i] + b._elements[i];
  return ret;
}
template <class L, class R>
NORL_INLINE iScalar<SumType<L, R>> operator-(const iScalar<L>& a, const iScalar<R>& b) {
  iScalar<SumType<L, R>> ret;
  ret._elements = a._elements - b._elements;
  return ret;
}
template <class L, class R, int N>
NORL_INLINE iVector<SumType<L, R>, N> operator-(const iVector<L, N>& a, const iVector<R, N>& b) {
  iVector<SumType<L, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N; i++) ret._elements[i] = a._elements[i] - b._elements[i];
  return ret;
}
template <class L, class R, int N>
NORL_INLINE iMatrix<SumType<L, R>, N> operator-(const iMatrix<L, N>& a, const iMatrix<R, N>& b) {
  iMatrix<SumType<L, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N * N; i++) ret._elements[i] = a._elements[i] - b._elements[i];
  return ret;
}

template <class T> NORL_INLINE iScalar<T> operator-(const iScalar<T>& a) {
  iScalar<T> ret;
  ret._elements = -a._elements;
  return ret;
}
template <class T, int N> NORL_INLINE iVector<T, N> operator-(const iVector<T, N>& a) {
  iVector<T, N> ret;
  NORL_UNROLL for (int i = 0; i < N; i++) ret._elements[i] = -a._elements[i];
  return ret;
}
template <class T, int N> NORL_INLINE iMatrix<T, N> operator-(const iMatrix<T, N>& a) {
  iMatrix<T, N> ret;
  NORL_UNROLL for (int i = 0; i < N * N; i++) ret._elements[i] = -a._elements[i];
  return ret;
}

template <class T, class R, std::enable_if_t<isTensor<T>::value, int> = 0>
NORL_INLINE T& operator+=(T& a, const R& b) { return a = a + b; }
template <class T, class R, std::enable_if_t<isTensor<T>::value, int> = 0>
NORL_INLINE T& operator-=(T& a, const R& b) { return a = a - b; }

////////////////////////////////////////////////////////////////////////////////
// mul
template <class L, class R>
NORL_INLINE iScalar<ProductType<L, R>> operator*(const iScalar<L>& a, const iScalar<R>& b) {
  iScalar<ProductType<L, R>> ret;
  ret._elements = a._elements * b._elements;
  return ret;
}
template <class L, class R, int N>
NORL_INLINE iVector<ProductType<L, R>, N> operator*(const iScalar<L>& a, const iVector<R, N>& b) {
  iVector<ProductType<L, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N; i++) ret._elements[i] = a._elements * b._elements[i];
  return ret;
}
template <class L, class R, int N>
NORL_INLINE iMatrix<ProductType<L, R>, N> operator*(const iScalar<L>& a, const iMatrix<R, N>& b) {
  iMatrix<ProductType<L, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N * N; i++) ret._elements[i] = a._elements * b._elements[i];
  return ret;
}
template <class L, class R, int N>
NORL_INLINE iMatrix<ProductType<L, R>, N> operator*(const iMatrix<L, N>& a, const iMatrix<R, N>& b) {
  iMatrix<ProductType<L, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N; i++) {
    NORL_UNROLL for (int j = 0; j < N; j++) {
      ret(i, j) = a(i, 0) * b(0, j);
      NORL_UNROLL for (int k = 1; k < N; k++) ret(i, j) = ret(i, j) + a(i, k) * b(k, j);
    }
  }
  return ret;
}
template <class L, class R, int N>
NORL_INLINE iVector<ProductType<L, R>, N> operator*(const iMatrix<L, N>& a, const iVector<R, N>& b) {
  iVector<ProductType<L, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N; i++) {
    ret(i) = a(i, 0) * b(0);
    NORL_UNROLL for (int k = 1; k < N; k++) ret(i) = ret(i) + a(i, k) * b(k);
  }
  return ret;
}

// A leaf (plain number or SIMD vector) times a tensor: every element.
template <class S, class R, std::enable_if_t<isLeaf<S>::value, int> = 0>
NORL_INLINE iScalar<ProductType<S, R>> operator*(const S& s, const iScalar<R>& b) {
  iScalar<ProductType<S, R>> ret;
  ret._elements = s * b._elements;
  return ret;
}
template <class S, class R, int N, std::enable_if_t<isLeaf<S>::value, int> = 0>
NORL_INLINE iVector<ProductType<S, R>, N> operator*(const S& s, const iVector<R, N>& b) {
  iVector<ProductType<S, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N; i++) ret._elements[i] = s * b._elements[i];
  return ret;
}
template <class S, class R, int N, std::enable_if_t<isLeaf<S>::value, int> = 0>
NORL_INLINE iMatrix<ProductType<S, R>, N> operator*(const S& s, const iMatrix<R, N>& b) {
  iMatrix<ProductType<S, R>, N> ret;
  NORL_UNROLL for (int i = 0; i < N * N; i++) ret._elements[i] = s * b._elements[i];
  return ret;
}

// In-place forms applied site by site to whole fields.
template <class T, class L, class R>
NORL_INLINE void mult(T& ret, const L& lhs, const R& rhs) { ret = lhs * rhs; }
template <class T, class L, class R>
NORL_INLINE void mac(T& ret, const L& lhs, const R& rhs) { ret = ret + lhs * rhs; }

}  // namespace Norl
