// ExactSum: exact totals rounded once, the same bits for every order of the
// terms and every split into merged partial sums.
//
// The reference is an independent sign-magnitude big integer in units of
// 2^-1074; a rounded total is accepted when it is the nearest double to the
// exact total (ties to the even mantissa, overflow past the midpoint between
// the largest double and 2^1024 to infinity), checked against both of its
// neighbours. Two-term sums are also checked against the hardware addition,
// which is correctly rounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstring>
#include <functional>
#include <limits>
#include <random>
#include <string>
#include <vector>

#include "lattice/Norl_exact_sum.h"

using Norl::ExactComplexSum;
using Norl::ExactSum;

namespace {

uint64_t bitsOf(double x) {
  uint64_t b;
  std::memcpy(&b, &x, sizeof(b));
  return b;
}

// An integer multiple of 2^-1074, sign and magnitude (32-bit digits, least
// significant first, no leading zero digits).
struct Exact {
  bool negative = false;
  std::vector<uint32_t> digits;

  bool isZero() const { return digits.empty(); }

  static Exact ofDouble(double x) {
    const uint64_t b = bitsOf(x);
    const int e = int((b >> 52) & 0x7FF);
    uint64_t m = b & ((uint64_t(1) << 52) - 1);
    if (e != 0) m |= uint64_t(1) << 52;
    const int p = e == 0 ? 0 : e - 1;
    Exact r;
    r.negative = (b >> 63) != 0;
    r.digits.assign((p + 53) / 32 + 1, 0);
    for (int j = 0; j < 53; j++)
      if ((m >> j) & 1) r.digits[(p + j) / 32] |= uint32_t(1) << ((p + j) % 32);
    r.trim();
    if (r.isZero()) r.negative = false;
    return r;
  }
  static Exact powerOfTwo(int k) {  // 2^k units
    Exact r;
    r.digits.assign(k / 32 + 1, 0);
    r.digits[k / 32] = uint32_t(1) << (k % 32);
    return r;
  }

  void trim() {
    while (!digits.empty() && digits.back() == 0) digits.pop_back();
  }
  static int compareMagnitude(const Exact& a, const Exact& b) {
    if (a.digits.size() != b.digits.size()) return a.digits.size() < b.digits.size() ? -1 : 1;
    for (size_t i = a.digits.size(); i-- > 0;)
      if (a.digits[i] != b.digits[i]) return a.digits[i] < b.digits[i] ? -1 : 1;
    return 0;
  }
  static std::vector<uint32_t> addMagnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> r(std::max(a.size(), b.size()) + 1, 0);
    uint64_t carry = 0;
    for (size_t i = 0; i < r.size(); i++) {
      const uint64_t s = carry + (i < a.size() ? a[i] : 0) + (i < b.size() ? b[i] : 0);
      r[i] = uint32_t(s);
      carry = s >> 32;
    }
    return r;
  }
  // a - b for |a| >= |b|
  static std::vector<uint32_t> subtractMagnitudes(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    std::vector<uint32_t> r(a.size(), 0);
    int64_t borrow = 0;
    for (size_t i = 0; i < a.size(); i++) {
      int64_t d = int64_t(a[i]) - (i < b.size() ? b[i] : 0) - borrow;
      borrow = d < 0;
      if (d < 0) d += int64_t(1) << 32;
      r[i] = uint32_t(d);
    }
    return r;
  }
  friend Exact operator+(const Exact& a, const Exact& b) {
    Exact r;
    if (a.negative == b.negative) {
      r.digits = addMagnitudes(a.digits, b.digits);
      r.negative = a.negative;
    } else if (compareMagnitude(a, b) >= 0) {
      r.digits = subtractMagnitudes(a.digits, b.digits);
      r.negative = a.negative;
    } else {
      r.digits = subtractMagnitudes(b.digits, a.digits);
      r.negative = b.negative;
    }
    r.trim();
    if (r.isZero()) r.negative = false;
    return r;
  }
  friend Exact operator-(const Exact& a, const Exact& b) {
    Exact nb = b;
    if (!nb.isZero()) nb.negative = !nb.negative;
    return a + nb;
  }
};

Exact exactTotal(const std::vector<double>& x) {
  Exact total;
  for (double v : x) total = total + Exact::ofDouble(v);
  return total;
}

// Whether r is the double nearest to the exact total, ties to even.
::testing::AssertionResult isNearest(const Exact& total, double r) {
  if (std::isnan(r)) return ::testing::AssertionFailure() << "NaN for a finite total";
  // 2^1024 (2^2098 units) as the neighbour beyond the largest double; its
  // mantissa counts as even. The midpoint below it is where infinity starts.
  auto infinity_neighbour = [](bool negative) {
    Exact v = Exact::powerOfTwo(2098);
    v.negative = negative;
    return v;
  };
  if (std::isinf(r)) {
    Exact midpoint = Exact::powerOfTwo(2098) - Exact::powerOfTwo(2044);
    if (total.negative != std::signbit(r) || Exact::compareMagnitude(total, midpoint) < 0)
      return ::testing::AssertionFailure() << "infinity for a total below the overflow midpoint";
    return ::testing::AssertionSuccess();
  }
  if (total.isZero()) {
    if (bitsOf(r) != 0) return ::testing::AssertionFailure() << "zero total gave " << r;
    return ::testing::AssertionSuccess();
  }
  const Exact distance = total - Exact::ofDouble(r);
  const bool even = (bitsOf(r) & 1) == 0;
  for (double toward : {std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity()}) {
    const double n = std::nextafter(r, toward);
    const Exact neighbour = std::isinf(n) ? infinity_neighbour(n < 0) : Exact::ofDouble(n);
    const int c = Exact::compareMagnitude(total - neighbour, distance);
    if (c < 0 || (c == 0 && !even))
      return ::testing::AssertionFailure() << std::hexfloat << r << " is not nearest; " << n << " is nearer or even";
  }
  return ::testing::AssertionSuccess();
}

std::vector<int64_t> normalisedWords(ExactSum s) {
  s.normalise();
  return std::vector<int64_t>(s.words(), s.words() + ExactSum::kWords);
}

ExactSum sumOf(const std::vector<double>& x) {
  ExactSum s;
  for (double v : x) s.add(v);
  return s;
}

// Sums x in shuffled orders and in random splits into partial accumulators
// (filled term by term or as runs) merged along random trees, and as a rank
// sum (normalised partials whose words are added as plain integers); each
// must give the words and bits of the ordered sum.
void expectOrderIndependent(const std::vector<double>& x, std::mt19937_64& gen) {
  const ExactSum ordered = sumOf(x);
  const std::vector<int64_t> words = normalisedWords(ordered);
  const uint64_t bits = bitsOf(ordered.round());

  ExactSum run;
  run.add(x.data(), x.size());
  EXPECT_EQ(normalisedWords(run), words) << "one run";

  std::vector<double> shuffled = x;
  for (int trial = 0; trial < 3; trial++) {
    std::shuffle(shuffled.begin(), shuffled.end(), gen);
    ExactSum s = sumOf(shuffled);
    EXPECT_EQ(normalisedWords(s), words) << "shuffle " << trial;
    EXPECT_EQ(bitsOf(s.round()), bits) << "shuffle " << trial;
  }

  for (int parts : {2, 3, 7, 16, 100}) {
    std::vector<std::vector<double>> split(parts);
    for (double v : x) split[gen() % parts].push_back(v);
    std::vector<ExactSum> partial(parts);
    for (int k = 0; k < parts; k++) {
      if (k % 2)
        partial[k].add(split[k].data(), split[k].size());
      else
        partial[k] = sumOf(split[k]);
    }

    ExactSum rank_sum;
    for (int k = 0; k < parts; k++) {
      ExactSum p = partial[k];
      p.normalise();
      for (int w = 0; w < ExactSum::kWords; w++) rank_sum.words()[w] += p.words()[w];
    }
    rank_sum.normalise();
    EXPECT_EQ(normalisedWords(rank_sum), words) << "integer sum of " << parts << " words";

    while (partial.size() > 1) {
      const size_t a = gen() % partial.size();
      size_t b = gen() % (partial.size() - 1);
      if (b >= a) b++;
      partial[a].merge(partial[b]);
      partial.erase(partial.begin() + b);
    }
    EXPECT_EQ(normalisedWords(partial[0]), words) << "merge tree of " << parts << " parts";
    EXPECT_EQ(bitsOf(partial[0].round()), bits) << "merge tree of " << parts << " parts";
  }
}

// A double with random sign and mantissa and a binary exponent in [lo, hi].
double randomDouble(std::mt19937_64& gen, int lo, int hi) {
  std::uniform_real_distribution<double> mantissa(1.0, 2.0);
  std::uniform_int_distribution<int> exponent(lo, hi);
  const double v = std::ldexp(mantissa(gen), exponent(gen));
  return gen() % 2 ? -v : v;
}

std::vector<double> randomDoubles(std::mt19937_64& gen, size_t n, int lo, int hi) {
  std::vector<double> x(n);
  for (double& v : x) v = randomDouble(gen, lo, hi);
  return x;
}

// Any finite double, from random bit patterns.
std::vector<double> anyFinite(std::mt19937_64& gen, size_t n) {
  std::vector<double> x;
  while (x.size() < n) {
    const uint64_t b = gen();
    double v;
    std::memcpy(&v, &b, sizeof(v));
    if (std::isfinite(v)) x.push_back(v);
  }
  return x;
}

// Each value next to its negative, so only the extra terms remain.
std::vector<double> cancelling(std::mt19937_64& gen, size_t pairs, int lo, int hi, const std::vector<double>& extra) {
  std::vector<double> x;
  for (size_t i = 0; i < pairs; i++) {
    const double v = randomDouble(gen, lo, hi);
    x.push_back(v);
    x.push_back(-v);
  }
  x.insert(x.end(), extra.begin(), extra.end());
  return x;
}

struct Sequence {
  std::string name;
  std::function<std::vector<double>(std::mt19937_64&)> make;
  bool known;     // the rounded total is `expected`
  double expected;
};

const double kTiny = std::numeric_limits<double>::denorm_min();
// Biased exponent 2016 puts the mantissa at shift 31 in its limb pair: the
// largest change to one limb that a single add makes (just under 2^52).
const double kLimbWorstCase = std::ldexp(2.0 - std::ldexp(1.0, -52), 993);

std::vector<Sequence> sequences() {
  return {
      {"uniform in [-1, 1]",
       [](std::mt19937_64& g) {
         std::uniform_real_distribution<double> u(-1, 1);
         std::vector<double> x(20000);
         for (double& v : x) v = u(g);
         return x;
       },
       false, 0},
      {"products of floats, as a fermion inner product makes",
       [](std::mt19937_64& g) {
         std::normal_distribution<float> n;
         std::vector<double> x(24000);
         for (double& v : x) v = double(n(g)) * double(n(g));
         return x;
       },
       false, 0},
      {"any finite double", [](std::mt19937_64& g) { return anyFinite(g, 3000); }, false, 0},
      {"magnitudes near 1e+300 and 1e-300",
       [](std::mt19937_64& g) {
         std::vector<double> x = randomDoubles(g, 2000, 990, 1000);
         std::vector<double> y = randomDoubles(g, 2000, -1000, -990);
         x.insert(x.end(), y.begin(), y.end());
         return x;
       },
       false, 0},
      {"magnitudes near 1e+30 and 1e-30",
       [](std::mt19937_64& g) {
         std::vector<double> x = randomDoubles(g, 2000, 95, 105);
         std::vector<double> y = randomDoubles(g, 2000, -105, -95);
         x.insert(x.end(), y.begin(), y.end());
         return x;
       },
       false, 0},
      {"subnormals",
       [](std::mt19937_64& g) {
         std::vector<double> x(5000);
         for (double& v : x) v = std::ldexp(double(g() % (uint64_t(1) << 52)), -1074) * (g() % 2 ? 1 : -1);
         return x;
       },
       false, 0},
      {"positive subnormals adding up to normals",
       [](std::mt19937_64& g) {
         std::vector<double> x(5000);
         for (double& v : x) v = std::ldexp(double(g() % (uint64_t(1) << 52)), -1074);
         return x;
       },
       false, 0},
      {"1e30 + 1 - 1e30", [](std::mt19937_64&) { return std::vector<double>{1e30, 1.0, -1e30}; }, true, 1.0},
      {"pairs near 1e30 cancelling to a small integer total",
       [](std::mt19937_64& g) {
         std::vector<double> small;
         for (int k = -50; k <= 51; k++) small.push_back(k);
         return cancelling(g, 5000, 95, 105, small);
       },
       true, 51.0},
      {"pairs near 1e30 cancelling to 1e-30 terms",
       [](std::mt19937_64& g) { return cancelling(g, 5000, 95, 105, randomDoubles(g, 50, -105, -95)); }, false,
       0},
      {"the whole range cancelling to the smallest subnormal",
       [](std::mt19937_64& g) { return cancelling(g, 3000, -1074, 1023, {kTiny}); }, true, kTiny},
      {"100000 times 0.1", [](std::mt19937_64&) { return std::vector<double>(100000, 0.1); }, false, 0},
      {"alternating signs",
       [](std::mt19937_64&) {
         std::vector<double> x(30001);
         for (size_t i = 0; i < x.size(); i++) x[i] = (i % 2 ? -1.0 : 1.0) * (1.0 + std::ldexp(double(i), -40));
         return x;
       },
       false, 0},
      {"5000 largest doubles, 5000 negated, and one",
       [](std::mt19937_64&) {
         std::vector<double> x(5000, DBL_MAX);
         x.resize(10000, -DBL_MAX);
         x.push_back(1.0);
         return x;
       },
       true, 1.0},
      {"10000 full mantissas at the shift that loads one limb most",
       [](std::mt19937_64&) { return std::vector<double>(10000, kLimbWorstCase); }, false, 0},
      {"5000 largest doubles overflow",
       [](std::mt19937_64&) { return std::vector<double>(5000, DBL_MAX); }, true,
       std::numeric_limits<double>::infinity()},
  };
}

TEST(ExactSum, TotalsAreNearestAndOrderIndependent) {
  std::mt19937_64 gen(13);
  for (const Sequence& s : sequences()) {
    SCOPED_TRACE(s.name);
    const std::vector<double> x = s.make(gen);
    const double total = sumOf(x).round();
    EXPECT_TRUE(isNearest(exactTotal(x), total));
    if (s.known) EXPECT_EQ(bitsOf(total), bitsOf(s.expected)) << std::hexfloat << total;
    expectOrderIndependent(x, gen);
  }
}

// Totals whose rounding is decided by one unit in the last place or a single
// subnormal far below it: ties go to the even mantissa, at the top of the
// range as well, where the even neighbour is infinity.
TEST(ExactSum, RoundsOnceToNearestEven) {
  const double two53 = 9007199254740992.0;  // 2^53: the spacing is 2 above it
  const double half_ulp_max = std::ldexp(1.0, 970);
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* name;
    std::vector<double> terms;
    double expected;
  } cases[] = {
      {"tie below goes to even", {two53, 1.0}, two53},
      {"tie above goes to even", {two53, 3.0}, two53 + 4.0},
      {"a subnormal breaks the tie upwards", {two53, 1.0, kTiny}, two53 + 2.0},
      {"a subnormal breaks the tie downwards", {two53, 1.0, -kTiny}, two53},
      {"negative tie", {-two53, -1.0}, -two53},
      {"tie at the largest double overflows", {DBL_MAX, half_ulp_max}, inf},
      {"negative tie at the largest double overflows", {-DBL_MAX, -half_ulp_max}, -inf},
      {"just below that tie stays finite", {DBL_MAX, half_ulp_max, -kTiny}, DBL_MAX},
      {"no overflow on the way", {DBL_MAX, DBL_MAX, -DBL_MAX}, DBL_MAX},
      {"largest subnormal", {DBL_MIN, -kTiny}, DBL_MIN - kTiny},
      {"subnormals into the smallest normal", {DBL_MIN / 2, DBL_MIN / 2}, DBL_MIN},
      {"three smallest subnormals", {kTiny, kTiny, kTiny}, 3 * kTiny},
      {"exact cancellation is +0", {1.0, -1.0}, 0.0},
      {"negative zeros give +0", {-0.0, -0.0}, 0.0},
      {"nothing added is +0", {}, 0.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const double total = sumOf(c.terms).round();
    EXPECT_EQ(bitsOf(total), bitsOf(c.expected)) << std::hexfloat << total << " for " << c.expected;
    EXPECT_TRUE(isNearest(exactTotal(c.terms), total));
  }
}

// Rounding to float is one rounding too, not a rounding to double followed
// by another: where the two differ, the nearest float wins.
TEST(ExactSum, RoundsOnceToNearestFloat) {
  const float inf = std::numeric_limits<float>::infinity();
  const double float_half_ulp_max = std::ldexp(1.0, 103);
  struct Case {
    const char* name;
    std::vector<double> terms;
    float expected;
  } cases[] = {
      {"a bit far below breaks the float tie that double rounding makes",
       {1.0, std::ldexp(1.0, -24), std::ldexp(1.0, -80)},
       1.0f + std::ldexp(1.0f, -23)},
      {"the same tie unbroken goes to even", {1.0, std::ldexp(1.0, -24)}, 1.0f},
      {"negative", {-1.0, -std::ldexp(1.0, -24), -std::ldexp(1.0, -80)}, -(1.0f + std::ldexp(1.0f, -23))},
      {"tie at the largest float overflows", {FLT_MAX, float_half_ulp_max}, inf},
      {"just below that tie stays finite", {FLT_MAX, float_half_ulp_max, -kTiny}, FLT_MAX},
      {"beyond the float range", {DBL_MAX}, inf},
      {"half the smallest float subnormal is a tie to 0", {std::ldexp(1.0, -150)}, 0.0f},
      {"a little more rounds up to it", {std::ldexp(1.0, -150), std::ldexp(1.0, -200)},
       std::numeric_limits<float>::denorm_min()},
      {"float subnormals", {std::ldexp(3.0, -149), std::ldexp(1.0, -148)}, std::ldexp(5.0f, -149)},
      {"large cancellation", {1e300, 0.1, -1e300}, 0.1f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const float total = sumOf(c.terms).round<float>();
    EXPECT_EQ(std::memcmp(&total, &c.expected, sizeof(float)), 0) << std::hexfloat << total << " for " << c.expected;
  }

  // Two floats: their float sum is the one correctly rounded addition.
  std::mt19937_64 gen(17);
  int failures = 0;
  for (int i = 0; i < 200000 && failures < 5; i++) {
    const float x = float(randomDouble(gen, -160, 126));
    const float y = i % 4 ? float(randomDouble(gen, -160, 126)) : -std::nextafter(x, 0.0f);
    ExactSum s;
    s.add(x);
    s.add(y);
    const float total = s.round<float>(), hardware = x + y;
    if (std::memcmp(&total, &hardware, sizeof(float)) != 0 && !(x == -y && total == 0 && hardware == 0)) {
      failures++;
      ADD_FAILURE() << std::hexfloat << x << " + " << y << ": " << total << ", hardware " << hardware;
    }
  }
}

// Infinities and NaNs decide the result whatever the finite terms, in any
// order and split, as in extended-real arithmetic.
TEST(ExactSum, InfinitiesAndNaNsAreKept) {
  const double inf = std::numeric_limits<double>::infinity();
  const double nan = std::numeric_limits<double>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<double> terms;
    double expected;  // NaN: any NaN
  } cases[] = {
      {"+inf", {1.0, inf, -5.0}, inf},
      {"-inf", {-inf, DBL_MAX, DBL_MAX}, -inf},
      {"two +inf", {inf, inf}, inf},
      {"+inf and -inf", {inf, 1.0, -inf}, nan},
      {"NaN", {1.0, nan, 2.0}, nan},
      {"NaN with a payload and an infinity", {-inf, -std::numeric_limits<double>::signaling_NaN()}, nan},
  };
  std::mt19937_64 gen(5);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<double> terms = c.terms;
    for (int trial = 0; trial < 4; trial++) {
      ExactSum a, b;
      for (size_t i = 0; i < terms.size(); i++) (i % 2 ? a : b).add(terms[i]);
      a.merge(b);
      const double total = a.round();
      if (std::isnan(c.expected))
        EXPECT_TRUE(std::isnan(total)) << total;
      else
        EXPECT_EQ(total, c.expected);
      std::shuffle(terms.begin(), terms.end(), gen);
    }
  }
}

// Two terms round as one IEEE addition, so the hardware is the reference:
// across binades, into subnormals, near cancellation, at overflow, and with
// infinities and NaNs from random bit patterns.
TEST(ExactSum, TwoTermsEqualHardwareAddition) {
  std::mt19937_64 gen(21);
  struct Range {
    const char* name;
    std::function<double()> draw;
  } ranges[] = {
      {"one binade", [&] { return randomDouble(gen, 0, 0); }},
      {"near each other", [&] { return randomDouble(gen, -3, 3); }},
      {"55 binades apart at most", [&] { return randomDouble(gen, -30, 25); }},
      {"subnormal and small normal", [&] { return randomDouble(gen, -1080, -1015); }},
      {"near overflow", [&] { return randomDouble(gen, 1015, 1023); }},
      {"any bit pattern",
       [&] {
         const uint64_t b = gen();
         double v;
         std::memcpy(&v, &b, sizeof(v));
         return v;
       }},
  };
  for (const Range& r : ranges) {
    SCOPED_TRACE(r.name);
    int failures = 0;
    for (int i = 0; i < 200000 && failures < 5; i++) {
      const double x = r.draw();
      double y = r.draw();
      if (i % 4 == 0) y = -std::nextafter(x, 0.0);  // near cancellation
      if (std::signbit(x) && std::signbit(y) && x == 0 && y == 0) continue;  // -0 + -0: +0 here
      ExactSum s;
      s.add(x);
      s.add(y);
      const double total = s.round(), hardware = x + y;
      const bool same = std::isnan(hardware) ? std::isnan(total) : bitsOf(total) == bitsOf(hardware);
      if (!same) {
        failures++;
        ADD_FAILURE() << std::hexfloat << x << " + " << y << ": " << total << ", hardware " << hardware;
      }
    }
  }
}

// The carries of long sums stay exact: runs far past the headroom of one
// normalisation, and integer word sums of many normalised partials, of the
// largest magnitudes of both signs (the sanitizer build would see an int64
// overflow).
TEST(ExactSum, HeadroomCoversLongRunsAndWordSums) {
  const int n = 3 * ExactSum::kMaxPending + 4;  // odd
  for (double big : {DBL_MAX, kLimbWorstCase}) {
    SCOPED_TRACE(big);
    ExactSum up, down, mixed;
    for (int i = 0; i < n; i++) {
      up.add(big);
      down.add(-big);
      mixed.add(i % 2 ? -big : big);
    }
    up.merge(down);
    up.add(-big);
    EXPECT_EQ(up.round(), -big);
    ASSERT_EQ(n % 2, 1);
    EXPECT_EQ(mixed.round(), big);
    const std::vector<double> run(n, big);
    ExactSum whole;
    whole.add(run.data(), run.size());
    EXPECT_TRUE(isNearest(exactTotal(run), whole.round()));
  }

  // Far past overflow the top limb grows beyond 32 bits; still infinity.
  const std::vector<double> huge(40000, DBL_MAX);
  ExactSum over, under;
  over.add(huge.data(), huge.size());
  for (double v : huge) under.add(-v);
  EXPECT_EQ(over.round(), std::numeric_limits<double>::infinity());
  EXPECT_EQ(under.round(), -std::numeric_limits<double>::infinity());

  // 1000 ranks, each the sum of 1000 terms of magnitude near 2^1023
  std::mt19937_64 gen(7);
  ExactSum ranks, reference;
  std::vector<double> all;
  for (int r = 0; r < 1000; r++) {
    ExactSum local;
    for (int i = 0; i < 1000; i++) {
      const double v = randomDouble(gen, 1023, 1023);
      local.add(v);
      reference.add(v);
      all.push_back(v);
    }
    local.normalise();
    for (int w = 0; w < ExactSum::kWords; w++) ranks.words()[w] += local.words()[w];
  }
  ranks.normalise();
  EXPECT_EQ(normalisedWords(ranks), normalisedWords(reference));
  EXPECT_TRUE(isNearest(exactTotal(all), ranks.round()));
}

// Terms of like magnitude go through the window (see the header): two double
// sums on a grid anchored at the first term that finds the window empty.
// Sequences that start with an anchor term and then press on the window's
// edges: full mantissas on both sides of its top and bottom binades, terms
// exactly halfway between grid points, runs long enough to empty the window
// several times at its largest magnitudes, anchors at the ends of the range
// where the window is refused, and an anchor that moves once the window has
// emptied. Every order and split must give the exact total's words.
std::vector<double> aroundAnchor(std::mt19937_64& gen, int anchor, size_t n, int lo, int hi) {
  std::vector<double> x{std::ldexp(1.5, anchor)};
  const std::vector<double> rest = randomDoubles(gen, n, anchor + lo, anchor + hi);
  x.insert(x.end(), rest.begin(), rest.end());
  return x;
}

TEST(ExactSum, TermsAroundTheWindowEdgesStayExact) {
  const double below_top = std::nextafter(std::ldexp(1.0, 11), 0.0);  // window of an anchor near 1: [2^-20, 2^11)
  const double below_bottom = std::nextafter(std::ldexp(1.0, -20), 0.0);
  const std::vector<Sequence> cases{
      {"full mantissas across both edges", [](std::mt19937_64& g) { return aroundAnchor(g, 0, 20000, -23, 13); },
       false, 0},
      {"largest terms inside and smallest outside the top",
       [=](std::mt19937_64&) {
         std::vector<double> x{1.5};
         for (int i = 0; i < 9000; i++) x.push_back(i % 3 ? below_top : std::ldexp(1.0, 11));
         return x;
       },
       false, 0},
      {"full mantissas of one sign below and above the top",
       [](std::mt19937_64& g) {
         std::vector<double> x = aroundAnchor(g, 0, 40000, 9, 13);
         for (double& v : x) v = std::fabs(v);
         return x;
       },
       false, 0},
      {"full mantissas just inside and just outside the bottom",
       [=](std::mt19937_64& g) {
         std::vector<double> x{1.5};
         for (int i = 0; i < 9000; i++) x.push_back((i % 2 ? below_bottom : std::ldexp(1.0, -20)) * (g() % 2 ? 1 : -1));
         return x;
       },
       false, 0},
      {"below the bottom, full mantissas a third of the way between grid points",
       [](std::mt19937_64& g) {
         std::uniform_real_distribution<double> u(0, 1);
         std::vector<double> x{1.5};  // the grid of its window: 2^-30
         for (int i = 0; i < 9000; i++)
           x.push_back(std::ldexp(double(16 + g() % 1000) + 0.25 + 0.25 * u(g), -30));
         return x;
       },
       false, 0},
      {"halfway between grid points",
       [](std::mt19937_64& g) {
         std::vector<double> x{1.5};
         for (int i = 0; i < 9000; i++)
           x.push_back(std::ldexp(double(int64_t(g() % (uint64_t(1) << 40)) * 2 + 1), -31) * (g() % 2 ? 1 : -1));
         return x;
       },
       false, 0},
      {"the highest anchor, its window full", [](std::mt19937_64& g) { return aroundAnchor(g, 999, 5000, -21, 10); },
       false, 0},
      {"above the highest anchor", [](std::mt19937_64& g) { return aroundAnchor(g, 1000, 5000, -21, 10); }, false,
       0},
      {"the lowest anchor", [](std::mt19937_64& g) { return aroundAnchor(g, -982, 5000, -30, 12); }, false, 0},
      {"below the lowest anchor", [](std::mt19937_64& g) { return aroundAnchor(g, -983, 5000, -60, 12); }, false, 0},
      {"an anchor that moves when the window empties",
       [](std::mt19937_64& g) {
         std::vector<double> x = aroundAnchor(g, 0, ExactSum::kWindowRun - 1, -3, 3);
         for (int k : {60, 0, -40})
           for (double v : randomDoubles(g, 3000, k - 3, k + 3)) x.push_back(v);
         return x;
       },
       false, 0},
  };
  std::mt19937_64 gen(29);
  for (const Sequence& s : cases) {
    SCOPED_TRACE(s.name);
    const std::vector<double> x = s.make(gen);
    EXPECT_TRUE(isNearest(exactTotal(x), sumOf(x).round()));
    expectOrderIndependent(x, gen);
  }
}

TEST(ExactComplexSum, PartsAreIndependentExactSums) {
  std::mt19937_64 gen(3);
  std::vector<Norl::ComplexD> z;
  for (int i = 0; i < 5000; i++) z.emplace_back(randomDouble(gen, 90, 110), randomDouble(gen, -110, -90));
  z.emplace_back(1.0, -2.0);
  for (int i = 0; i < 5000; i++) z.push_back(-z[i]);

  ExactComplexSum ordered;
  for (const auto& v : z) ordered.add(v);
  EXPECT_EQ(ordered.round(), Norl::ComplexD(1.0, -2.0));

  std::shuffle(z.begin(), z.end(), gen);
  ExactComplexSum a, b;
  for (size_t i = 0; i < z.size(); i++) (i % 3 ? a : b).add(z[i].real(), z[i].imag());
  b.merge(a);
  EXPECT_EQ(b.round(), Norl::ComplexD(1.0, -2.0));
  b.normalise();
  ordered.normalise();
  EXPECT_EQ(std::memcmp(b.re.words(), ordered.re.words(), sizeof(int64_t) * ExactSum::kWords), 0);
  EXPECT_EQ(std::memcmp(b.im.words(), ordered.im.words(), sizeof(int64_t) * ExactSum::kWords), 0);
}

}  // namespace
