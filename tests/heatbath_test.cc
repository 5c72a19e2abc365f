// The quenched updates against references that do not share their code: the
// SU(2) sampler against its density integrated numerically, the SU(3) link
// heatbath against averages over SU(3) from the Weyl integration formula and
// against a Schwinger-Dyson identity of its weight, overrelaxation against
// the trace it must keep, the lattice plaquette against the one-plaquette
// strong-coupling value and the leading weak-coupling term, and sweeps on
// one and three thread shares against each other.
#include <Norl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <functional>
#include <random>
#include <vector>

#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

constexpr double kPi = 3.14159265358979323846;

ComplexD at(const vColourMatrixD& m, int i, int j) { return sumLanes(m()()(i, j)); }
ComplexD traceOf(const vColourMatrixD& m) { return at(m, 0, 0) + at(m, 1, 1) + at(m, 2, 2); }

// max |U U^dag - 1| and |det U - 1|
double unitarityDefect(const vColourMatrixD& U) {
  double defect = 0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      ComplexD s = 0;
      for (int k = 0; k < 3; k++) s += at(U, i, k) * std::conj(at(U, j, k));
      defect = std::max(defect, std::abs(s - (i == j ? 1.0 : 0.0)));
    }
  auto u = [&](int i, int j) { return at(U, i, j); };
  const ComplexD det = u(0, 0) * (u(1, 1) * u(2, 2) - u(1, 2) * u(2, 1)) -
                       u(0, 1) * (u(1, 0) * u(2, 2) - u(1, 2) * u(2, 0)) +
                       u(0, 2) * (u(1, 0) * u(2, 1) - u(1, 1) * u(2, 0));
  return std::max(defect, std::abs(det - 1.0));
}

double maxEntry(const vColourMatrixD& m) {
  double largest = 0;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) largest = std::max(largest, std::abs(at(m, i, j)));
  return largest;
}

vColourMatrixD gaussianMatrix(std::mt19937& engine, double scale) {
  std::normal_distribution<double> normal;
  vColourMatrixD m;
  for (int i = 0; i < 3; i++)
    for (int j = 0; j < 3; j++) {
      const double re = normal(engine);
      const double im = normal(engine);
      splat(m()()(i, j), ComplexD(scale * re, scale * im));
    }
  return m;
}

// A series of measurements: the mean, and its error from the scatter of the
// means of consecutive blocks (the samples of a Markov chain are correlated).
struct Series {
  std::vector<double> values;
  double mean() const {
    double s = 0;
    for (double v : values) s += v;
    return s / values.size();
  }
  double error(size_t block) const {
    const size_t blocks = values.size() / block;
    std::vector<double> means(blocks, 0.0);
    for (size_t b = 0; b < blocks; b++)
      for (size_t k = 0; k < block; k++) means[b] += values[b * block + k] / block;
    double m = 0, v = 0;
    for (double x : means) m += x / blocks;
    for (double x : means) v += (x - m) * (x - m);
    return std::sqrt(v / (blocks - 1) / blocks);
  }
};

// Averages over SU(3) with the weight exp(g Re tr Y): by the Weyl integration
// formula an integral over the eigenphases (t1, t2, -t1-t2) with the density
// prod_{i<j} |e^i ti - e^i tj|^2, here by the trapezoidal rule on a periodic
// grid (exact to rounding for these smooth periodic integrands).
double weylAverage(double g, const std::function<double(ComplexD)>& f) {
  const int n = 256;
  double num = 0, den = 0;
  for (int a = 0; a < n; a++)
    for (int b = 0; b < n; b++) {
      const double t1 = 2 * kPi * a / n, t2 = 2 * kPi * b / n;
      const ComplexD z1 = std::polar(1.0, t1), z2 = std::polar(1.0, t2), z3 = std::polar(1.0, -t1 - t2);
      const ComplexD tr = z1 + z2 + z3;
      const double w = std::norm(z1 - z2) * std::norm(z1 - z3) * std::norm(z2 - z3) * std::exp(g * (tr.real() - 3));
      num += w * f(tr);
      den += w;
    }
  return num / den;
}

// Bins of a0 in [-1, 1] of nearly equal probability under the density
// sqrt(1 - a0^2) exp(alpha a0), with their exact probabilities: in
// a0 = cos(phi) the density is sin^2(phi) exp(alpha cos phi) on [0, pi], made
// of fine cells integrated by Simpson's rule and joined into bins.
struct A0Bins {
  static constexpr int kCells = 20000;
  std::vector<int> binOfCell;
  std::vector<double> probability;
  A0Bins(double alpha, int bins) : binOfCell(kCells) {
    const double h = kPi / kCells;
    auto f = [&](double phi) { return std::sin(phi) * std::sin(phi) * std::exp(alpha * (std::cos(phi) - 1)); };
    std::vector<double> mass(kCells);
    double total = 0;
    for (int c = 0; c < kCells; c++) {
      mass[c] = h / 6 * (f(c * h) + 4 * f((c + 0.5) * h) + f((c + 1) * h));
      total += mass[c];
    }
    probability.assign(1, 0.0);
    double cumulative = 0;
    for (int c = 0; c < kCells; c++) {
      if (cumulative >= (double)probability.size() / bins * total && (int)probability.size() < bins)
        probability.push_back(0.0);
      binOfCell[c] = probability.size() - 1;
      probability.back() += mass[c] / total;
      cumulative += mass[c];
    }
  }
  int binOf(double a0) const {
    const double phi = std::acos(std::max(-1.0, std::min(1.0, a0)));
    return binOfCell[std::min(kCells - 1, (int)(phi / (kPi / kCells)))];
  }
};

}  // namespace

// The Pearson chi^2 of 100000 draws in 20 bins (19 degrees of freedom: mean
// 19, standard deviation 6.2) stays below 19 + 5 * 6.2 on both sides of the
// switch between the disc proposal and Kennedy-Pendleton; a missing square
// root or a factor in the exponent puts it in the thousands.
TEST(HeatbathSu2, A0FollowsItsDensity) {
  const int draws = 100000, bins = 20;
  for (double alpha : {0.0, 0.5, 0.85, 0.87, 2.0, 12.0}) {
    SCOPED_TRACE("alpha " + std::to_string(alpha));
    const A0Bins exact(alpha, bins);
    ASSERT_EQ((int)exact.probability.size(), bins);
    RandomEngine engine(1234);
    std::vector<double> count(bins, 0.0);
    for (int n = 0; n < draws; n++) {
      const double a0 = su2HeatbathA0(alpha, engine);
      ASSERT_TRUE(a0 >= -1 && a0 <= 1) << a0;
      count[exact.binOf(a0)] += 1;
    }
    double chi2 = 0;
    for (int b = 0; b < bins; b++) {
      const double expected = draws * exact.probability[b];
      chi2 += (count[b] - expected) * (count[b] - expected) / expected;
    }
    EXPECT_LT(chi2, 19 + 5 * std::sqrt(38.0));
  }
}

// One link updated again and again with its staple A = k V (V in SU(3))
// fixed: Y = U V follows exp(g Re tr Y), g = beta k / 3. The means of
// Re tr Y, (Re tr Y)^2, Im tr Y and (Im tr Y)^2 agree with the Weyl averages
// within 5 standard errors, for g from the disc proposal's range to
// Kennedy-Pendleton's.
TEST(HeatbathLink, DrawsTheDistributionOfAFixedStaple) {
  // The reference itself: the Haar moments <|tr Y|^2> = 1, <(Re tr Y)^3> = 1/4.
  EXPECT_NEAR(weylAverage(0, [](ComplexD tr) { return std::norm(tr); }), 1.0, 1e-12);
  EXPECT_NEAR(weylAverage(0, [](ComplexD tr) { return std::pow(tr.real(), 3); }), 0.25, 1e-12);
  const std::function<double(ComplexD)> moments[4] = {
      [](ComplexD tr) { return tr.real(); }, [](ComplexD tr) { return tr.real() * tr.real(); },
      [](ComplexD tr) { return tr.imag(); }, [](ComplexD tr) { return tr.imag() * tr.imag(); }};
  const char* names[4] = {"Re tr", "(Re tr)^2", "Im tr", "(Im tr)^2"};
  for (double g : {0.3, 1.5, 6.0}) {
    SCOPED_TRACE("g " + std::to_string(g));
    RandomEngine engine(77);
    const double k = 1.7, beta = 3 * g / k;
    vColourMatrixD V, U;
    haarLink(V, engine);
    haarLink(U, engine);
    const vColourMatrixD A = ComplexD(k, 0.0) * V;
    for (int n = 0; n < 200; n++) heatbathLink(U, A, beta, engine);
    Series series[4];
    for (int n = 0; n < 40000; n++) {
      heatbathLink(U, A, beta, engine);
      const ComplexD tr = traceOf(U * V);
      for (int m = 0; m < 4; m++) series[m].values.push_back(moments[m](tr));
    }
    for (int m = 0; m < 4; m++) {
      const double exact = weylAverage(g, moments[m]);
      EXPECT_LT(std::fabs(series[m].mean() - exact), 5 * series[m].error(400))
          << names[m] << ": " << series[m].mean() << " against " << exact;
    }
  }
}

// For any staple A the weight w = exp((beta/3) Re tr(U A)) satisfies
// sum_a <D_a (Re tr(T^a U A) w)> = 0 (D_a the derivative along
// U -> exp(t T^a) U, under which Haar measure is invariant), that is
// 4 <Re tr M> = beta <(|D|^2 - |tr D|^2/3) / 8>, M = U A, D = M - M^dag:
// the mean of 4 Re tr M - beta (|D|^2 - |tr D|^2/3) / 8 is zero within 5
// standard errors for staples that are no multiple of a unitary matrix.
TEST(HeatbathLink, SatisfiesTheSchwingerDysonIdentityOfAnyStaple) {
  std::mt19937 staples(5);
  for (double beta : {0.7, 2.5, 8.0}) {
    SCOPED_TRACE("beta " + std::to_string(beta));
    const vColourMatrixD A = gaussianMatrix(staples, 1.0);
    RandomEngine engine(99);
    vColourMatrixD U;
    haarLink(U, engine);
    for (int n = 0; n < 200; n++) heatbathLink(U, A, beta, engine);
    Series identity, trace;
    for (int n = 0; n < 40000; n++) {
      heatbathLink(U, A, beta, engine);
      const vColourMatrixD M = U * A;
      double d2 = 0;
      for (int i = 0; i < 3; i++)
        for (int j = 0; j < 3; j++) d2 += std::norm(at(M, i, j) - std::conj(at(M, j, i)));
      const double trD = 2 * traceOf(M).imag();
      identity.values.push_back(4 * traceOf(M).real() - beta * (d2 - trD * trD / 3) / 8);
      trace.values.push_back(traceOf(M).real());
    }
    EXPECT_LT(std::fabs(identity.mean()), 5 * identity.error(400)) << identity.mean();
    // The identity balances two terms that are far from zero.
    EXPECT_GT(trace.mean(), 20 * trace.error(400));
  }
}

// Overrelaxation keeps Re tr(U A) and special unitarity over many steps
// (without reunitarisation), and moves the link.
TEST(Overrelaxation, KeepsTheTraceAndStaysInSU3) {
  std::mt19937 staples(3);
  RandomEngine engine(4);
  for (int n = 0; n < 10; n++) {
    vColourMatrixD U, V;
    haarLink(U, engine);
    haarLink(V, engine);
    // A generic staple, and a multiple of an SU(3) matrix.
    for (const vColourMatrixD& A : {gaussianMatrix(staples, 2.0), ComplexD(3.0, 0.0) * V}) {
      const double before = traceOf(U * A).real();
      vColourMatrixD W = U;
      double moved = 0;
      for (int step = 0; step < 100; step++) {
        const vColourMatrixD previous = W;
        overrelaxLink(W, A);
        EXPECT_NEAR(traceOf(W * A).real(), before, 1e-12 * std::max(1.0, std::fabs(before)));
        moved = std::max(moved, maxEntry(W - previous));
      }
      EXPECT_LT(unitarityDefect(W), 1e-13);
      EXPECT_GT(moved, 1e-2);
    }
  }
}

// Staples whose SU(2) parts vanish or are tiny: no NaN, the links stay in
// SU(3), the heatbath still draws (a Haar element where the part is zero),
// overrelaxation keeps the trace (and leaves the link where A = 0).
TEST(HeatbathLink, DegenerateStaplesGiveSU3Links) {
  std::mt19937 staples(8);
  vColourMatrixD diag = gaussianMatrix(staples, 0.0);
  splat(diag()()(2, 2), ComplexD(1.0, 0.0));
  const struct {
    const char* name;
    vColourMatrixD A;
  } cases[] = {{"zero", gaussianMatrix(staples, 0.0)},
               {"1e-300", gaussianMatrix(staples, 1e-300)},
               {"subnormal", gaussianMatrix(staples, 1e-310)},
               {"diag(0, 0, 1)", diag}};
  RandomEngine engine(6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    for (int n = 0; n < 20; n++) {
      vColourMatrixD U, H;
      haarLink(U, engine);
      H = U;
      heatbathLink(H, c.A, 1.0, engine);
      EXPECT_LT(unitarityDefect(H), 1e-14);
      EXPECT_GT(maxEntry(H - U), 1e-3);
      for (double beta : {1.0, 1e300}) {
        vColourMatrixD B = U;
        heatbathLink(B, c.A, beta, engine);
        EXPECT_LT(unitarityDefect(B), 1e-14) << "beta " << beta;
      }
      vColourMatrixD O = U;
      overrelaxLink(O, c.A);
      EXPECT_LT(unitarityDefect(O), 1e-14);
      const double scale = maxEntry(c.A);
      EXPECT_LE(std::fabs(traceOf(O * c.A).real() - traceOf(U * c.A).real()), 1e-12 * scale);
      if (scale == 0) EXPECT_TRUE(norl_test::sameBits(O, U));
    }
  }
}

// Haar measure on SU(3): <tr U> = 0, <|tr U|^2> = 1 and <(tr U)^3> = 1 (the
// last zero on U(3)), within 5 standard errors of 20000 independent draws.
TEST(HeatbathStarts, HaarLinksAreSU3AndHaarDistributed) {
  RandomEngine engine(21);
  Series re, im, norm2, cube;
  for (int n = 0; n < 20000; n++) {
    vColourMatrixD U;
    haarLink(U, engine);
    ASSERT_LT(unitarityDefect(U), 1e-14);
    const ComplexD tr = traceOf(U);
    re.values.push_back(tr.real());
    im.values.push_back(tr.imag());
    norm2.values.push_back(std::norm(tr));
    cube.values.push_back((tr * tr * tr).real());
  }
  EXPECT_LT(std::fabs(re.mean()), 5 * re.error(1));
  EXPECT_LT(std::fabs(im.mean()), 5 * im.error(1));
  EXPECT_LT(std::fabs(norm2.mean() - 1), 5 * norm2.error(1));
  EXPECT_LT(std::fabs(cube.mean() - 1), 5 * cube.error(1));
}

namespace {

struct Lattice4 {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout{latt, simd, mpi};
  NorlParallelRNG rng{&layout};
  LatticeGaugeFieldD U{&layout};
  explicit Lattice4(int seed) {
    fixedSeed seeds({seed, 5, 8});
    rng.Seed(seeds);
  }
  double plaquette() const { return plaquetteTraceSum(gaugeLinks(U)) / (18.0 * layout._global_sites); }
};

double largestUnitarityDefect(const GaugeLinksD& links) {
  double defect = 0;
  for (const auto& field : links)
    for (const auto& site : field._odata) defect = std::max(defect, unitarityDefect(site));
  return defect;
}

}  // namespace

TEST(HeatbathStarts, ColdAndHot) {
  Lattice4 lat(1);
  coldStart(lat.U);
  EXPECT_EQ(lat.plaquette(), 1.0);
  hotStart(lat.U, lat.rng);
  EXPECT_LT(largestUnitarityDefect(gaugeLinks(lat.U)), 1e-14);
  // Haar links: <(1/3) Re tr P> = 0 with variance 1/18 per plaquette.
  EXPECT_LT(std::fabs(lat.plaquette()), 5 * std::sqrt(1.0 / 18 / (6 * 256)));
  // and <(1/3) Re tr U> = 0 with variance 1/18 per link.
  double links = 0;
  for (const auto& field : gaugeLinks(lat.U))
    for (const auto& site : field._odata) links += traceOf(site).real() / 3;
  EXPECT_LT(std::fabs(links / (4 * 256)), 5 * std::sqrt(1.0 / 18 / (4 * 256)));
}

// At strong coupling <P> is the one-plaquette value u(beta) = <(1/3) Re tr Y>
// under exp((beta/3) Re tr Y) = beta/18 + beta^2/216 + O(beta^4), up to
// closed surfaces (the cube: O(u^5), 2e-8 at beta = 0.5).
TEST(HeatbathSweep, StrongCouplingPlaquette) {
  const double beta = 0.5;
  const double u = weylAverage(beta / 3, [](ComplexD tr) { return tr.real() / 3; });
  EXPECT_NEAR(u, beta / 18 + beta * beta / 216, 1e-4);
  Lattice4 lat(2);
  hotStart(lat.U, lat.rng);
  for (int n = 0; n < 10; n++) heatbathSweep(lat.U, lat.rng, beta, 1);
  Series P;
  for (int n = 0; n < 300; n++) {
    heatbathSweep(lat.U, lat.rng, beta, 1);
    P.values.push_back(lat.plaquette());
  }
  EXPECT_LT(std::fabs(P.mean() - u), 5 * P.error(10)) << P.mean() << " against " << u;
}

// At weak coupling 1 - <P> = 2/beta (the equipartition of 24 degrees of
// freedom per site over the 6 plaquettes) + O(1/beta^2, 1/V): within 5 %.
TEST(HeatbathSweep, WeakCouplingPlaquette) {
  const double beta = 100;
  Lattice4 lat(3);
  coldStart(lat.U);
  for (int n = 0; n < 20; n++) heatbathSweep(lat.U, lat.rng, beta, 2);
  Series P;
  for (int n = 0; n < 20; n++) {
    heatbathSweep(lat.U, lat.rng, beta, 2);
    P.values.push_back(lat.plaquette());
  }
  EXPECT_NEAR(1 - P.mean(), 2 / beta, 0.05 * 2 / beta);
}

// An overrelaxation pass changes no plaquette through two of its links at
// once, so it keeps the action; it moves the links and keeps them in SU(3).
TEST(HeatbathSweep, OverrelaxationPassKeepsTheAction) {
  Lattice4 lat(4);
  hotStart(lat.U, lat.rng);
  const QuenchedUpdate update(&lat.layout);
  GaugeLinksD links = gaugeLinks(lat.U);
  for (int n = 0; n < 3; n++) update.heatbathPass(links, lat.rng, 5.7);
  const double before = plaquetteTraceSum(links);
  const GaugeLinksD start = links;
  for (int n = 0; n < 5; n++) {
    update.overrelaxPass(links);
    EXPECT_NEAR(plaquetteTraceSum(links), before, 1e-12 * std::fabs(before));
  }
  EXPECT_LT(largestUnitarityDefect(links), 1e-14);
  double moved = 0;
  for (int mu = 0; mu < Nd; mu++)
    for (size_t o = 0; o < links[mu]._odata.size(); o++)
      moved = std::max(moved, maxEntry(links[mu]._odata[o] - start[mu]._odata[o]));
  EXPECT_GT(moved, 0.1);
}

// A chain from a hot start is the same bits on one and on three thread
// shares (each site draws from its own engine; no update depends on the
// order of the sites).
TEST(HeatbathSweep, SameBitsOnEveryThreadCount) {
  std::vector<double> results[2];
  for (int k = 0; k < 2; k++) {
    norl_test::ThreadCount threads(k == 0 ? 1 : 3);
    Lattice4 lat(5);
    hotStart(lat.U, lat.rng);
    for (int n = 0; n < 3; n++) heatbathSweep(lat.U, lat.rng, 5.7, 2);
    const double* words = reinterpret_cast<const double*>(lat.U._odata.data());
    results[k].assign(words, words + lat.U._odata.size() * sizeof(lat.U._odata[0]) / sizeof(double));
  }
  EXPECT_TRUE(norl_test::sameBits(results[0], results[1]));
}
