// Norl_lattice_wide_sums.h: double-precision accumulators for sums of
// single-precision SIMD leaves.
//
// A sum over a whole field of single-precision numbers loses about one digit
// per factor of ten in the site count (a 32^4 squared norm is off by 1e-5
// relative), which would put a floor under a solver's residual. Every leaf
// value is therefore widened to double as it is added: the products
// themselves are taken in the field's precision, the sums in double.
//
//   WideSum<v>::type   the accumulator of leaves v: vComplexFSum for
//                      vComplexF (two double (re, im) pairs, lane by lane),
//                      vRealFSum for vRealF (four doubles); a
//                      double-precision leaf is its own accumulator
//   acc + leaf         widens and adds, lane by lane
//   sumLanes(acc)      the lanes folded in lane order, in double
#pragma once

#include <immintrin.h>

#include "Norl_simd.h"

namespace Norl {

// The two lanes (re, im) of a vComplexF, each as a pair of doubles.
struct alignas(16) vComplexFSum {
  __m128d lane[2];
};
// The four lanes of a vRealF: lanes 0, 1 and lanes 2, 3 as pairs of doubles.
struct alignas(16) vRealFSum {
  __m128d pair[2];
};

inline vComplexFSum operator+(const vComplexFSum& a, const vComplexF& b) {
  return {{_mm_add_pd(a.lane[0], _mm_cvtps_pd(b.v)), _mm_add_pd(a.lane[1], _mm_cvtps_pd(_mm_movehl_ps(b.v, b.v)))}};
}
inline vComplexFSum operator+(const vComplexFSum& a, const vComplexFSum& b) {
  return {{_mm_add_pd(a.lane[0], b.lane[0]), _mm_add_pd(a.lane[1], b.lane[1])}};
}
inline vRealFSum operator+(const vRealFSum& a, const vRealF& b) {
  return {{_mm_add_pd(a.pair[0], _mm_cvtps_pd(b.v)), _mm_add_pd(a.pair[1], _mm_cvtps_pd(_mm_movehl_ps(b.v, b.v)))}};
}
inline vRealFSum operator+(const vRealFSum& a, const vRealFSum& b) {
  return {{_mm_add_pd(a.pair[0], b.pair[0]), _mm_add_pd(a.pair[1], b.pair[1])}};
}

inline void zeroit(vComplexFSum& a) { a.lane[0] = a.lane[1] = _mm_setzero_pd(); }
inline void zeroit(vRealFSum& a) { a.pair[0] = a.pair[1] = _mm_setzero_pd(); }

// lane 0 + lane 1
inline ComplexD sumLanes(const vComplexFSum& a) {
  alignas(16) double w[2];
  _mm_store_pd(w, _mm_add_pd(a.lane[0], a.lane[1]));
  return ComplexD(w[0], w[1]);
}
// 0 + x0 + x1 + x2 + x3, in this order
inline RealD sumLanes(const vRealFSum& a) {
  alignas(16) double w[4];
  _mm_store_pd(w, a.pair[0]);
  _mm_store_pd(w + 2, a.pair[1]);
  double sum = 0.0;
  for (int i = 0; i < 4; i++) sum = sum + w[i];
  return sum;
}

template <class v>
struct WideSum {
  typedef v type;
};
template <> struct WideSum<vComplexF> { typedef vComplexFSum type; };
template <> struct WideSum<vRealF> { typedef vRealFSum type; };

}  // namespace Norl
