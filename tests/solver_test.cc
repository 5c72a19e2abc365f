// The solvers on real gauge configurations, with Wilson and Wilson-clover
// fermions: each one reaches the tolerance in the true residual
// |b - D x| / |b|, recomputed here, all of them give the same solution, the
// even-odd solve rebuilds both parities, the mixed-precision solve gets below
// what single precision alone can reach, and running out of iterations is
// reported (converged false) when asked to.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "Norl.h"
#include "dirac_test_geometry.h"
#include "norl_test_support.h"

using namespace Norl;
using namespace Norl::QCD;
using norl_test::DiracGeometry;

namespace {

struct Fixture {
  const char* file;
  std::vector<int> latt;
  double mass;
};
// Rough (plaquette 0.04 and 0.0005) and smooth (0.60) configurations.
const Fixture kFixtures[] = {
    {"su3_3x2_ieee32big_4x4x4x4.nersc", {4, 4, 4, 4}, 0.1},
    {"su3_3x2_ieee64big_4x4x4x8.nersc", {4, 4, 4, 8}, -0.3},
    {"su3_3x2_ieee64little_4x4x4x8.nersc", {4, 4, 4, 8}, 0.1},
};

struct Problem {
  DiracGeometry g;
  LatticeGaugeField gaugeF;
  LatticeGaugeFieldD gaugeD;
  WilsonDiracF DF;
  WilsonDiracD DD;
  FermionFieldD b;
  explicit Problem(const Fixture& f)
      : g(f.latt), gaugeF(&g.fullF), gaugeD(&g.fullD), DF(load(gaugeF, f.file), &g.halfF, f.mass),
        DD(convert(gaugeD, gaugeF), &g.halfD, f.mass), b(&g.fullD) {
    FermionField bF(&g.fullF);
    norl_test::randomField(bF, 17);
    precisionChange(b, bF);
  }
  static const LatticeGaugeField& load(LatticeGaugeField& gauge, const char* file) {
    NerscField header;
    readNerscConfiguration(gauge, header, norl_test::nerscFixture(file));
    return gauge;
  }
  static const LatticeGaugeFieldD& convert(LatticeGaugeFieldD& d, const LatticeGaugeField& f) {
    precisionChange(d, f);
    return d;
  }
  // |b - D x| / |b| in double precision, independent of the solver's count.
  double residual(const FermionFieldD& x) {
    FermionFieldD Dx(&g.fullD), r(&g.fullD);
    DD.M(x, Dx);
    r = b - Dx;
    return std::sqrt(norm2(r) / norm2(b));
  }
};

double relativeDifference(const FermionFieldD& a, const FermionFieldD& b) {
  FermionFieldD d(a._norl);
  d = a - b;
  return std::sqrt(norm2(d) / norm2(b));
}

enum Solver { kCG, kSchurCG, kBiCGStab, kMixed };
const char* const kNames[] = {"cg", "eo-cg", "bicgstab", "mixed"};

// D x = b with operator DD (double) or, inside mixed, DF (single).
template <class OpD, class OpF>
SolverReport solveWith(OpD& DD, OpF& DF, DiracGeometry& g, const FermionFieldD& b, Solver s, FermionFieldD& x,
                       const SolverControl& c) {
  x = Zero();
  switch (s) {
    case kCG: return solveNormalCG(DD, b, x, c, wilsonFlops(DD));
    case kSchurCG: return solveSchurCG(DD, &g.halfD, b, x, c, wilsonFlops(DD));
    case kBiCGStab: return solveBiCGStab(DD, b, x, c, wilsonFlops(DD));
    case kMixed:
      return solveMixedPrecision<FermionField>(
          DD, &g.fullF,
          [&](const FermionField& r, FermionField& e, const SolverControl& inner) {
            return solveSchurCG(DF, &g.halfF, r, e, inner, wilsonFlops(DF));
          },
          b, x, c, wilsonFlops(DD));
  }
  return SolverReport();
}

SolverReport solve(Problem& p, Solver s, FermionFieldD& x, const SolverControl& c) {
  return solveWith(p.DD, p.DF, p.g, p.b, s, x, c);
}

TEST(Solvers, EverySolverReachesTheTrueResidualAndTheyAgree) {
  for (const Fixture& f : kFixtures) {
    Problem p(f);
    SolverControl control;
    control.tolerance = 1e-10;
    FermionFieldD reference(&p.g.fullD);
    for (Solver s : {kCG, kSchurCG, kBiCGStab, kMixed}) {
      SCOPED_TRACE(std::string(f.file) + " " + kNames[s]);
      FermionFieldD x(&p.g.fullD);
      const SolverReport report = solve(p, s, x, control);
      EXPECT_TRUE(report.converged);
      EXPECT_LE(report.residual, control.tolerance);
      const double r = p.residual(x);
      EXPECT_LE(r, control.tolerance);
      EXPECT_NEAR(report.residual, r, 1e-3 * r);
      EXPECT_GT(report.iterations, 0);
      EXPECT_GT(report.flops, report.iterations * p.DD.MFlops());
      if (s == kCG)
        reference = x;
      else
        EXPECT_LT(relativeDifference(x, reference), 1e-8);
    }
  }
}

// The even-odd solve with a mass given per table row and the whole-lattice
// residual: the odd sites solved, the even ones rebuilt.
TEST(Solvers, SchurSolveRebuildsBothParities) {
  const Fixture f = kFixtures[2];
  Problem p(f);
  SolverControl control;
  control.tolerance = 1e-12;
  FermionFieldD x(&p.g.fullD);
  const SolverReport report = solve(p, kSchurCG, x, control);
  ASSERT_TRUE(report.converged);
  for (int cb = 0; cb < 2; cb++) {
    FermionFieldD r(&p.g.fullD), Dx(&p.g.fullD), rh(&p.g.halfD), bh(&p.g.halfD);
    p.DD.M(x, Dx);
    r = p.b - Dx;
    pickCheckerboard(cb, rh, r);
    pickCheckerboard(cb, bh, p.b);
    EXPECT_LT(std::sqrt(norm2(rh) / norm2(bh)), 2e-12) << "parity " << cb;
  }
}

// Single precision alone stalls near 1e-7; the defect correction goes on in
// double precision.
TEST(Solvers, MixedPrecisionGoesBelowSinglePrecision) {
  Problem p(kFixtures[2]);
  SolverControl control;
  control.tolerance = 1e-10;
  control.stop_on_failure = false;
  control.max_iterations = 2000;
  FermionField bF(&p.g.fullF), xF(&p.g.fullF);
  precisionChange(bF, p.b);
  xF = Zero();
  const SolverReport single = solveSchurCG(p.DF, &p.g.halfF, bF, xF, control, wilsonFlops(p.DF));
  EXPECT_FALSE(single.converged);
  EXPECT_GT(single.residual, control.tolerance);
  FermionFieldD x(&p.g.fullD);
  const SolverReport mixed = solve(p, kMixed, x, control);
  EXPECT_TRUE(mixed.converged);
  EXPECT_LE(p.residual(x), control.tolerance);
}

// The Wilson-clover operator on a thermalised configuration, antiperiodic in
// time, near the physical region (kappa 0.13): every solver reaches the
// tolerance in |b - D x| / |b| (recomputed here), they agree, and the even-odd
// solution solves both parities of D x = b.
TEST(Solvers, EverySolverSolvesTheCloverOperator) {
  DiracGeometry g({4, 4, 4, 4});
  LatticeGaugeFieldD gaugeD(&g.fullD);
  NerscField header;
  readNerscConfiguration(gaugeD, header, norl_test::fixture("ddalphaamg/ddalphaamg_b6.00_4x4x4x4.nersc"));
  LatticeGaugeField gaugeF(&g.fullF);
  precisionChange(gaugeF, gaugeD);
  const double mass = massFromKappa(0.13), csw = 1.76;
  const FermionBoundary bc = FermionBoundary::antiperiodicTime();
  WilsonCloverD DD(gaugeD, &g.halfD, mass, csw, bc);
  WilsonCloverF DF(gaugeF, &g.halfF, mass, csw, bc);
  FermionField bF(&g.fullF);
  norl_test::randomField(bF, 29);
  FermionFieldD b(&g.fullD), reference(&g.fullD);
  precisionChange(b, bF);
  SolverControl control;
  control.tolerance = 1e-11;
  for (Solver s : {kCG, kSchurCG, kBiCGStab, kMixed}) {
    SCOPED_TRACE(kNames[s]);
    FermionFieldD x(&g.fullD), Dx(&g.fullD), r(&g.fullD);
    const SolverReport report = solveWith(DD, DF, g, b, s, x, control);
    EXPECT_TRUE(report.converged);
    DD.M(x, Dx);
    r = b - Dx;
    EXPECT_LE(std::sqrt(norm2(r) / norm2(b)), control.tolerance);
    EXPECT_GT(report.flops, report.iterations * DD.MFlops());
    for (int cb = 0; cb < 2; cb++) {
      FermionFieldD rh(&g.halfD), bh(&g.halfD);
      pickCheckerboard(cb, rh, r);
      pickCheckerboard(cb, bh, b);
      EXPECT_LT(std::sqrt(norm2(rh) / norm2(bh)), 2 * control.tolerance) << "parity " << cb;
    }
    if (s == kCG)
      reference = x;
    else
      EXPECT_LT(relativeDifference(x, reference), 1e-9);
  }
}

TEST(Solvers, TooFewIterationsReturnUnconvergedWithTheTrueResidual) {
  Problem p(kFixtures[0]);
  SolverControl control;
  control.max_iterations = 5;
  control.stop_on_failure = false;
  for (Solver s : {kCG, kSchurCG, kBiCGStab, kMixed}) {
    SCOPED_TRACE(kNames[s]);
    FermionFieldD x(&p.g.fullD);
    const SolverReport report = solve(p, s, x, control);
    EXPECT_FALSE(report.converged);
    EXPECT_LE(report.iterations, control.max_iterations);
    EXPECT_GT(report.residual, control.tolerance);
    EXPECT_NEAR(report.residual, p.residual(x), 1e-6 * report.residual);
  }
}

}  // namespace
