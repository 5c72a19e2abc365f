// The hybrid Monte Carlo, against references that do not share its code: the
// momenta against their distribution and the kinetic energy summed component
// by component, the link move against the exponential, the gauge monomial's
// force against the numerical derivative of its action, the nested
// integrators against the sequence of moves they stand for, their
// reversibility and the order of their energy error (the gauge action alone,
// and with clover quarks and a Hasenbusch ratio on three time scales), and
// the pure-gauge chain against exp(-dH) = 1 and the heatbath's plaquette.
#include <Norl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

#include "norl_gauge_fields.h"
#include "norl_monomial_checks.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;

namespace {

constexpr double kLambda = 0.1931833275037836;

struct Lattice4 {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout{latt, simd, mpi};
};

NorlParallelRNG seeded(NorlBase* layout, int seed) {
  NorlParallelRNG rng(layout);
  fixedSeed seeds({seed, 2, 7});
  rng.Seed(seeds);
  return rng;
}

// Links near equilibrium at beta: a hot start and a few heatbath sweeps.
GaugeLinksD equilibrated(NorlBase* layout, double beta, int seed, int sweeps) {
  NorlParallelRNG rng = seeded(layout, seed);
  LatticeGaugeFieldD U(layout);
  hotStart(U, rng);
  for (int n = 0; n < sweeps; n++) heatbathSweep(U, rng, beta, 2);
  return gaugeLinks(U);
}

double energy(const GaugeLinksD& P, const GaugeLinksD& U, const std::vector<Monomial*>& monomials) {
  double H = kineticEnergy(P);
  for (Monomial* m : monomials) H += m->action(U);
  return H;
}

// dH of one integration from (U, P).
double energyError(Integrator& integrator, const std::vector<Monomial*>& monomials, const GaugeLinksD& U,
                   const GaugeLinksD& P0) {
  GaugeLinksD V = U, P = P0;
  const double before = energy(P, V, monomials);
  integrator.integrate(V, P);
  return energy(P, V, monomials) - before;
}

// Mean and error of the mean from bins of the given size.
struct Binned {
  double mean, error;
};
Binned binned(const std::vector<double>& x, int bin) {
  std::vector<double> means;
  for (size_t b = 0; b + bin <= x.size(); b += bin) {
    double s = 0;
    for (int i = 0; i < bin; i++) s += x[b + i];
    means.push_back(s / bin);
  }
  double mean = 0, var = 0;
  for (double m : means) mean += m;
  mean /= means.size();
  for (double m : means) var += (m - mean) * (m - mean);
  return {mean, std::sqrt(var / (means.size() - 1) / means.size())};
}

}  // namespace

TEST(HmcMomenta, KineticEnergyAndDistribution) {
  Lattice4 lat;
  NorlParallelRNG rng = seeded(&lat.layout, 1);
  GaugeLinksD P;
  drawMomenta(P, rng);
  // 1/2 sum p^a p^a from the components of every link, and their moments.
  double half_sum = 0, first = 0, second = 0;
  for (int mu = 0; mu < Nd; mu++)
    for (const vColourMatrixD& p : P[mu]._odata) {
      double x[8];
      algebraVector(p, x);
      for (double xa : x) half_sum += 0.5 * xa * xa, first += xa, second += xa * xa;
      // anti-hermitian exactly, traceless to rounding
      const vColourMatrixD hermitian_part = p + adj(p);
      ComplexD trace = 0;
      for (int i = 0; i < Nc; i++) {
        trace += su3_detail::at(p, i, i);
        for (int j = 0; j < Nc; j++) ASSERT_EQ(su3_detail::at(hermitian_part, i, j), ComplexD(0, 0));
      }
      EXPECT_LT(std::abs(trace), 1e-15);
    }
  const double components = 8.0 * 4 * 256;
  EXPECT_NEAR(kineticEnergy(P), half_sum, 1e-12 * half_sum);
  EXPECT_NEAR(first / components, 0.0, 4 / std::sqrt(components));
  EXPECT_NEAR(second / components, 1.0, 4 * std::sqrt(2 / components));
}

TEST(HmcMomenta, LinkMoveIsTheExponentialAndKeepsSU3) {
  Lattice4 lat;
  NorlParallelRNG rng = seeded(&lat.layout, 2);
  GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 3, 0.7), P;
  drawMomenta(P, rng);
  GaugeLinksD V = U;
  moveLinks(V, P, 0.3);
  for (int mu = 0; mu < Nd; mu++) {
    LatticeColourMatrixD E(&lat.layout), X(&lat.layout);
    X = 0.3 * P[mu];
    su3Exp(E, X);
    const GaugeLinksD expected{E * U[mu], V[1], V[2], V[3]}, got{V[mu], V[1], V[2], V[3]};
    EXPECT_LT(norl_test::maxLinkDifference(got, expected), 1e-14) << "mu " << mu;
  }
  EXPECT_EQ(maxLinkDistance(V, U), norl_test::maxLinkDifference(V, U));
  // Many moves stay on SU(3); a move there and back returns.
  for (int n = 0; n < 200; n++) moveLinks(V, P, 0.37);
  EXPECT_LT(norl_test::maxUnitarityDefect(V), 1e-14);
  GaugeLinksD W = U;
  moveLinks(W, P, 0.5);
  moveLinks(W, P, -0.5);
  EXPECT_LT(maxLinkDistance(W, U), 1e-14);
}

TEST(HmcMomenta, AcceptRejectNumberIsUniformAndOfTheSavedState) {
  Lattice4 lat;
  NorlParallelRNG rng = seeded(&lat.layout, 4), twin = seeded(&lat.layout, 4);
  double sum = 0, squares = 0;
  const int n = 2000;
  for (int i = 0; i < n; i++) {
    const double u = uniformOnEveryProcess(rng);
    ASSERT_TRUE(u >= 0 && u < 1) << u;
    sum += u, squares += u * u;
  }
  EXPECT_NEAR(sum / n, 0.5, 4 * std::sqrt(1.0 / 12 / n));
  EXPECT_NEAR(squares / n, 1.0 / 3, 4 * std::sqrt(4.0 / 45 / n));
  // It moves the engines the state files save: a twin brought to the same
  // state draws the same momenta afterwards.
  for (int i = 0; i < n; i++) uniformOnEveryProcess(twin);
  GaugeLinksD a, b;
  drawMomenta(a, rng);
  drawMomenta(b, twin);
  for (int mu = 0; mu < Nd; mu++) EXPECT_TRUE(norl_test::sameBits(a[mu], b[mu]));
}

TEST(GaugeMonomial, ForceIsTheDerivativeOfItsAction) {
  Lattice4 lat;
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 5, 0.5);
  const GaugeLinksD X = norl_test::randomDirections(&lat.layout, 6);
  for (double c1 : {0.0, -1.0 / 12, -0.331}) {
    SCOPED_TRACE("c1 " + std::to_string(c1));
    GaugeMonomial gauge(GaugeAction{5.7, c1});
    EXPECT_EQ(gauge.name(), "gauge");
    EXPECT_EQ(gauge.iterations(), 0);
    const norl_test::ForceComparison f = norl_test::forceAgainstDerivative(gauge, U, X, 1e-3);
    EXPECT_NEAR(f.analytic, f.numerical, 1e-6 * std::fabs(f.numerical));
  }
}

// Level 0 holds A, level 1 holds B: the integrator against the moves written
// out (force of A or B, then P -= eps F; U <- exp(t P) U).
TEST(Integrator, NestedLevelsAreTheMovesTheyStandFor) {
  Lattice4 lat;
  const GaugeLinksD U0 = equilibrated(&lat.layout, 5.7, 7, 3);
  NorlParallelRNG rng = seeded(&lat.layout, 8);
  GaugeLinksD P0;
  drawMomenta(P0, rng);
  GaugeMonomial A(GaugeAction{4.0, 0.0}), B(GaugeAction{1.7, -1.0 / 12});
  struct Move {
    char what;  // 'A', 'B' (a momentum move) or 'U' (a link move)
    double t;
  };
  auto apply = [&](const std::vector<Move>& moves, GaugeLinksD& U, GaugeLinksD& P) {
    GaugeLinksD F;
    for (const Move& m : moves) {
      if (m.what == 'U') {
        moveLinks(U, P, m.t);
      } else {
        (m.what == 'A' ? A : B).force(F, U);
        moveMomenta(P, F, m.t);
      }
    }
  };
  const double l = kLambda;
  // Leapfrog, steps [2, 2], tau 1: dt = 1/2 outside, 1/4 inside.
  const std::vector<Move> inner_leapfrog = {{'B', 0.125}, {'U', 0.25}, {'B', 0.25}, {'U', 0.25}, {'B', 0.125}};
  std::vector<Move> leapfrog = {{'A', 0.25}};
  leapfrog.insert(leapfrog.end(), inner_leapfrog.begin(), inner_leapfrog.end());
  leapfrog.push_back({'A', 0.5});
  leapfrog.insert(leapfrog.end(), inner_leapfrog.begin(), inner_leapfrog.end());
  leapfrog.push_back({'A', 0.25});
  // Omelyan, steps [1, 2], tau 0.8: dt = 0.8 outside, 0.2 inside.
  const double d = 0.2;
  const std::vector<Move> inner_omelyan = {{'B', l * d},           {'U', d / 2}, {'B', (1 - 2 * l) * d},
                                           {'U', d / 2},           {'B', 2 * l * d}, {'U', d / 2},
                                           {'B', (1 - 2 * l) * d}, {'U', d / 2}, {'B', l * d}};
  std::vector<Move> omelyan = {{'A', l * 0.8}};
  omelyan.insert(omelyan.end(), inner_omelyan.begin(), inner_omelyan.end());
  omelyan.push_back({'A', (1 - 2 * l) * 0.8});
  omelyan.insert(omelyan.end(), inner_omelyan.begin(), inner_omelyan.end());
  omelyan.push_back({'A', l * 0.8});
  struct Case {
    IntegratorScheme scheme;
    double tau;
    std::vector<int> steps;
    std::vector<Move> moves;
  };
  for (const Case& c : {Case{IntegratorScheme::leapfrog, 1.0, {2, 2}, leapfrog},
                        Case{IntegratorScheme::omelyan, 0.8, {1, 2}, omelyan}}) {
    SCOPED_TRACE(integratorSchemeName(c.scheme));
    Integrator integrator(c.scheme, c.tau, {{c.steps[0], {&A}}, {c.steps[1], {&B}}});
    GaugeLinksD U = U0, P = P0, V = U0, Q = P0;
    integrator.integrate(U, P);
    apply(c.moves, V, Q);
    EXPECT_GT(maxLinkDistance(U, U0), 0.05);
    EXPECT_LT(maxLinkDistance(U, V), 1e-13);
    EXPECT_LT(maxLinkDistance(P, Q), 1e-12);
    EXPECT_EQ(integrator.forceCount(0), c.steps[0] * (c.scheme == IntegratorScheme::leapfrog ? 1 : 2) + 1);
  }
  // Two monomials on one level move the momenta by the sum of their forces:
  // the two gauge actions of beta 4.0 and 1.7 are one of beta 5.7.
  GaugeMonomial A2(GaugeAction{1.7, 0.0}), sum(GaugeAction{5.7, 0.0});
  Integrator two(IntegratorScheme::omf4, 1.0, {{3, {&A, &A2}}}), one(IntegratorScheme::omf4, 1.0, {{3, {&sum}}});
  GaugeLinksD U = U0, P = P0, V = U0, Q = P0;
  two.integrate(U, P);
  one.integrate(V, Q);
  EXPECT_LT(maxLinkDistance(U, V), 1e-12);
  EXPECT_LT(maxLinkDistance(P, Q), 1e-11);
}

TEST(Integrator, EverySchemeIsReversible) {
  Lattice4 lat;
  const GaugeLinksD U = equilibrated(&lat.layout, 5.7, 9, 3);
  GaugeMonomial A(GaugeAction{4.0, 0.0}), B(GaugeAction{1.7, -1.0 / 12});
  for (IntegratorScheme scheme : {IntegratorScheme::leapfrog, IntegratorScheme::omelyan, IntegratorScheme::omf4}) {
    SCOPED_TRACE(integratorSchemeName(scheme));
    NorlParallelRNG rng = seeded(&lat.layout, 10);
    Integrator integrator(scheme, 1.0, {{3, {&A}}, {2, {&B}}});
    const ReversibilityResult r = reversibilityCheck(U, rng, integrator, {&A, &B});
    EXPECT_LE(r.dH, 1e-9);
    EXPECT_LE(r.dU, 1e-11);
    // The trajectory itself went somewhere.
    NorlParallelRNG again = seeded(&lat.layout, 10);
    GaugeLinksD V = U;
    hmcTrajectory(V, again, integrator, {&A, &B});
    EXPECT_GT(maxLinkDistance(V, U), 0.05);
  }
}

TEST(Integrator, EnergyErrorFallsWithTheOrderOfTheScheme) {
  // One trajectory from the same (U, P) with n and 2n steps: |dH| falls by
  // 4 for the second-order schemes and by 16 for the fourth-order one.
  Lattice4 lat;
  const GaugeLinksD U = equilibrated(&lat.layout, 5.7, 11, 5);
  NorlParallelRNG rng = seeded(&lat.layout, 12);
  GaugeLinksD P;
  drawMomenta(P, rng);
  GaugeMonomial gauge(GaugeAction{5.7, 0.0});
  struct Case {
    IntegratorScheme scheme;
    int steps;
    double ratio, tolerance;
  };
  for (const Case& c : {Case{IntegratorScheme::leapfrog, 32, 4, 0.3}, Case{IntegratorScheme::omelyan, 16, 4, 0.2},
                        Case{IntegratorScheme::omf4, 16, 16, 1}}) {
    SCOPED_TRACE(integratorSchemeName(c.scheme));
    Integrator coarse(c.scheme, 1.0, {{c.steps, {&gauge}}}), fine(c.scheme, 1.0, {{2 * c.steps, {&gauge}}});
    const double dH = energyError(coarse, {&gauge}, U, P), dH_fine = energyError(fine, {&gauge}, U, P);
    EXPECT_NEAR(dH / dH_fine, c.ratio, c.tolerance) << dH << " " << dH_fine;
  }
}

// Two flavours of clover quarks with mass preconditioning on three time
// scales: the ratio m = 0 (kappa 0.125) over m2 = 0.3 outside, the heavy pair
// at m2 in the middle, the gauge action inside.
struct CloverQuarks {
  explicit CloverQuarks(double force_tolerance = 1e-14)
      : p{0.0, 1.0, FermionBoundary::antiperiodicTime(), 1e-14, force_tolerance, 10000},
        heavy{0.3, 1.0, FermionBoundary::antiperiodicTime(), 1e-14, force_tolerance, 10000} {}
  Lattice4 lat;
  NorlRedBlackCartesian half{lat.latt, lat.simd, lat.mpi};
  FermionMonomialParameters p, heavy;
  GaugeMonomial gauge{GaugeAction{5.6, 0.0}};
  HasenbuschRatioMonomial ratio{&half, p, 0.3};
  TwoFlavourMonomial pair{&half, heavy};
  std::vector<Monomial*> all{&gauge, &pair, &ratio};
  std::vector<IntegratorLevel> levels(int outer) { return {{outer, {&ratio}}, {2, {&pair}}, {2, {&gauge}}}; }
};

TEST(Integrator, CloverQuarksOnThreeLevelsAreReversible) {
  CloverQuarks q;
  const GaugeLinksD U = equilibrated(&q.lat.layout, 5.6, 16, 5);
  for (IntegratorScheme scheme : {IntegratorScheme::leapfrog, IntegratorScheme::omelyan, IntegratorScheme::omf4}) {
    SCOPED_TRACE(integratorSchemeName(scheme));
    NorlParallelRNG rng = seeded(&q.lat.layout, 17);
    Integrator integrator(scheme, 1.0, q.levels(2));
    const long before = q.ratio.iterations();
    const ReversibilityResult r = reversibilityCheck(U, rng, integrator, q.all);
    EXPECT_LE(r.dH, 1e-9);
    EXPECT_LE(r.dU, 1e-11);
    EXPECT_GT(q.ratio.iterations(), before);
    EXPECT_GT(integrator.forceCount(1), integrator.forceCount(0));
  }
}

TEST(Integrator, CloverEnergyErrorFallsWithTheOrderOfTheScheme) {
  // As for the gauge action alone, with the quarks on the outer level and
  // force solves to 1e-11.
  CloverQuarks q(1e-11);
  const GaugeLinksD U = equilibrated(&q.lat.layout, 5.6, 18, 5);
  struct Case {
    IntegratorScheme scheme;
    int steps;
    double ratio, tolerance;
  };
  for (const Case& c : {Case{IntegratorScheme::omelyan, 6, 4, 0.3}, Case{IntegratorScheme::omf4, 8, 16, 2.5}}) {
    SCOPED_TRACE(integratorSchemeName(c.scheme));
    double dH[2];
    for (int k = 0; k < 2; k++) {
      // The same momenta and pseudofermions for both step sizes.
      NorlParallelRNG rng = seeded(&q.lat.layout, 19);
      Integrator integrator(c.scheme, 1.0, {{c.steps << k, {&q.ratio, &q.pair}}, {1, {&q.gauge}}});
      GaugeLinksD V = U;
      const TrajectoryResult r = hmcTrajectory(V, rng, integrator, q.all);
      dH[k] = r.dH;
    }
    EXPECT_NEAR(dH[0] / dH[1], c.ratio, c.tolerance) << dH[0] << " " << dH[1];
  }
}

TEST(Hmc, PureGaugeChainAgreesWithTheHeatbath) {
  // 4^4, beta 5.7, from the same equilibrated start: the plaquette of 400
  // heatbath sweeps and of 400 trajectories (binned errors), and
  // <exp(-dH)> = 1 over the trajectories.
  Lattice4 lat;
  const double beta = 5.7;
  const GaugeLinksD start = equilibrated(&lat.layout, beta, 13, 20);
  const int n = 400;
  std::vector<double> heatbath, hmc, boltzmann;
  {
    NorlParallelRNG rng = seeded(&lat.layout, 14);
    GaugeLinksD U = start;
    const QuenchedUpdate update(&lat.layout);
    for (int i = 0; i < n; i++) {
      update.sweep(U, rng, beta, 2);
      heatbath.push_back(plaquetteTraceSum(U) / (18.0 * 256));
    }
  }
  NorlParallelRNG rng = seeded(&lat.layout, 15);
  GaugeMonomial gauge(GaugeAction{beta, 0.0});
  Integrator integrator(IntegratorScheme::omelyan, 1.0, {{4, {&gauge}}});
  GaugeLinksD U = start;
  int accepted = 0;
  for (int i = 0; i < n; i++) {
    const TrajectoryResult r = hmcTrajectory(U, rng, integrator, {&gauge});
    EXPECT_NEAR(r.H_new - r.H_old, r.dH, 1e-9 * r.H_old);
    EXPECT_EQ(r.accepted, r.uniform < std::exp(-r.dH));
    accepted += r.accepted;
    boltzmann.push_back(std::exp(-r.dH));
    hmc.push_back(plaquetteTraceSum(U) / (18.0 * 256));
  }
  const Binned hb = binned(heatbath, 20), md = binned(hmc, 20), b = binned(boltzmann, 1);
  EXPECT_NEAR(md.mean, hb.mean, 3.5 * std::hypot(hb.error, md.error)) << md.mean << " " << hb.mean;
  EXPECT_NEAR(b.mean, 1.0, 3.5 * b.error) << b.mean << " +- " << b.error;
  // A step that makes the test mean something: neither all accepted nor few.
  EXPECT_GT(accepted, n / 2);
  EXPECT_LT(accepted, n);
}
