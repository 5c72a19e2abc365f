// Norl_exact_sum.cc: the parts of ExactSum off the per-term path: long runs
// of terms, merging, carrying and the final rounding.
#include "lattice/Norl_exact_sum.h"

#include <algorithm>
#include <cmath>
#include <limits>

namespace Norl {

namespace {
// Runs shorter than this go term by term; longer ones use a second bank.
constexpr size_t kTwoBankRun = 64;

inline unsigned bitAt(const int64_t* limb, int k) {
  return unsigned(uint64_t(limb[k / ExactSum::kLimbBits]) >> (k % ExactSum::kLimbBits)) & 1u;
}

// The nonnegative integer M = sum_i limb[i] * 2^(32i), taken in units of
// 2^-1074, rounded to nearest with ties to even into the format of Real:
// `precision` significant bits, and subnormals down to 2^subnormal_unit
// units (0 for double; 925 for float, whose smallest subnormal is 2^-149).
// Limbs below the top lie in [0, 2^32); the top limb is nonnegative. The
// rounded value comes back as a double, exactly (it is one, or it is at
// least 2^1024 and infinity); Real(result) is then exact as well, or the
// infinity of Real.
template <class Real>
double roundMagnitude(const int64_t* limb) {
  constexpr int precision = std::numeric_limits<Real>::digits;
  constexpr int subnormal_unit = std::numeric_limits<Real>::min_exponent - precision + 1074;  // log2 of denorm_min, in units
  const int top_limb = ExactSum::kLimbs - 1;
  // The top limb weighs 2^2080 units; from 2^18 of it on, M >= 2^2098 units
  // = 2^1024, which is infinity. Below, every limb has 32 bits at most.
  if (limb[top_limb] >= (int64_t(1) << 18)) return std::numeric_limits<double>::infinity();
  int top = top_limb;
  while (top >= 0 && limb[top] == 0) top--;
  if (top < 0) return 0;
  const int msb = ExactSum::kLimbBits * top + 63 - __builtin_clzll(uint64_t(limb[top]));

  // Keep the bits from msb down to shift, at most `precision` of them; bit
  // shift-1 is the half, the bits below it are the sticky part.
  const int shift = std::max(msb - (precision - 1), subnormal_unit);
  uint64_t mantissa = 0;
  for (int k = msb; k >= shift; k--) mantissa = (mantissa << 1) | bitAt(limb, k);
  const int below = shift - 1;
  if (below >= 0) {
    const bool half = bitAt(limb, below);
    bool sticky = (uint64_t(limb[below / ExactSum::kLimbBits]) &
                   ((uint64_t(1) << (below % ExactSum::kLimbBits)) - 1)) != 0;
    for (int i = 0; i < below / ExactSum::kLimbBits; i++) sticky = sticky || limb[i] != 0;
    if (half && (sticky || (mantissa & 1))) mantissa++;
  }
  // mantissa <= 2^precision, so the product is exact unless it reaches
  // 2^1024, where it is infinity.
  return std::ldexp(double(mantissa), shift - 1074);
}
}  // namespace

void ExactSum::addRare(uint64_t bits) {
  const uint64_t fraction = bits & kFraction;
  if (((bits >> 52) & 0x7FF) == 0) {
    addMantissa(bits, fraction, 0);  // a subnormal (or zero) is its fraction in units
  } else if (fraction) {
    _word[kNaNs]++;
  } else if (bits >> 63) {
    _word[kNegativeInfinities]++;
  } else {
    _word[kPositiveInfinities]++;
  }
}

void ExactSum::addOutsideWindow(double x) {
  if (x == 0) return;  // adds nothing; the sign of zero does not count (a zero total is +0)
  if (_window_terms == 0 && std::isfinite(x)) {
    // Anchor at 20 binades below x: the window reaches 10 binades above it.
    const int g = std::ilogb(x) - 30;
    if (g >= -1012 && g <= 969) {
      _window_top = std::ldexp(1.0, g + 41);
      _window_bottom = std::ldexp(1.0, g + 10);
      _window_split = std::ldexp(1.5, g + 52);
      add(x);
      return;
    }
  }
  addToLimbs(x);
}

void ExactSum::flushWindow() {
  if (_window_terms == 0) return;
  addToLimbs(_window_high);
  addToLimbs(_window_low);
  clearWindow();
}

// Consecutive terms depend on each other through the window's sums; two
// accumulators, one for even and one for odd terms, let the adds proceed
// independently.
void ExactSum::add(const double* x, size_t n) {
  if (n < kTwoBankRun) {
    for (size_t i = 0; i < n; i++) add(x[i]);
    return;
  }
  ExactSum odd;
  size_t i = 0;
  for (; i + 1 < n; i += 2) {
    add(x[i]);
    odd.add(x[i + 1]);
  }
  if (i < n) add(x[i]);
  merge(odd);
}

void ExactSum::merge(const ExactSum& other) {
  if (_pending + other._pending + 1 <= kMaxPending) {
    for (int i = 0; i < kWords; i++) _word[i] += other._word[i];
    _pending += other._pending + 1;
  } else {
    ExactSum carried = other;
    carried.clearWindow();  // its window is added below
    carried.normalise();
    normalise();
    for (int i = 0; i < kWords; i++) _word[i] += carried._word[i];
    _pending = 1;
  }
  addToLimbs(other._window_high);
  addToLimbs(other._window_low);
}

void ExactSum::normalise() {
  flushWindow();
  carry();
}

void ExactSum::carry() {
  for (int i = 0; i < kLimbs - 1; i++) {
    const int64_t carry = _word[i] >> kLimbBits;  // floor division: the rest is in [0, 2^32)
    _word[i] &= 0xFFFFFFFF;
    _word[i + 1] += carry;
  }
  _pending = 0;
}

void ExactSum::packWords(const ExactSum* sums, size_t n, int64_t* words) {
  for (size_t i = 0; i < n; i++) {
    ExactSum s = sums[i];
    s.normalise();
    std::memcpy(words + i * kWords, s._word, sizeof(s._word));
  }
}

void ExactSum::unpackWords(const int64_t* words, size_t n, ExactSum* sums) {
  for (size_t i = 0; i < n; i++) {
    std::memcpy(sums[i]._word, words + i * kWords, sizeof(sums[i]._word));
    sums[i].clearWindow();
    sums[i].normalise();
  }
}

template <class Real>
Real ExactSum::round() const {
  const bool positive_infinity = _word[kPositiveInfinities] != 0;
  const bool negative_infinity = _word[kNegativeInfinities] != 0;
  if (_word[kNaNs] != 0 || (positive_infinity && negative_infinity))
    return std::numeric_limits<Real>::quiet_NaN();
  if (positive_infinity) return std::numeric_limits<Real>::infinity();
  if (negative_infinity) return -std::numeric_limits<Real>::infinity();

  ExactSum total = *this;
  total.normalise();
  // Normalised, the sign of the total is the sign of the top limb.
  const bool negative = total._word[kLimbs - 1] < 0;
  if (negative) {
    for (int i = 0; i < kLimbs; i++) total._word[i] = -total._word[i];
    total.normalise();
  }
  const Real magnitude = Real(roundMagnitude<Real>(total._word));
  return negative ? -magnitude : magnitude;
}

template double ExactSum::round<double>() const;
template float ExactSum::round<float>() const;

}  // namespace Norl
