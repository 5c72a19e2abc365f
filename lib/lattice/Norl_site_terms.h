// Norl_site_terms.h: the terms that the reductions add exactly, one per
// lattice site (one per SIMD lane of an outer site), in double precision.
//
// A site's term depends on that site's values only, computed in a fixed order
// over its tensor elements; where the site sits among the lanes plays no
// part. With exact accumulation of the terms, a reduction thus gives the same
// bits for every SIMD layout, thread count and process layout.
//
//   siteInnerProducts(a, b, re, im)   per lane: conj(a) . b over the elements
//   siteNorms(a, re)                  per lane: the re of siteInnerProducts(a, a)
//   siteComponents(a, f)              f(lane, component, value) for every real
//                                     component of every lane (the sum's terms)
//
// Single-precision values are widened first: a product of two floats is
// exact in double, so only the sums over a site's elements round.
#pragma once

#include <immintrin.h>

#include <complex>
#include <type_traits>

#include "Norl_simd.h"

namespace Norl {

namespace site_terms_detail {
// The lanes of one SIMD word as (re, im) pairs of doubles; real lanes have
// imaginary part 0.
// Each lane's two floats are read as one 64-bit half of the word, which the
// conversion takes straight from memory. The word is a float vector: the half
// is read through a type that may alias it, so that the compiler cannot move
// the read before the word's own stores (a fresh site value in a register
// array, say).
typedef double __attribute__((__may_alias__)) AliasingDouble;
inline __m128d widenHalf(const vComplexF& a, int half) {
  return _mm_cvtps_pd(_mm_castpd_ps(_mm_set_sd(reinterpret_cast<const AliasingDouble*>(&a)[half])));
}
inline void widenLanes(const vComplexF& a, __m128d lane[2]) {
  lane[0] = widenHalf(a, 0);
  lane[1] = widenHalf(a, 1);
}
inline void widenLanes(const vComplexD& a, __m128d lane[1]) { lane[0] = a.v; }
inline void widenLanes(const vRealF& a, __m128d lane[4]) {
  const __m128d zero = _mm_setzero_pd();
  const __m128d low = _mm_cvtps_pd(a.v), high = _mm_cvtps_pd(_mm_movehl_ps(a.v, a.v));
  lane[0] = _mm_unpacklo_pd(low, zero);
  lane[1] = _mm_unpackhi_pd(low, zero);
  lane[2] = _mm_unpacklo_pd(high, zero);
  lane[3] = _mm_unpackhi_pd(high, zero);
}
inline void widenLanes(const vRealD& a, __m128d lane[2]) {
  const __m128d zero = _mm_setzero_pd();
  lane[0] = _mm_unpacklo_pd(a.v, zero);
  lane[1] = _mm_unpackhi_pd(a.v, zero);
}

inline double lowHalf(__m128d x) { return _mm_cvtsd_f64(x); }
inline double highHalf(__m128d x) { return _mm_cvtsd_f64(_mm_unpackhi_pd(x, x)); }


// One element's products added into the chains of one parity: per lane,
// same += (ar br, ai bi) and cross += (ar bi, ai br).
template <class V, int lanes>
inline void addProducts(const V& a, const V& b, __m128d same[], __m128d cross[]) {
  __m128d al[lanes], bl[lanes];
  widenLanes(a, al);
  widenLanes(b, bl);
  for (int l = 0; l < lanes; l++) {
    same[l] = _mm_add_pd(same[l], _mm_mul_pd(al[l], bl[l]));
    cross[l] = _mm_add_pd(cross[l], _mm_mul_pd(al[l], _mm_shuffle_pd(bl[l], bl[l], 1)));
  }
}
template <class V, int lanes>
inline void addSquares(const V& a, __m128d same[]) {
  __m128d al[lanes];
  widenLanes(a, al);
  for (int l = 0; l < lanes; l++) same[l] = _mm_add_pd(same[l], _mm_mul_pd(al[l], al[l]));
}
}  // namespace site_terms_detail

// Per lane l, in double: re[l] = sum(ar br) + sum(ai bi) and
// im[l] = sum(ar bi) - sum(ai br). Each sum runs over the elements in storage
// order in two chains, even and odd elements, added at the end: the chains
// halve the wait on the adds. The loop goes by pairs of elements and is kept
// rolled: unrolled over a whole site, the widened operands would be computed
// ahead and spilled.
template <class vobj>
inline void siteInnerProducts(const vobj& left, const vobj& right, double re[], double im[]) {
  typedef typename vobj::vector_type V;
  constexpr int lanes = V::Nsimd(), words = sizeof(vobj) / sizeof(V);
  const V* a = reinterpret_cast<const V*>(&left);
  const V* b = reinterpret_cast<const V*>(&right);
  __m128d same[2][lanes], cross[2][lanes];
  for (int l = 0; l < lanes; l++) same[0][l] = same[1][l] = cross[0][l] = cross[1][l] = _mm_setzero_pd();
#pragma GCC unroll 1
  for (int k = 0; k + 1 < words; k += 2) {
    site_terms_detail::addProducts<V, lanes>(a[k], b[k], same[0], cross[0]);
    site_terms_detail::addProducts<V, lanes>(a[k + 1], b[k + 1], same[1], cross[1]);
  }
  if (words % 2) site_terms_detail::addProducts<V, lanes>(a[words - 1], b[words - 1], same[0], cross[0]);
  for (int l = 0; l < lanes; l++) {
    const __m128d s = _mm_add_pd(same[0][l], same[1][l]), c = _mm_add_pd(cross[0][l], cross[1][l]);
    re[l] = site_terms_detail::lowHalf(s) + site_terms_detail::highHalf(s);
    im[l] = site_terms_detail::lowHalf(c) - site_terms_detail::highHalf(c);
  }
}

// re[l] as siteInnerProducts(x, x) gives it, bit for bit, without the
// imaginary part (which is 0 there: its two sums are the same products).
template <class vobj>
inline void siteNorms(const vobj& x, double re[]) {
  typedef typename vobj::vector_type V;
  constexpr int lanes = V::Nsimd(), words = sizeof(vobj) / sizeof(V);
  const V* a = reinterpret_cast<const V*>(&x);
  __m128d same[2][lanes];
  for (int l = 0; l < lanes; l++) same[0][l] = same[1][l] = _mm_setzero_pd();
#pragma GCC unroll 1
  for (int k = 0; k + 1 < words; k += 2) {
    site_terms_detail::addSquares<V, lanes>(a[k], same[0]);
    site_terms_detail::addSquares<V, lanes>(a[k + 1], same[1]);
  }
  if (words % 2) site_terms_detail::addSquares<V, lanes>(a[words - 1], same[0]);
  for (int l = 0; l < lanes; l++) {
    const __m128d s = _mm_add_pd(same[0][l], same[1][l]);
    re[l] = site_terms_detail::lowHalf(s) + site_terms_detail::highHalf(s);
  }
}

template <class S>
struct RealPartOf {
  typedef S type;
};
template <class R>
struct RealPartOf<std::complex<R>> {
  typedef R type;
};

// f(l, c, x) for lane l and real component c (real and imaginary parts
// counted apart, in the order of the scalar object) of value x, widened to
// double (exactly: integer fields hold 32-bit words); the components come in
// storage order.
template <class vobj, class F>
inline void siteComponents(const vobj& x, F f) {
  typedef typename vobj::vector_type V;
  typedef typename V::scalar_type S;
  typedef typename RealPartOf<S>::type R;
  static_assert(std::is_arithmetic<R>::value, "sums are of fields of numbers");
  constexpr int lanes = V::Nsimd(), parts = sizeof(S) / sizeof(R), per_word = lanes * parts;
  constexpr int reals = sizeof(vobj) / sizeof(R);
  const R* r = reinterpret_cast<const R*>(&x);
  for (int i = 0; i < reals; i++) {
    const int within = i % per_word;
    f(within / parts, i / per_word * parts + within % parts, double(r[i]));
  }
}

}  // namespace Norl
