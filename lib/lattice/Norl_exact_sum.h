// Norl_exact_sum.h: ExactSum and ExactComplexSum, sums of doubles that are
// exact until one final rounding, so that their result does not depend on the
// order of the terms or on how the terms were split into partial sums.
//
//   ExactSum s;             zero
//   s.add(x);               adds one double exactly
//   s.add(x, n);            adds n doubles exactly
//   s.merge(t);             adds another accumulator exactly
//   s.round();              the exact total rounded once to the nearest double
//   s.round<float>();       the same, rounded once to the nearest float
//   s.normalise();          propagates the pending carries (see below)
//   s.words(), kWords       the accumulator as a plain array of int64 words
//   packWords, unpackWords  the words of n accumulators back to back, and back
//
// Any order of adds and merges over the same terms gives the same normalised
// words and the same rounded bits. Per-thread, per-lane and per-rank partials
// can therefore be combined in any order.
//
// Representation. Every finite double is an integer multiple of 2^-1074 (the
// smallest subnormal). The accumulator holds the exact total as that integer,
// in radix 2^32: limb i (word i, i < kLimbs) carries the weight 2^(32i - 1074).
// The 66 limbs span 2112 bits; the largest double needs 2098, so the top limb
// has room for the carries of very long sums. A double with biased exponent e
// and mantissa m (implicit bit included; e = 0 for subnormals, read as e = 1)
// is m * 2^p with p = max(e, 1) - 1 in those units: it is split into the limb
// pair (p / 32, p / 32 + 1) by a shift of p mod 32, with its sign applied to
// both parts. An add is thus a few integer operations and two int64 adds; no
// carry is propagated.
//
// Headroom. Normalised, limbs 0..kLimbs-2 lie in [0, 2^32) and the top limb
// holds the signed rest, so the value is  sum_i word[i] * 2^(32i - 1074).
// One add changes a limb by less than 2^52, so up to kMaxPending = 2047 adds
// keep every limb below 2^63 in magnitude; the accumulator counts its adds and
// normalises itself before that bound is reached. A normalised accumulator is
// worth one add in that count, so merge() adds the limbs without carrying.
// The top limb (weight 2^1006) takes only carries; the total must stay below
// 2^1069 in magnitude, about 2^45 terms of the largest double, for it to hold.
//
// The window. Terms of like magnitude, as a reduction's site terms are, take
// a cheaper exact path first: two doubles, high and low, sum them exactly on
// a grid set by the anchor g, an exponent chosen from the first term that
// finds the window empty. A term x with 2^(g+10) <= |x| < 2^(g+41) (the
// window: 31 binades) is split as high(x) = (x + 1.5 * 2^(g+52)) - 1.5 *
// 2^(g+52), a multiple of 2^g, and low(x) = x - high(x); both operations are
// exact, and so is the subtraction: |low(x)| < 2^g and low(x) is a multiple
// of ulp(x) >= 2^(g-42), so it has at most 42 significant bits. After at
// most kWindowRun = 2^11 terms, the high sum is a multiple of 2^g of at most
// 2^(g+52) and the low sum a multiple of 2^(g-42) below 2^(g+11): both are
// integers of at most 53 bits in those units, so every partial sum is a
// double and no add rounds (in any rounding mode). The two sums then go into
// the limbs as two ordinary terms. Terms outside the window (zeros, which add
// nothing, tiny, huge, subnormal, infinite or NaN ones) go to the limbs
// directly; when the window is empty, such a term first moves the anchor to
// itself. Anchors are kept where 2^(g+53) is finite and 2^(g+10) is normal.
// Whatever the anchors, every term reaches the exact total, so the order
// independence above holds. normalise() moves the window into the limbs;
// words() shows the window's terms after normalise() only.
//
// Sums across processes. The words are integers that add as integers: after
// normalise() on every rank, a plain int64 sum of the kWords words of up to
// 2^30 ranks (MPI_SUM over MPI_INT64_T, or MPI_LONG) is the exact sum of the
// accumulators; call normalise() on the result, then round(). packWords()
// lays the normalised words of many accumulators back to back for one such
// integer reduction; unpackWords() takes the summed array back and
// normalises. merge() is the same combination within a process.
//
// Infinities and NaNs are not lost: the three words after the limbs count the
// +inf, -inf and NaN terms (integers too, so they sum across ranks), and the
// finite limbs stay untouched by them. round() gives NaN when a NaN was added
// or both infinities were, else the infinity that was added, else the rounded
// finite total, as adding the terms in extended-real arithmetic would. NaN
// payloads are not kept (which payload plain addition propagates depends on
// the order); the result is the default quiet NaN.
//
// Rounding is to nearest, ties to even, once, to double or to float: totals
// of magnitude 2^1024 - 2^970 (float: 2^128 - 2^103) or more become
// infinities, small totals come out subnormal exactly as a single IEEE
// operation would give them. An exact total of zero rounds to +0, also when
// every term was -0.
#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "Norl_simd.h"

namespace Norl {

class ExactSum {
 public:
  static constexpr int kLimbBits = 32;
  static constexpr int kLimbs = 66;
  static constexpr int kPositiveInfinities = kLimbs;  // word index of the +inf count
  static constexpr int kNegativeInfinities = kLimbs + 1;
  static constexpr int kNaNs = kLimbs + 2;
  static constexpr int kWords = kLimbs + 3;
  static constexpr int kMaxPending = 2047;
  static constexpr int kWindowRun = 2048;

  ExactSum() { clear(); }

  void clear() {
    std::memset(_word, 0, sizeof(_word));
    _pending = 0;
    clearWindow();
    _window_top = _window_bottom = _window_split = 0;  // no anchor: every term misses
  }

  inline void add(double x) {
    const double magnitude = std::fabs(x);
    if (__builtin_expect(magnitude < _window_top && magnitude >= _window_bottom, 1)) {
      const double high = (x + _window_split) - _window_split;
      _window_high += high;
      _window_low += x - high;
      if (__builtin_expect(++_window_terms == kWindowRun, 0)) flushWindow();
      return;
    }
    addOutsideWindow(x);
  }

  // Adds x[0..n): the same total as n calls of add(x[i]).
  void add(const double* x, size_t n);

  void merge(const ExactSum& other);

  // The exact total rounded to the nearest Real, double or float (ties to
  // even).
  template <class Real = double>
  Real round() const;

  // Carries every limb into the next, leaving limbs 0..kLimbs-2 in [0, 2^32).
  // It accepts any word values whose carries fit in int64, such as the plain
  // integer sum of normalised accumulators.
  void normalise();

  int64_t* words() { return _word; }
  const int64_t* words() const { return _word; }

  // words[0 .. n * kWords) := the normalised words of sums[0..n), in order.
  static void packWords(const ExactSum* sums, size_t n, int64_t* words);
  // sums[0..n) := the accumulators whose words (such as an integer sum of
  // packed arrays) are in words[0 .. n * kWords), normalised.
  static void unpackWords(const int64_t* words, size_t n, ExactSum* sums);

 private:
  // The add without the headroom count; the caller keeps the count. Zeros,
  // subnormals, infinities and NaNs (biased exponent 0 or 2047) take the
  // rare path.
  inline void addUnchecked(double x) {
    uint64_t bits;
    std::memcpy(&bits, &x, sizeof(bits));
    const uint64_t e = (bits >> 52) & 0x7FF;
    if (__builtin_expect(e - 1 >= 0x7FE, 0)) {
      addRare(bits);
      return;
    }
    addMantissa(bits, (bits & kFraction) | (kFraction + 1), unsigned(e - 1));
  }

  // Adds m * 2^p units with the sign of bits: the signed mantissa shifted by
  // p mod 32 is split into its low 32 bits, in [0, 2^32), and the rest,
  // a signed value of at most 2^52 in magnitude.
  inline void addMantissa(uint64_t bits, uint64_t m, unsigned p) {
    const int64_t sign = -int64_t(bits >> 63);  // 0 or -1
    const int64_t signed_m = (int64_t(m) ^ sign) - sign;
    const unsigned shift = p % kLimbBits;
    int64_t* low = _word + p / kLimbBits;
    int64_t* high = low + 1;
    // Hides that the two limbs are neighbours: fused into one 16-byte access,
    // the adds would defeat store forwarding whenever the next term's pair
    // starts one limb further.
    asm("" : "+r"(high));
    *low += int64_t((uint64_t(signed_m) << shift) & 0xFFFFFFFFu);
    *high += signed_m >> (kLimbBits - shift);  // floor division by 2^(32 - shift)
  }

  void addRare(uint64_t bits);

  // The add into the limbs, with the headroom count.
  inline void addToLimbs(double x) {
    if (_pending >= kMaxPending) carry();
    addUnchecked(x);
    _pending++;
  }
  // normalise() without emptying the window.
  void carry();
  void addOutsideWindow(double x);
  // Moves the window's two sums into the limbs and empties it (the anchor
  // stays).
  void flushWindow();
  void clearWindow() {
    _window_high = _window_low = 0;
    _window_terms = 0;
  }

  static constexpr uint64_t kFraction = (uint64_t(1) << 52) - 1;

  int64_t _word[kWords];
  int _pending;  // adds (or merged accumulators) since the last normalisation

  double _window_high, _window_low;  // the window's exact sums
  double _window_top, _window_bottom;  // 2^(g+41) and 2^(g+10)
  double _window_split;                // 1.5 * 2^(g+52)
  int _window_terms;                   // terms in the window since it was last emptied
};

// The real and imaginary parts of a complex sum, each exact.
class ExactComplexSum {
 public:
  ExactSum re, im;

  void clear() {
    re.clear();
    im.clear();
  }
  inline void add(double real, double imag) {
    re.add(real);
    im.add(imag);
  }
  inline void add(const ComplexD& z) { add(z.real(), z.imag()); }
  void merge(const ExactComplexSum& other) {
    re.merge(other.re);
    im.merge(other.im);
  }
  void normalise() {
    re.normalise();
    im.normalise();
  }
  ComplexD round() const { return ComplexD(re.round(), im.round()); }
};

}  // namespace Norl
