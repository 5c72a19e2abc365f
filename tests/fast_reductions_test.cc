// --norl-fast-reductions: Norl_init sets the switch from the command line;
// with it the reductions add their site terms in plain doubles, which agree
// with the exact sums up to the roundings of the additions but lose what
// plain addition loses; without it (again) they are exact and the same bits
// on every SIMD layout and thread count.
#include <gtest/gtest.h>

#include <cmath>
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
constexpr int kReals = sizeof(FermionS) / sizeof(float);

V kLatt{4, 4, 4, 8};
const std::vector<V> kLayouts{{1, 1, 1, 2}, {1, 1, 2, 1}, {1, 2, 1, 1}, {2, 1, 1, 1}};

// Real component c of field `which` at the global site s.
typedef std::function<float(int s, int c, int which)> Values;

float gaussian(int s, int c, int which) {
  std::mt19937 gen(unsigned(s * kReals + c) * 2u + unsigned(which) + 11u);
  return float(std::normal_distribution<double>()(gen));
}

struct FieldCase {
  std::string name;
  Values values;
};

const std::vector<FieldCase> kCases{
    {"gaussian", gaussian},
    {"gaussian times 1e30", [](int s, int c, int w) { return 1e30f * gaussian(s, c, w); }},
    {"gaussian times 1e-30", [](int s, int c, int w) { return 1e-30f * gaussian(s, c, w); }},
    {"magnitudes from 1e-20 to 1e20",
     [](int s, int c, int w) { return std::ldexp(gaussian(s, c, w), (s * 7 + c * 13 + w) % 131 - 65); }},
};

struct Filled {
  V mpi{1, 1, 1, 1};
  NorlCartesian layout;
  FermionField x, y;
  std::vector<long double> magnitude;  // per real component, the sum of |x|
  Filled(V simd, const Values& values) : layout(kLatt, simd, mpi), x(&layout), y(&layout), magnitude(kReals) {
    V coor;
    const int volume = kLatt[0] * kLatt[1] * kLatt[2] * kLatt[3];
    for (int s = 0; s < volume; s++) {
      IndexToCoor(s, kLatt, coor);
      FermionS a, b;
      float* fa = reinterpret_cast<float*>(&a);
      float* fb = reinterpret_cast<float*>(&b);
      for (int c = 0; c < kReals; c++) {
        fa[c] = values(s, c, 0);
        fb[c] = values(s, c, 1);
        magnitude[c] += std::fabs((long double)fa[c]);
      }
      pokeSite(a, x, coor);
      pokeSite(b, y, coor);
    }
  }
};

struct Results {
  ComplexD ip;
  double norm;
  FermionS total;
  bool operator==(const Results& o) const {
    return sameBits(ip, o.ip) && sameBits(norm, o.norm) && sameBits(total, o.total);
  }
};

Results reduce(const Filled& f) { return Results{innerProduct(f.x, f.y), squaredNorm(f.x), sum(f.x)}; }

class FastReductions : public ::testing::Test {
 protected:
  void SetUp() override {
    NorlThread::_threads = 1;
    NorlReductions::_fast = false;
  }
  void TearDown() override {
    NorlThread::_threads = 1;
    NorlReductions::_fast = false;
  }
};

TEST_F(FastReductions, NorlInitSetsTheSwitchFromTheCommandLine) {
  struct Case {
    std::vector<std::string> args;
    bool fast;
  };
  const std::vector<Case> cases{
      {{"prog"}, false},
      {{"prog", "--norl-fast-reductions"}, true},
      {{"prog", "--norl", "4.4.4.4", "--norl-fast-reductions", "--mpi", "1.1.1.1"}, true},
      {{"prog", "--norl-fast-reductions=1"}, false},
      {{"prog", "--norl", "4.4.4.4"}, false},
  };
  for (const Case& c : cases) {
    std::vector<std::string> args = c.args;
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(&a[0]);
    int argc = int(argv.size());
    char** argvp = argv.data();
    NorlReductions::_fast = !c.fast;
    Norl_init(&argc, &argvp);
    EXPECT_EQ(NorlReductions::_fast, c.fast) << args.back();
  }
}

// Plain summation of n terms is within (n - 1) units of double rounding of
// the summed magnitudes; for the inner product, the site terms' magnitudes
// sum to at most sqrt(|x|^2 |y|^2). Single-precision totals may in addition
// round the other way once.
TEST_F(FastReductions, FastAndExactAgreeToRoundingAndOnlyTheExactAreTheSameBitsEverywhere) {
  const long double eps = std::ldexp(1.0L, -52);
  const int volume = kLatt[0] * kLatt[1] * kLatt[2] * kLatt[3];
  for (const FieldCase& fc : kCases) {
    SCOPED_TRACE(fc.name);
    std::vector<Results> exact;
    for (V simd : kLayouts) {
      Filled f(simd, fc.values);
      NorlReductions::_fast = true;
      const Results fast = reduce(f);
      NorlReductions::_fast = false;
      const Results r = reduce(f);
      exact.push_back(r);
      for (int threads = 2; threads <= 7; threads++) {
        NorlThread::_threads = threads;
        EXPECT_TRUE(reduce(f) == r) << threads << " threads";
      }
      NorlThread::_threads = 1;

      const long double ip_bound = volume * eps * std::sqrt((long double)r.norm * squaredNorm(f.y));
      EXPECT_LE(std::fabs((long double)fast.ip.real() - r.ip.real()), ip_bound);
      EXPECT_LE(std::fabs((long double)fast.ip.imag() - r.ip.imag()), ip_bound);
      EXPECT_LE(std::fabs((long double)fast.norm - r.norm), volume * eps * r.norm);
      const float* fast_total = reinterpret_cast<const float*>(&fast.total);
      const float* total = reinterpret_cast<const float*>(&r.total);
      for (int c = 0; c < kReals; c++)
        EXPECT_LE(std::fabs((long double)fast_total[c] - total[c]),
                  volume * eps * f.magnitude[c] + std::ldexp(std::fabs((long double)total[c]), -23))
            << "component " << c;
    }
    for (size_t i = 1; i < exact.size(); i++) EXPECT_TRUE(exact[i] == exact[0]) << "layout " << i;
  }
}

// assignNorm2 adds the norms of the sites it writes in the shares and lanes
// that squaredNorm adds them in: its bits, with plain sums as with exact ones,
// for every thread count.
TEST_F(FastReductions, AssignNorm2ReturnsTheBitsOfSquaredNormAtEveryThreadCount) {
  for (const FieldCase& fc : kCases) {
    SCOPED_TRACE(fc.name);
    Filled f(V{1, 1, 1, 2}, fc.values);
    FermionField out(f.x._norl);
    for (bool fast : {false, true})
      for (int threads = 1; threads <= 7; threads++) {
        NorlReductions::_fast = fast;
        NorlThread::_threads = threads;
        const double n = assignNorm2(out, f.x - 0.5 * f.y);
        EXPECT_TRUE(sameBits(n, squaredNorm(out))) << (fast ? "fast" : "exact") << ", " << threads << " threads";
        out = f.x;
        const double again = assignNorm2(out, out * 2.0);
        EXPECT_TRUE(sameBits(again, squaredNorm(out))) << "in place, " << threads << " threads";
      }
  }
}

// Ones on every site but two: 2^60 on the first outer site of lane 0 and
// -2^60 on its last. Exactly, the total counts the ones; in plain doubles the
// ones that lane 0's accumulator meets between the two are lost.
TEST_F(FastReductions, FastSumsLoseWhatPlainAdditionLoses) {
  V simd{1, 1, 1, 2}, mpi{1, 1, 1, 1};
  NorlCartesian g(kLatt, simd, mpi);
  ComplexField z(&g);
  typedef ComplexField::scalar_object S;
  auto value = [](float v) {
    S site;
    site()()() = ComplexF(v, 0);
    return site;
  };
  const int volume = kLatt[0] * kLatt[1] * kLatt[2] * kLatt[3];
  V coor, last;
  for (int s = 0; s < volume; s++) {
    IndexToCoor(s, kLatt, coor);
    pokeSite(value(1), z, coor);
  }
  for (int d = 0; d < 4; d++) last.push_back(g._rdimensions[d] - 1);
  pokeSite(value(std::ldexp(1.0f, 60)), z, V{0, 0, 0, 0});
  pokeSite(value(-std::ldexp(1.0f, 60)), z, last);

  const ComplexF exact = sum(z)()()();
  EXPECT_EQ(exact, ComplexF(float(volume - 2), 0));
  NorlReductions::_fast = true;
  const ComplexF fast = sum(z)()()();
  EXPECT_EQ(fast, ComplexF(float(volume - g._outer_sites), 0)) << "the ones of lane 0 between the two are lost";
  NorlReductions::_fast = false;
  EXPECT_EQ(sum(z)()()(), exact) << "exact again without the switch";
}

}  // namespace
