// Norl_simd.h: the five SIMD leaf types, one SSE register each.
//
//   type       lanes  register words, lowest address first
//   vRealF     4      x0   x1   x2   x3
//   vRealD     2      x0        x1
//   vComplexF  2      re0  im0  re1  im1
//   vComplexD  1      re0       im0
//   vInteger   4      i0   i1   i2   i3        (unsigned 32-bit)
//
// Lane i is the i-th scalar in memory; no other lane numbering exists.
// Gpermute sees any register as four 32-bit words w0..w3:
//   type 0: w2 w3 w0 w1  (exchange 64-bit halves; vComplexF lanes 0<->1)
//   type 1: w1 w0 w3 w2  (exchange neighbouring words; vRealF 0<->1, 2<->3)
// The arithmetic is a short fixed instruction sequence per operation, the
// same whatever the values; Gpermute chooses its shuffle by its type
// argument. No fused multiply-add is used: results agree bit for bit with
// scalar arithmetic.
#pragma once

#include <immintrin.h>

#include <complex>
#include <cstdint>
#include <cstring>
#include <type_traits>

#include "Norl_assert.h"
#include "Norl_inline.h"
#include "Norl_type_name.h"

namespace Norl {

namespace simd_detail {
// The header as its includer reached it: "./" from library sources, "../lib/" from programs.
constexpr AssertSite kPermuteType{"0", NORL_HEADER_SOURCE("Norl_simd"), 231,
                                  "void Norl::Gpermute(vsimd &, const vsimd &, int)"};
}  // namespace simd_detail

typedef std::complex<float> ComplexF;
typedef std::complex<double> ComplexD;
typedef float RealF;
typedef double RealD;
typedef uint32_t Integer;

struct alignas(16) vRealF {
  __m128 v;
  typedef RealF scalar_type;
  typedef vRealF vector_type;
  typedef RealF scalar_object;
  static constexpr int Nsimd() { return 4; }
};
struct alignas(16) vRealD {
  __m128d v;
  typedef RealD scalar_type;
  typedef vRealD vector_type;
  typedef RealD scalar_object;
  static constexpr int Nsimd() { return 2; }
};
struct alignas(16) vComplexF {
  __m128 v;
  typedef ComplexF scalar_type;
  typedef vComplexF vector_type;
  typedef ComplexF scalar_object;
  static constexpr int Nsimd() { return 2; }
};
struct alignas(16) vComplexD {
  __m128d v;
  typedef ComplexD scalar_type;
  typedef vComplexD vector_type;
  typedef ComplexD scalar_object;
  static constexpr int Nsimd() { return 1; }
};
struct alignas(16) vInteger {
  __m128i v;
  typedef Integer scalar_type;
  typedef vInteger vector_type;
  typedef Integer scalar_object;
  static constexpr int Nsimd() { return 4; }
};

static_assert(sizeof(vRealF) == 16 && sizeof(vRealD) == 16 && sizeof(vComplexF) == 16 &&
                  sizeof(vComplexD) == 16 && sizeof(vInteger) == 16,
              "a SIMD type is exactly one register");

NORL_TYPE_NAME(vRealF, "Norl::vRealF");
NORL_TYPE_NAME(vRealD, "Norl::vRealD");
NORL_TYPE_NAME(vComplexF, "Norl::vComplexF");
NORL_TYPE_NAME(vComplexD, "Norl::vComplexD");
NORL_TYPE_NAME(vInteger, "Norl::vInteger");

template <class T>
struct isSimd : std::false_type {};
template <> struct isSimd<vRealF> : std::true_type {};
template <> struct isSimd<vRealD> : std::true_type {};
template <> struct isSimd<vComplexF> : std::true_type {};
template <> struct isSimd<vComplexD> : std::true_type {};
template <> struct isSimd<vInteger> : std::true_type {};

////////////////////////////////////////////////////////////////////////////////
// add, sub: lane-wise (vInteger wraps)
NORL_INLINE vRealF operator+(const vRealF& a, const vRealF& b) { return {_mm_add_ps(a.v, b.v)}; }
NORL_INLINE vRealD operator+(const vRealD& a, const vRealD& b) { return {_mm_add_pd(a.v, b.v)}; }
NORL_INLINE vComplexF operator+(const vComplexF& a, const vComplexF& b) { return {_mm_add_ps(a.v, b.v)}; }
NORL_INLINE vComplexD operator+(const vComplexD& a, const vComplexD& b) { return {_mm_add_pd(a.v, b.v)}; }
NORL_INLINE vInteger operator+(const vInteger& a, const vInteger& b) { return {_mm_add_epi32(a.v, b.v)}; }

NORL_INLINE vRealF operator-(const vRealF& a, const vRealF& b) { return {_mm_sub_ps(a.v, b.v)}; }
NORL_INLINE vRealD operator-(const vRealD& a, const vRealD& b) { return {_mm_sub_pd(a.v, b.v)}; }
NORL_INLINE vComplexF operator-(const vComplexF& a, const vComplexF& b) { return {_mm_sub_ps(a.v, b.v)}; }
NORL_INLINE vComplexD operator-(const vComplexD& a, const vComplexD& b) { return {_mm_sub_pd(a.v, b.v)}; }
NORL_INLINE vInteger operator-(const vInteger& a, const vInteger& b) { return {_mm_sub_epi32(a.v, b.v)}; }

// neg: 0 - a (not a sign flip, so -(+0) is +0)
NORL_INLINE vRealF operator-(const vRealF& a) { return {_mm_sub_ps(_mm_setzero_ps(), a.v)}; }
NORL_INLINE vRealD operator-(const vRealD& a) { return {_mm_sub_pd(_mm_setzero_pd(), a.v)}; }
NORL_INLINE vComplexF operator-(const vComplexF& a) { return {_mm_sub_ps(_mm_setzero_ps(), a.v)}; }
NORL_INLINE vComplexD operator-(const vComplexD& a) { return {_mm_sub_pd(_mm_setzero_pd(), a.v)}; }

////////////////////////////////////////////////////////////////////////////////
// mul: real lanes multiply; integers keep the low 32 bits
NORL_INLINE vRealF operator*(const vRealF& a, const vRealF& b) { return {_mm_mul_ps(a.v, b.v)}; }
NORL_INLINE vRealD operator*(const vRealD& a, const vRealD& b) { return {_mm_mul_pd(a.v, b.v)}; }
NORL_INLINE vInteger operator*(const vInteger& a, const vInteger& b) { return {_mm_mullo_epi32(a.v, b.v)}; }

////////////////////////////////////////////////////////////////////////////////
// The words of complex lanes, for the complex product below and for kernels
// that take it apart (the Wilson operator and the clover blocks sum
// real-part and imaginary-part products separately and combine them once),
// for both complex types (subTimesI for vComplexF only):
//   swapReIm(a)       (re, im) -> (im, re)        shuffle 0xB1
//   dupRe(a)          (re, im) -> (re, re)        shuffle 0xA0
//   dupIm(a)          (re, im) -> (im, im)        shuffle 0xF5
//   mulWords(a, b)    word by word, (r, r) * (x, y) = (r x, r y) for a
//                     duplicated part r
//   addTimesI(a, b)   a + i b = addsub(a, swapReIm(b))
//   subTimesI(a, b)   a - i b = a + (im b, -re b)
NORL_INLINE vComplexF swapReIm(const vComplexF& a) { return {_mm_shuffle_ps(a.v, a.v, 0xB1)}; }
NORL_INLINE vComplexF dupRe(const vComplexF& a) { return {_mm_shuffle_ps(a.v, a.v, 0xA0)}; }
NORL_INLINE vComplexF dupIm(const vComplexF& a) { return {_mm_shuffle_ps(a.v, a.v, 0xF5)}; }
NORL_INLINE vComplexF mulWords(const vComplexF& a, const vComplexF& b) { return {_mm_mul_ps(a.v, b.v)}; }
NORL_INLINE vComplexF addTimesI(const vComplexF& a, const vComplexF& b) { return {_mm_addsub_ps(a.v, swapReIm(b).v)}; }
NORL_INLINE vComplexF subTimesI(const vComplexF& a, const vComplexF& b) {
  const __m128 imaginary_signs = _mm_castsi128_ps(_mm_setr_epi32(0, (int)0x80000000, 0, (int)0x80000000));
  return {_mm_add_ps(a.v, _mm_xor_ps(swapReIm(b).v, imaginary_signs))};
}
NORL_INLINE vComplexD swapReIm(const vComplexD& a) { return {_mm_shuffle_pd(a.v, a.v, 0x1)}; }
NORL_INLINE vComplexD dupRe(const vComplexD& a) { return {_mm_shuffle_pd(a.v, a.v, 0x0)}; }
NORL_INLINE vComplexD dupIm(const vComplexD& a) { return {_mm_shuffle_pd(a.v, a.v, 0x3)}; }
NORL_INLINE vComplexD mulWords(const vComplexD& a, const vComplexD& b) { return {_mm_mul_pd(a.v, b.v)}; }
NORL_INLINE vComplexD addTimesI(const vComplexD& a, const vComplexD& b) { return {_mm_addsub_pd(a.v, swapReIm(b).v)}; }

// complex mul, per lane (ar,ai)*(br,bi): the real-part products
// (ar br, ar bi) plus i times the imaginary-part products (ai br, ai bi),
//   addTimesI = (ar br - ai bi, ar bi + ai br)
NORL_INLINE vComplexF operator*(const vComplexF& a, const vComplexF& b) {
  return addTimesI(mulWords(dupRe(a), b), mulWords(dupIm(a), b));
}
NORL_INLINE vComplexD operator*(const vComplexD& a, const vComplexD& b) {
  return addTimesI(mulWords(dupRe(a), b), mulWords(dupIm(a), b));
}

template <class v, std::enable_if_t<isSimd<v>::value, int> = 0>
NORL_INLINE v& operator+=(v& a, const v& b) { return a = a + b; }
template <class v, std::enable_if_t<isSimd<v>::value, int> = 0>
NORL_INLINE v& operator-=(v& a, const v& b) { return a = a - b; }
template <class v, std::enable_if_t<isSimd<v>::value, int> = 0>
NORL_INLINE v& operator*=(v& a, const v& b) { return a = a * b; }

////////////////////////////////////////////////////////////////////////////////
// conj: addsub from zero gives (-re, im); then flip all sign bits: (re, -im)
NORL_INLINE vComplexF conj(const vComplexF& a) {
  __m128 t = _mm_addsub_ps(_mm_setzero_ps(), a.v);
  return {_mm_xor_ps(t, _mm_castsi128_ps(_mm_set1_epi32(0x80000000)))};
}
// conj (double): swap halves, addsub from zero, swap back
NORL_INLINE vComplexD conj(const vComplexD& a) {
  __m128d t = _mm_addsub_pd(_mm_setzero_pd(), _mm_shuffle_pd(a.v, a.v, 0x1));
  return {_mm_shuffle_pd(t, t, 0x1)};
}
NORL_INLINE vRealF adj(const vRealF& a) { return a; }
NORL_INLINE vRealD adj(const vRealD& a) { return a; }
NORL_INLINE vComplexF adj(const vComplexF& a) { return conj(a); }
NORL_INLINE vComplexD adj(const vComplexD& a) { return conj(a); }

// timesI: 0 + i a, swap then addsub from zero: (-im, re)
NORL_INLINE vComplexF timesI(const vComplexF& a) { return addTimesI(vComplexF{_mm_setzero_ps()}, a); }
NORL_INLINE vComplexD timesI(const vComplexD& a) {
  return {_mm_addsub_pd(_mm_setzero_pd(), _mm_shuffle_pd(a.v, a.v, 0x1))};
}
// timesMinusI: addsub from zero gives (-re, im), then swap: (im, -re)
NORL_INLINE vComplexF timesMinusI(const vComplexF& a) { return swapReIm(vComplexF{_mm_addsub_ps(_mm_setzero_ps(), a.v)}); }
NORL_INLINE vComplexD timesMinusI(const vComplexD& a) {
  __m128d t = _mm_addsub_pd(_mm_setzero_pd(), a.v);
  return {_mm_shuffle_pd(t, t, 0x1)};
}

// innerProduct: conj(a)*b for complex lanes, a*b for real lanes
NORL_INLINE vRealF innerProduct(const vRealF& a, const vRealF& b) { return a * b; }
NORL_INLINE vRealD innerProduct(const vRealD& a, const vRealD& b) { return a * b; }
NORL_INLINE vComplexF innerProduct(const vComplexF& a, const vComplexF& b) { return conj(a) * b; }
NORL_INLINE vComplexD innerProduct(const vComplexD& a, const vComplexD& b) { return conj(a) * b; }

////////////////////////////////////////////////////////////////////////////////
// sumLanes
NORL_INLINE ComplexF sumLanes(const vComplexF& a) {  // a + a with 64-bit halves exchanged
  alignas(16) float w[4];
  _mm_store_ps(w, _mm_add_ps(a.v, _mm_shuffle_ps(a.v, a.v, 0x4E)));
  return ComplexF(w[0], w[1]);
}
NORL_INLINE RealF sumLanes(const vRealF& a) {  // 0 + x0 + x1 + x2 + x3, in this order
  alignas(16) float w[4];
  _mm_store_ps(w, a.v);
  float sum = 0.0f;
  NORL_UNROLL for (int i = 0; i < 4; i++) sum = sum + w[i];
  return sum;
}
NORL_INLINE RealD sumLanes(const vRealD& a) {
  alignas(16) double w[2];
  _mm_store_pd(w, a.v);
  return w[0] + w[1];
}
NORL_INLINE ComplexD sumLanes(const vComplexD& a) {
  alignas(16) double w[2];
  _mm_store_pd(w, a.v);
  return ComplexD(w[0], w[1]);
}

////////////////////////////////////////////////////////////////////////////////
// splat: every lane the same scalar
NORL_INLINE void splat(vRealF& a, RealF s) { a.v = _mm_set1_ps(s); }
NORL_INLINE void splat(vRealD& a, RealD s) { a.v = _mm_set1_pd(s); }
NORL_INLINE void splat(vComplexF& a, ComplexF s) { a.v = _mm_setr_ps(s.real(), s.imag(), s.real(), s.imag()); }
NORL_INLINE void splat(vComplexD& a, ComplexD s) { a.v = _mm_setr_pd(s.real(), s.imag()); }
NORL_INLINE void splat(vInteger& a, Integer s) { a.v = _mm_set1_epi32((int)s); }

// scalar * vector: the scalar acts on every lane
NORL_INLINE vRealF operator*(RealF s, const vRealF& a) { vRealF t; splat(t, s); return t * a; }
NORL_INLINE vComplexF operator*(ComplexF s, const vComplexF& a) { vComplexF t; splat(t, s); return t * a; }

NORL_INLINE void vzero(vRealF& a) { a.v = _mm_setzero_ps(); }
NORL_INLINE void vzero(vRealD& a) { a.v = _mm_setzero_pd(); }
NORL_INLINE void vzero(vComplexF& a) { a.v = _mm_setzero_ps(); }
NORL_INLINE void vzero(vComplexD& a) { a.v = _mm_setzero_pd(); }
NORL_INLINE void vzero(vInteger& a) { a.v = _mm_setzero_si128(); }

////////////////////////////////////////////////////////////////////////////////
// Gpermute: lane permutation of any SIMD type, see the word map above
template <class vsimd>
NORL_INLINE void Gpermute(vsimd& y, const vsimd& b, int type) {
  __m128 w;
  std::memcpy(&w, &b, 16);
  if (type == 0) {
    w = _mm_shuffle_ps(w, w, 0x4E);
  } else if (type == 1) {
    w = _mm_shuffle_ps(w, w, 0xB1);
  } else {
    assertFail(simd_detail::kPermuteType, "[vsimd = " + typeName<vsimd>() + "]");
  }
  std::memcpy(&y, &w, 16);
}

// streamStore: non-temporal 16-byte store to an aligned address
NORL_INLINE void streamStore(vRealF* address, const vRealF& a) { _mm_stream_ps((float*)address, a.v); }
NORL_INLINE void streamStore(vComplexF* address, const vComplexF& a) { _mm_stream_ps((float*)address, a.v); }

// Every word of any object made of SIMD leaves, streamed: the one write point
// of expression assignment.
template <class vobj>
NORL_INLINE void streamStoreObject(vobj* address, const vobj& value) {
  static_assert(sizeof(vobj) % 16 == 0, "objects of SIMD leaves are whole registers");
  const __m128* from = reinterpret_cast<const __m128*>(&value);
  float* to = reinterpret_cast<float*>(address);
  NORL_UNROLL for (unsigned w = 0; w < sizeof(vobj) / 16; w++) _mm_stream_ps(to + 4 * w, from[w]);
}

}  // namespace Norl
