// The gradient flow and stout smearing against references that do not share
// their code: the flow's order against runs of many more steps, its generator
// against a numerical derivative of the action, its gauge covariance, the
// smoothing of a rough field; the scales t0 and w0 on synthetic histories;
// stout smearing against its defining formula built here from explicit
// staples, and against the flow of which it is an Euler step.
#include <Norl.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "norl_gauge_fields.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::maxLinkDifference;
using norl_test::maxUnitarityDefect;

namespace {

struct Lattice4 {
  std::vector<int> latt{4, 4, 4, 4}, simd{1, 1, 1, 1}, mpi{1, 1, 1, 1};
  NorlCartesian layout{latt, simd, mpi};
};

struct ActionCase {
  const char* name;
  FlowAction action;
};
const ActionCase kActions[] = {{"Wilson", FlowAction::Wilson}, {"Symanzik", FlowAction::Symanzik}};

// The gauge action the flow descends, at beta = 6 (g0 = 1).
double flowAction(const GaugeLinksD& V, FlowAction action) {
  return gaugeActionValue(GaugeAction{6.0, flowActionC1(action)}, V);
}

// V after n steps of size T / n; *largest, if given, the largest estimate.
GaugeLinksD flowed(GaugeLinksD V, double T, int n, FlowAction action, double* largest = nullptr) {
  double worst = 0;
  for (int i = 0; i < n; i++) worst = std::max(worst, gradientFlowStep(V, T / n, action).max_error);
  if (largest) *largest = worst;
  return V;
}

bool sameLinks(const GaugeLinksD& a, const GaugeLinksD& b) {
  for (int mu = 0; mu < Nd; mu++)
    if (!norl_test::sameBits(a[mu], b[mu])) return false;
  return true;
}

LatticeColourMatrixD gaugeRotation(NorlBase* layout, int seed) {
  NorlParallelRNG rng(layout);
  fixedSeed seeds({seed, 3, 5});
  rng.Seed(seeds);
  return norl_test::randomSU3Field(rng, 2.0);
}

}  // namespace

// Halving eps divides the global error at a fixed flow time, and the error
// estimate of one step, by 2^3 = 8.
TEST(GradientFlow, GlobalErrorAndStepEstimateAreThirdOrder) {
  Lattice4 lat;
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 5, 1.0);
  const double T = 0.2;
  for (const auto& c : kActions) {
    SCOPED_TRACE(c.name);
    const GaugeLinksD reference = flowed(U, T, 64, c.action);
    double deviation[2], estimate[2];
    for (int k = 0; k < 2; k++) {
      const int n = 8 << k;
      deviation[k] = maxLinkDifference(flowed(U, T, n, c.action), reference);
      GaugeLinksD V = U;
      estimate[k] = gradientFlowStep(V, T / n, c.action).max_error;
    }
    const double global = deviation[0] / deviation[1], local = estimate[0] / estimate[1];
    std::printf("%s flow: error at t = %g %.3e -> %.3e (ratio %.2f), step estimate %.3e -> %.3e (ratio %.2f)\n",
                c.name, T, deviation[0], deviation[1], global, estimate[0], estimate[1], local);
    EXPECT_NEAR(global, 8.0, 1.5);
    EXPECT_NEAR(local, 8.0, 1.0);
    // The estimate measures the second-order solution's error, which
    // dominates the third-order one's.
    EXPECT_GT(estimate[1], deviation[1] / 16);
  }
}

// Z = -g0^2 dS/dV: along the flow dS/dt = sum_links (beta/3) tr Z^2 (= -(beta/6)
// sum_a Z^a Z^a), against the symmetric difference of S over short steps.
TEST(GradientFlow, GeneratorIsTheSlopeOfTheAction) {
  Lattice4 lat;
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 6, 0.5);
  for (const auto& c : kActions) {
    SCOPED_TRACE(c.name);
    GaugeLinksD Z;
    flowGenerator(Z, U, c.action);
    ExactSum square;
    for (int mu = 0; mu < Nd; mu++) {
      const LatticeColourMatrixD ZZ = Z[mu] * Z[mu];
      square.merge(reduction_detail::componentSums(trace(ZZ))[0]);
    }
    const double analytic = 6.0 / 3.0 * square.round();
    const double h = 1e-3;
    auto S = [&](double t) { return flowAction(flowed(U, t, 1, c.action), c.action); };
    const double numerical = (8 * (S(h) - S(-h)) - (S(2 * h) - S(-2 * h))) / (12 * h);
    EXPECT_LT(analytic, 0.0);
    EXPECT_NEAR(numerical, analytic, 1e-7 * std::fabs(analytic));
  }
}

// Rough fields: each step lowers the flow's action and the plaquette energy,
// the links stay in SU(3), and a step of zero size changes nothing. The
// clover energy falls too on a field of plaquette 0.37; on one as rough as a
// random field (plaquette near 0) it first grows, as the flow lines up the
// clover leaves that cancel each other at random, and is not held to it.
TEST(GradientFlow, SmoothsRoughFieldsAndKeepsLinksInSU3) {
  Lattice4 lat;
  for (auto [spread, clover_falls] : {std::pair<double, bool>{1.5, false}, {0.6, true}}) {
    const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 7, spread);
    for (const auto& c : kActions) {
      SCOPED_TRACE(std::string(c.name) + " spread " + std::to_string(spread));
      GaugeLinksD V = U;
      const FlowStep none = gradientFlowStep(V, 0.0, c.action);
      EXPECT_EQ(none.max_error, 0.0);
      EXPECT_TRUE(sameLinks(V, U));
      double S = flowAction(V, c.action), E = energyDensityPlaquette(V), E_clov = energyDensityClover(V);
      const double E0 = E, E0_clov = E_clov;
      for (int n = 1; n <= 40; n++) {
        const FlowStep step = gradientFlowStep(V, 0.025, c.action);
        const double S1 = flowAction(V, c.action), E1 = energyDensityPlaquette(V), E1_clov = energyDensityClover(V);
        EXPECT_LT(S1, S) << "step " << n;
        EXPECT_LT(E1, E) << "step " << n;
        if (clover_falls) EXPECT_LT(E1_clov, E_clov) << "step " << n;
        EXPECT_GT(step.max_error, 0.0);
        EXPECT_LT(step.max_error, 1e-2);
        S = S1, E = E1, E_clov = E1_clov;
      }
      std::printf("%s flow, spread %.1f: E_plaq %.6f -> %.6f, E_clov %.6f -> %.6f from t = 0 to 1\n", c.name, spread,
                  E0, E, E0_clov, E_clov);
      EXPECT_LT(E, 0.2 * E0);
      EXPECT_LT(maxUnitarityDefect(V), 1e-13);
    }
  }
}

TEST(GradientFlow, IsGaugeCovariant) {
  Lattice4 lat;
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 8, 0.8);
  const LatticeColourMatrixD g = gaugeRotation(&lat.layout, 9);
  for (const auto& c : kActions) {
    SCOPED_TRACE(c.name);
    const GaugeLinksD flowedThenRotated = norl_test::gaugeTransformed(flowed(U, 0.3, 6, c.action), g);
    EXPECT_LT(maxLinkDifference(flowed(norl_test::gaugeTransformed(U, g), 0.3, 6, c.action), flowedThenRotated), 1e-12);
  }
}

namespace {

// (t_n, E_n) with t_n = n eps, n = 0 .. N, E_n = energy(t_n).
template <class Energy>
std::pair<std::vector<double>, std::vector<double>> history(double eps, int N, Energy energy) {
  std::vector<double> t, E;
  for (int n = 0; n <= N; n++) t.push_back(n * eps), E.push_back(energy(n * eps));
  return {t, E};
}

}  // namespace

TEST(FlowScales, CrossingsOfSyntheticHistories) {
  // y = t^2 E = a t: t0 = 0.3 / a, and W = t dy/dt = a t at every midpoint,
  // so w0^2 = 0.3 / a too; both exact up to rounding, between grid points.
  for (double a : {0.37, 1.0 / 3.0, 2.9}) {
    SCOPED_TRACE(a);
    const auto [t, E] = history(0.01, 300, [&](double t) { return t > 0 ? a / t : 123.0; });
    const FlowScales s = flowScales(t, E);
    ASSERT_TRUE(s.t0 && s.w0_squared);
    EXPECT_NEAR(*s.t0, 0.3 / a, 1e-13);
    EXPECT_NEAR(*s.w0_squared, 0.3 / a, 1e-13);
    // Another reference level.
    EXPECT_NEAR(*flowScales(t, E, 0.2).t0, 0.2 / a, 1e-13);
  }
  // Constant E = c: y = c t^2 reaches 0.3 at sqrt(0.3 / c); W = 2 c t^2 at
  // sqrt(0.15 / c). Linear interpolation of these is good to eps^2.
  {
    const double c = 1.7, eps = 0.01;
    const auto [t, E] = history(eps, 100, [&](double) { return c; });
    const FlowScales s = flowScales(t, E);
    ASSERT_TRUE(s.t0 && s.w0_squared);
    EXPECT_NEAR(*s.t0, std::sqrt(0.3 / c), eps * eps);
    EXPECT_NEAR(*s.w0_squared, std::sqrt(0.15 / c), eps * eps);
  }
  // y = 0.4 (1 - exp(-t)) reaches 0.3 at t = ln 4, but W = 0.4 t exp(-t)
  // stays below 0.4 / e.
  {
    const auto [t, E] = history(0.01, 300, [](double t) { return t > 0 ? 0.4 * (1 - std::exp(-t)) / (t * t) : 0.0; });
    const FlowScales s = flowScales(t, E);
    ASSERT_TRUE(s.t0.has_value());
    EXPECT_NEAR(*s.t0, std::log(4.0), 1e-4);
    EXPECT_FALSE(s.w0_squared.has_value());
  }
  // A history that stops short: neither; an empty one or a single point:
  // neither, or the point itself when it is already above the reference.
  {
    const auto [t, E] = history(0.01, 20, [](double t) { return t > 0 ? 1.0 / t : 0.0; });
    const FlowScales s = flowScales(t, E);
    EXPECT_FALSE(s.t0.has_value());
    EXPECT_FALSE(s.w0_squared.has_value());
    EXPECT_FALSE(flowScales({}, {}).t0.has_value());
    EXPECT_FALSE(flowScales({0.0}, {5.0}).t0.has_value());
    EXPECT_EQ(flowScales({2.0}, {0.1}).t0, std::optional<double>(2.0));
    EXPECT_FALSE(flowScales({2.0}, {0.1}).w0_squared.has_value());
  }
  // A crossing on a grid point is that point.
  {
    const FlowScales s = flowScales({0.0, 0.5, 1.0, 1.5}, {0.0, 0.4, 0.3, 0.2});
    EXPECT_EQ(s.t0, std::optional<double>(1.0));
  }
}

namespace {

// One step of the defining form of stout smearing, built from explicit
// paths: C_mu(x) = rho sum_{nu != mu} [U_nu(x) U_mu(x+nu) U_nu(x+mu)^dag +
// U_nu(x-nu)^dag U_mu(x-nu) U_nu(x-nu+mu)], Omega = C U^dag,
// Q = (i/2)(Omega^dag - Omega) - (i/6) tr(Omega^dag - Omega), U' = exp(iQ) U.
GaugeLinksD stoutReference(const GaugeLinksD& U, double rho) {
  NorlBase* layout = U[0]._norl;
  GaugeLinksD out = U;
  for (int mu = 0; mu < Nd; mu++) {
    LatticeColourMatrixD C(layout);
    C = Zero();
    for (int nu = 0; nu < Nd; nu++) {
      if (nu == mu) continue;
      const LatticeColourMatrixD U_nu_at_mu = Cshift(U[nu], mu, 1);
      C = C + U[nu] * Cshift(U[mu], nu, 1) * adj(U_nu_at_mu);
      const LatticeColourMatrixD lower = adj(U[nu]) * U[mu] * U_nu_at_mu;
      C = C + Cshift(lower, nu, -1);
    }
    for (size_t ss = 0; ss < C._odata.size(); ss++) {
      const vColourMatrixD omega = rho * (C._odata[ss] * adj(U[mu]._odata[ss]));
      const vColourMatrixD M = adj(omega) - omega;
      ComplexD trace_M = 0;
      for (int i = 0; i < 3; i++) trace_M += su3_detail::at(M, i, i);
      // i Q = -M / 2 + tr(M) / 6
      vColourMatrixD iQ = -0.5 * M;
      for (int i = 0; i < 3; i++) su3_detail::set(iQ, i, i, su3_detail::at(iQ, i, i) + trace_M / 6.0);
      out[mu]._odata[ss] = su3Exp(iQ) * U[mu]._odata[ss];
    }
  }
  return out;
}

}  // namespace

TEST(StoutSmearing, MatchesItsDefiningFormula) {
  Lattice4 lat;
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 10, 0.7);
  for (double rho : {0.02, 0.1, 0.25}) {
    SCOPED_TRACE(rho);
    GaugeLinksD expect = U;
    for (int n = 0; n < 3; n++) expect = stoutReference(expect, rho);
    EXPECT_LT(maxLinkDifference(stoutSmeared(U, rho, 3), expect), 1e-13);
  }
  // No steps, or rho = 0: the field itself.
  EXPECT_TRUE(sameLinks(stoutSmeared(U, 0.1, 0), U));
  EXPECT_TRUE(sameLinks(stoutSmeared(U, 0.0, 2), U));
}

TEST(StoutSmearing, IsUnitaryGaugeCovariantAndSmooths) {
  Lattice4 lat;
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 11, 1.5);
  const GaugeLinksD S = stoutSmeared(U, 0.1, 10);
  EXPECT_LT(maxUnitarityDefect(S), 1e-13);
  EXPECT_LT(energyDensityPlaquette(S), 0.5 * energyDensityPlaquette(U));
  const LatticeColourMatrixD g = gaugeRotation(&lat.layout, 12);
  EXPECT_LT(maxLinkDifference(stoutSmeared(norl_test::gaugeTransformed(U, g), 0.1, 10), norl_test::gaugeTransformed(S, g)),
            1e-12);
}

// A stout step of rho is an Euler step of the Wilson flow of eps = rho: it
// departs from the third-order flow step by O(rho^2), a quarter when rho
// halves.
TEST(StoutSmearing, IsAnEulerStepOfTheWilsonFlow) {
  Lattice4 lat;
  const GaugeLinksD U = norl_test::randomGaugeLinks(&lat.layout, 13, 0.7);
  double previous = 0;
  for (double rho : {0.01, 0.005, 0.0025}) {
    SCOPED_TRACE(rho);
    const double d = maxLinkDifference(stoutSmeared(U, rho, 1), flowed(U, rho, 1, FlowAction::Wilson));
    EXPECT_LT(d, 20 * rho * rho);
    if (previous > 0) EXPECT_NEAR(previous / d, 4.0, 0.2);
    previous = d;
  }
}
