// innerProduct, squaredNorm, sum and sliceSum are exact until one final
// rounding: on fields of ordinary, huge and tiny magnitudes and on fields whose
// values near 1e30 or 1e-30 cancel to small totals they agree with a reference
// summed in long double, and they give the same bits for every SIMD layout
// and thread count, on such fields and on a real gauge configuration.
//
// The reference pairs each site with a partner half the lattice away along
// one dimension. In the cancelling fields the partner holds the negated
// values (times the same right-hand values), so each pair's terms cancel
// exactly and the remaining small terms sum exactly in long double: there the
// results must be the reference to the last bit. Elsewhere the reference is
// far more accurate than double, and the results must lie within a few units
// of double rounding of the summed magnitudes (single-precision sums would
// miss by a factor 1e8, and 1e-30 squared underflows in single precision).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "Norl.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::sameBits;

namespace {

typedef std::vector<int> V;
typedef FermionField::scalar_object FermionS;
typedef ComplexField::scalar_object ComplexS;
constexpr int kReals = sizeof(FermionS) / sizeof(float);  // 24

const V kLatt{4, 4, 4, 8};

// A field's values: value(site, first_of_pair, second, component, which) is
// real component `component` of field `which` (0: x, 1: y) at the global site
// with lexicographic index `site`, whose pair starts at site `first_of_pair`;
// `second` tells the partner.
typedef std::function<float(int, int, bool, int, int)> Values;

float gaussian(int site, int component, int which, unsigned seed) {
  std::mt19937 gen(seed * 1000003u + unsigned(site * kReals + component) * 2u + unsigned(which));
  return float(std::normal_distribution<double>()(gen));
}

// A float near 2^exponent (mantissa in [1, 2), random sign).
float near(int site, int component, int exponent) {
  std::mt19937 gen(unsigned(site * kReals + component) + 77u);
  const float v = std::ldexp(float(std::uniform_real_distribution<double>(1, 2)(gen)), exponent);
  return gen() % 2 ? -v : v;
}

struct FieldCase {
  std::string name;
  Values values;
  bool cancels;  // innerProduct and sum are exactly the reference
};

// Pairs of values near 2^exponent cancel; every 37th pair holds small
// multiples of 2^small_exponent on its first site only.
Values cancelling(int exponent, int small_exponent) {
  return [=](int site, int first, bool second, int c, int which) -> float {
    // y: the same for both partners, multiples of 1/16 below 8, so that the
    // site sums of the small terms are exact in double as well
    if (which == 1) return std::round(16 * std::fmod(gaussian(first, c, 1, 5), 8.0f)) / 16;
    if (first % 37 == 0) return second ? 0.0f : std::ldexp(float(int(first + 3 * c) % 17 - 8), small_exponent);
    const float v = near(first, c, exponent + int(site + c) % 5);
    return second ? -v : v;
  };
}

std::vector<FieldCase> fieldCases() {
  return {
      {"gaussian", [](int s, int, bool, int c, int w) { return gaussian(s, c, w, 1); }, false},
      {"gaussian times 1e30", [](int s, int, bool, int c, int w) { return 1e30f * gaussian(s, c, w, 2); }, false},
      {"gaussian times 1e-30", [](int s, int, bool, int c, int w) { return 1e-30f * gaussian(s, c, w, 3); }, false},
      {"magnitudes from 1e-30 to 1e30",
       [](int s, int, bool, int c, int w) { return near(s * 2 + w, c, int(s * 7 + c * 11) % 201 - 100); }, false},
      {"pairs near 1e30 cancelling to small integers", cancelling(100, 0), true},
      {"pairs near 1e-30 cancelling to multiples of 2^-120", cancelling(-100, -120), true},
      {"pairs near 1e30 cancelling to values near 1e-30", cancelling(100, -100), true},
  };
}

// The global values of one case for pairs along dimension pair_dim.
struct SiteValues {
  std::vector<std::vector<float>> x, y;  // [site][component]
  std::vector<int> partner;              // the other site of the pair, for the first sites; -1 for the second
  SiteValues(const FieldCase& fc, int pair_dim) {
    const int volume = kLatt[0] * kLatt[1] * kLatt[2] * kLatt[3];
    x.assign(volume, std::vector<float>(kReals));
    y = x;
    partner.assign(volume, -1);
    V coor;
    for (int s = 0; s < volume; s++) {
      IndexToCoor(s, kLatt, coor);
      const bool second = coor[pair_dim] >= kLatt[pair_dim] / 2;
      V other = coor;
      other[pair_dim] = (coor[pair_dim] + kLatt[pair_dim] / 2) % kLatt[pair_dim];
      int o = 0;
      for (int d = 3; d >= 0; d--) o = o * kLatt[d] + other[d];
      const int first = second ? o : s;
      if (!second) partner[s] = o;
      for (int c = 0; c < kReals; c++) {
        x[s][c] = fc.values(s, first, second, c, 0);
        y[s][c] = fc.values(s, first, second, c, 1);
      }
    }
  }
};

template <class Field>
void fillField(Field& field, const std::vector<std::vector<float>>& values) {
  typedef typename std::decay<decltype(field._odata[0])>::type::scalar_object sobj;
  V coor;
  for (size_t s = 0; s < values.size(); s++) {
    IndexToCoor(int(s), kLatt, coor);
    sobj site;
    std::memcpy(&site, values[s].data(), sizeof(sobj));
    pokeSite(site, field, coor);
  }
}

// The reference sums in long double, pair by pair, and the sums of magnitudes.
struct Reference {
  long double ip_re = 0, ip_im = 0, norm = 0, ip_abs = 0;
  std::vector<long double> total, total_abs;  // per component
  Reference(const SiteValues& v, int components) : total(components), total_abs(components) {
    auto site = [&](int s, long double& re, long double& im, long double& norm_s) {
      re = im = norm_s = 0;
      for (int c = 0; c < kReals; c += 2) {
        const long double ar = v.x[s][c], ai = v.x[s][c + 1], br = v.y[s][c], bi = v.y[s][c + 1];
        re += ar * br + ai * bi;
        im += ar * bi - ai * br;
        norm_s += ar * ar + ai * ai;
      }
    };
    for (size_t s = 0; s < v.x.size(); s++) {
      if (v.partner[s] < 0) continue;
      long double re[2], im[2], n[2];
      site(int(s), re[0], im[0], n[0]);
      site(v.partner[s], re[1], im[1], n[1]);
      ip_re += re[0] + re[1];
      ip_im += im[0] + im[1];
      norm += n[0] + n[1];
      ip_abs += std::fabs(re[0]) + std::fabs(re[1]) + std::fabs(im[0]) + std::fabs(im[1]);
      for (int c = 0; c < components; c++) {
        total[c] += (long double)v.x[s][c] + v.x[v.partner[s]][c];
        total_abs[c] += std::fabs((long double)v.x[s][c]) + std::fabs((long double)v.x[v.partner[s]][c]);
      }
    }
  }
};

// Within a few roundings of double of the summed magnitudes: the site terms
// round once per element in double, the total once.
void expectClose(double result, long double reference, long double magnitudes, const char* what) {
  EXPECT_LE(std::fabs(result - reference), 8 * kReals * 1.2e-16L * magnitudes + 1e-300L)
      << what << ": " << result << " for " << double(reference);
}

struct Results {
  ComplexD ip, xx;
  double norm;
  FermionS total;
  bool operator==(const Results& o) const {
    return sameBits(ip, o.ip) && sameBits(xx, o.xx) && sameBits(norm, o.norm) && sameBits(total, o.total);
  }
};

Results reduce(const FermionField& x, const FermionField& y) {
  return Results{innerProduct(x, y), innerProduct(x, x), squaredNorm(x), sum(x)};
}

class ExactReduction : public ::testing::Test {
 protected:
  void SetUp() override { NorlThread::_threads = 1; }
  void TearDown() override { NorlThread::_threads = 1; }
  const std::vector<V> layouts{{1, 1, 1, 2}, {1, 1, 2, 1}, {1, 2, 1, 1}, {2, 1, 1, 1}};
  V mpi{1, 1, 1, 1};
};

TEST_F(ExactReduction, FermionReductionsMatchTheReferenceOnEveryLayoutAndThreadCount) {
  for (const FieldCase& fc : fieldCases()) {
    SCOPED_TRACE(fc.name);
    const SiteValues values(fc, 3);
    const Reference ref(values, kReals);
    std::vector<Results> results;
    for (V simd : layouts) {
      NorlCartesian g(const_cast<V&>(kLatt), simd, mpi);
      FermionField x(&g), y(&g);
      fillField(x, values.x);
      fillField(y, values.y);
      results.push_back(reduce(x, y));
      if (results.size() == 1) {
        for (int threads = 2; threads <= 7; threads++) {
          NorlThread::_threads = threads;
          EXPECT_TRUE(reduce(x, y) == results[0]) << threads << " threads";
        }
        NorlThread::_threads = 1;
      }
    }
    for (size_t i = 1; i < results.size(); i++) EXPECT_TRUE(results[i] == results[0]) << "layout " << i;

    const Results& r = results[0];
    EXPECT_EQ(r.xx.imag(), 0.0);
    EXPECT_TRUE(sameBits(r.xx.real(), r.norm));
    expectClose(r.norm, ref.norm, ref.norm, "norm");
    const float* total = reinterpret_cast<const float*>(&r.total);
    if (fc.cancels) {
      EXPECT_EQ(r.ip, ComplexD(double(ref.ip_re), double(ref.ip_im)));
      for (int c = 0; c < kReals; c++) EXPECT_EQ(total[c], float(ref.total[c])) << "component " << c;
    } else {
      expectClose(r.ip.real(), ref.ip_re, ref.ip_abs, "inner product, real part");
      expectClose(r.ip.imag(), ref.ip_im, ref.ip_abs, "inner product, imaginary part");
      for (int c = 0; c < kReals; c++)
        EXPECT_LE(std::fabs(total[c] - ref.total[c]), 6e-8L * std::fabs(ref.total[c]) + 1e-15L * ref.total_abs[c])
            << "component " << c << ": " << total[c] << " for " << double(ref.total[c]);
    }
  }
}

TEST_F(ExactReduction, SliceSumsMatchTheReferenceOnEveryLayout) {
  for (const FieldCase& fc : fieldCases()) {
    SCOPED_TRACE(fc.name);
    for (int d = 0; d < 4; d++) {
      // Pairs lie in one slice along d.
      const SiteValues values(fc, d == 3 ? 2 : 3);
      std::vector<std::vector<ComplexS>> per_layout;
      for (V simd : layouts) {
        NorlCartesian g(const_cast<V&>(kLatt), simd, mpi);
        ComplexField z(&g);
        fillField(z, values.x);
        std::vector<ComplexS> slices;
        testing::internal::CaptureStdout();
        sliceSum(z, slices, d);
        testing::internal::GetCapturedStdout();
        per_layout.push_back(slices);
      }
      ASSERT_EQ(int(per_layout[0].size()), kLatt[d]);
      for (size_t i = 1; i < per_layout.size(); i++)
        for (int t = 0; t < kLatt[d]; t++)
          EXPECT_TRUE(sameBits(per_layout[i][t], per_layout[0][t])) << "layout " << i << " dim " << d << " slice " << t;

      // The reference of each slice: its pairs, in long double.
      V coor;
      for (int t = 0; t < kLatt[d]; t++) {
        long double part[2] = {0, 0}, magnitude[2] = {0, 0};
        for (size_t s = 0; s < values.x.size(); s++) {
          IndexToCoor(int(s), kLatt, coor);
          if (coor[d] != t || values.partner[s] < 0) continue;
          for (int c = 0; c < 2; c++) {
            part[c] += (long double)values.x[s][c] + values.x[values.partner[s]][c];
            magnitude[c] += std::fabs((long double)values.x[s][c]) + std::fabs((long double)values.x[values.partner[s]][c]);
          }
        }
        const ComplexF got = per_layout[0][t]()()();
        const float parts[2] = {got.real(), got.imag()};
        for (int c = 0; c < 2; c++) {
          if (fc.cancels)
            EXPECT_EQ(parts[c], float(part[c])) << "dim " << d << " slice " << t << " part " << c;
          else
            EXPECT_LE(std::fabs(parts[c] - part[c]), 6e-8L * std::fabs(part[c]) + 1e-15L * magnitude[c])
                << "dim " << d << " slice " << t << " part " << c;
        }
      }
    }
  }
}

// A real gauge configuration read on every SIMD layout: its reductions, and
// the slice sums of the trace of its links, carry the same bits everywhere.
TEST_F(ExactReduction, GaugeFixtureReductionsAreTheSameBitsOnEveryLayout) {
  struct GaugeResults {
    double norm;
    ComplexD ip;
    ComplexS total;
    std::vector<ComplexS> slices[4];
  };
  V latt{6, 6, 6, 6};
  std::vector<GaugeResults> results;
  for (V simd : layouts) {
    NorlCartesian g(latt, simd, mpi);
    LatticeGaugeField U(&g);
    NerscField header;
    readNerscConfiguration(U, header, std::string(NORL_FIXTURE_DIR) + "/nersc/su3_3x2_ieee32_6x6x6x6.nersc");
    LatticeColourMatrix U0(&g), U1(&g);
    U0 = peekLorentz(U, 0);
    U1 = peekLorentz(U, 1);
    ComplexField tr(&g);
    tr = trace(U0);
    GaugeResults r{squaredNorm(U), innerProduct(U0, U1), sum(tr), {}};
    double link_trace = 0;
    for (int mu = 0; mu < 4; mu++) {
      ComplexField tr_mu(&g);
      tr_mu = trace(peekLorentz(U, mu));
      link_trace += sum(tr_mu)()()().real();
    }
    EXPECT_NEAR(link_trace / (4 * 3 * g._global_sites), header.link_trace, 1e-6);
    testing::internal::CaptureStdout();
    for (int d = 0; d < 4; d++) sliceSum(tr, r.slices[d], d);
    testing::internal::GetCapturedStdout();
    results.push_back(r);
  }
  // Unitary links to single precision: |U|^2 = 3 per link, 4 links per site.
  EXPECT_NEAR(results[0].norm, 12.0 * 6 * 6 * 6 * 6, 1e-5 * 12 * 6 * 6 * 6 * 6);
  for (size_t i = 1; i < results.size(); i++) {
    SCOPED_TRACE("layout " + std::to_string(i));
    EXPECT_TRUE(sameBits(results[i].norm, results[0].norm));
    EXPECT_TRUE(sameBits(results[i].ip, results[0].ip));
    EXPECT_TRUE(sameBits(results[i].total, results[0].total));
    for (int d = 0; d < 4; d++)
      for (int t = 0; t < 6; t++) EXPECT_TRUE(sameBits(results[i].slices[d][t], results[0].slices[d][t])) << d << " " << t;
  }
}

}  // namespace
